/*
 * Builds the shared SharePoint state at start-up and uploads a large file to Graph through an
 * upload session. The session URL is checked with is_allowed_upload_url before any content goes
 * out. Chunks of at most kUploadChunkSize are then sent in a loop. After each partial answer,
 * next_upload_offset (through parse_unsigned_decimal) reads where Graph wants the next bytes to
 * start.
 */
#include "sharepoint_state.h"

#include <algorithm>

#include "common/log/log.h"
#include "common/url/url.h"
#include "kovo_unicode/utf.h"

namespace kovo_server {

namespace sp = sharepoint;
using kovo::log::Level;

std::shared_ptr<sp::SharePointState> make_sharepoint_state(bool enabled, std::optional<std::string_view> client_id,
                                                           sp::SharePointSettings settings) {
  // A disabled integration gives nullptr without logging anything.
  if (!enabled) return nullptr;
  // Invalid UTF-8 is refused with the same warning as an absent or empty id.
  if (!client_id || client_id->empty() || !kovo::unicode::is_valid_utf8(*client_id)) {
    kovo::log::event(Level::Warn, "kovo_server", "SHAREPOINT_CLIENT_ID(_BUILD) is empty; sharepoint integration disabled");
    return nullptr;
  }
  kovo::log::event(Level::Info, "kovo_server", "sharepoint integration enabled");
  return std::make_shared<sp::SharePointState>(std::string(*client_id), std::move(settings));
}

std::optional<uint64_t> parse_unsigned_decimal(std::string_view text) {
  // Only digits after one optional plus are read: "+" alone, "-5", " 5" and "1e3" give nothing,
  // and "18446744073709551616" overflows the multiply-add and gives nothing.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, 10u, &value) || __builtin_add_overflow(value, static_cast<uint64_t>(c - '0'), &value)) {
      return std::nullopt;
    }
  }
  return value;
}

uint64_t next_upload_offset(const std::vector<std::string>& next_expected_ranges, uint64_t end) {
  // An unreadable first entry falls back to `end`. For {"26214400-"} the answer is 26214400, while
  // {}, {"26214400"} (no dash) and {"-100"} (empty start) give `end`.
  if (next_expected_ranges.empty()) return end;
  std::string_view first = next_expected_ranges.front();
  const size_t dash = first.find('-');
  if (dash == std::string_view::npos) return end;
  return parse_unsigned_decimal(first.substr(0, dash)).value_or(end);
}

bool is_allowed_upload_url(std::string_view upload_url, std::string_view graph_base_url) {
  kovo::url::ParseResult upload = kovo::url::parse_url(upload_url);
  // Userinfo is refused whatever the scheme. Otherwise https passes at once, and any other scheme
  // must share the Graph base's origin, which needs that base to parse.
  if (!upload || !upload->userinfo.empty()) return false;
  if (upload->scheme == "https") return true;
  kovo::url::ParseResult base = kovo::url::parse_url(graph_base_url);
  return base && upload->origin() == base->origin();
}

sp::Result<sp::DriveItem> upload_file_through_session(const sp::SiteDrive& drive, std::string_view graph_base_url,
                                                      std::string_view parent_id, std::string_view file_name,
                                                      sp::ConflictBehavior behavior,
                                                      const std::shared_ptr<const std::string>& content) {
  auto session = drive.create_upload_session(parent_id, file_name, behavior);
  if (!session) return session.error();
  const std::string& upload_url = session->uploadUrl;
  // Ranges go without the bearer token; a session URL that would send the
  // content in clear elsewhere is not followed.
  if (!is_allowed_upload_url(upload_url, graph_base_url)) {
    return sp::SharePointError::http("upload session URL is not https");
  }
  const uint64_t total = content->size();
  std::optional<sp::DriveItem> final_item;
  uint64_t offset = 0;
  // Graph may ask for bytes again, so the offset can move back; the bound on
  // rounds ends a session that never finishes (one that keeps asking for the
  // same bytes, or creeps forward a few bytes at a time).
  const uint64_t max_rounds = 2 * (total / kUploadChunkSize + 1) + 2;
  // For 25 MiB, total / 10 MiB is 2, so max_rounds is 2 * 3 + 2 = 8, though three rounds suffice.
  // Empty content skips the loop and, with no final item, ends in the Http error below.
  for (uint64_t round = 0; offset < total; ++round) {
    if (round >= max_rounds) return sp::SharePointError::http("upload session made no progress");
    const uint64_t end = std::min(total, offset + kUploadChunkSize);
    kovo::log::event(Level::Debug, kSharePointStateTarget, "uploading chunk",
                     {{"offset", std::to_string(offset)},
                      {"chunk_len", std::to_string(end - offset)},
                      {"total_size", std::to_string(total)}});
    auto chunk = std::make_shared<const std::string>(content->substr(offset, end - offset));
    // Ranges are inclusive, so a first chunk of 10485760 bytes is sent as 0 to 10485759 of total.
    auto answer = drive.upload_chunk(upload_url, offset, end - 1, total, chunk);
    if (!answer) return answer.error();
    if (answer->completed()) {
      final_item = std::move(*answer->item);
      offset = total;
      continue;
    }
    offset = next_upload_offset(answer->next_expected_ranges, end);
  }
  if (!final_item) return sp::SharePointError::http("upload completed without final DriveItem");
  return std::move(*final_item);
}

}  // namespace kovo_server
