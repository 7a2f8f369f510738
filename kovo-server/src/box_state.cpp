/*
 * Turns request headers into Box credentials, builds response headers carrying new tokens, pulls
 * an upload conflict out of a Box API error and decodes base64 upload content. BoxState keeps the
 * endpoints, a browser launcher and a clock; each Box call builds a new client from the caller's
 * token and those endpoints, so nothing about a user is kept between calls. ensure_fresh_box_token
 * takes the parsed credentials and returns the token to use, refreshing it through OAuth when its
 * expiry is near. The detail helpers test for and log a 401 response.
 */
#include "box_state.h"

#include <array>
#include <future>
#include <limits>

#include "common/log/log.h"

namespace kovo_server {

namespace box = kovo::box;

namespace {

// Present, not empty, and only TAB and visible ASCII.
std::optional<std::string> usable(const HeaderLookup& headers, std::string_view name) {
  std::optional<std::string> value = header_text(headers, name);
  // An empty value counts as absent, so callers never get an empty string back.
  if (!value || value->empty()) return std::nullopt;
  return value;
}

int64_t system_unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 reads as 0 instead of a negative time.
  return secs < 0 ? 0 : secs;
}

// a - b without overflow: the nearest end of the range instead.
int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) {
    // Overflow needs opposite signs: subtracting a negative b overflows upward, so max minus -1
    // gives max, while min minus 1 gives min.
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return out;
}

}  // namespace

std::optional<BoxClientCredentials> box_client_credentials_from_headers(const HeaderLookup& headers) {
  std::optional<std::string> id = usable(headers, "x-box-client-id");
  std::optional<std::string> secret = usable(headers, "x-box-client-secret");
  // Both client headers are needed; either one alone yields nothing.
  if (!id || !secret) return std::nullopt;
  return BoxClientCredentials{std::move(*id), std::move(*secret)};
}

std::optional<int64_t> parse_box_expiry(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // An empty text or a bare sign is rejected.
  if (text.empty()) return std::nullopt;
  // Accumulated as a negative number so that the minimum fits.
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Each digit multiplies by 10 and then subtracts, so "42" goes 0, -4, -42; overflow in either
    // step rejects the whole text.
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value)) {
      return std::nullopt;
    }
  }
  if (negative) return value;
  // Negating the minimum would overflow, so "9223372036854775808" is accepted only with a leading
  // minus.
  if (value == std::numeric_limits<int64_t>::min()) return std::nullopt;
  return -value;
}

std::optional<BoxRequestCredentials> box_credentials_from_headers(const HeaderLookup& headers,
                                                                   BoxTokenSource source) {
  BoxRequestCredentials creds;
  // The token comes from one header or the other, never both; the source picks which.
  if (source == BoxTokenSource::kBoxAccessTokenHeader) {
    std::optional<std::string> token = usable(headers, "x-box-access-token");
    if (!token) return std::nullopt;
    creds.access_token = std::move(*token);
  } else {
    std::optional<std::string> auth = usable(headers, "authorization");
    constexpr std::string_view kBearer = "Bearer ";
    // Only the capitalised "Bearer " prefix counts here, and everything after its seven characters
    // becomes the token unchanged.
    if (!auth || !auth->starts_with(kBearer)) return std::nullopt;
    creds.access_token = auth->substr(kBearer.size());
  }
  std::optional<BoxClientCredentials> client = box_client_credentials_from_headers(headers);
  // Without both client headers the request has no credentials, even when a token is present.
  if (!client) return std::nullopt;
  creds.client_id = std::move(client->client_id);
  creds.client_secret = std::move(client->client_secret);
  creds.refresh_token = usable(headers, "x-box-refresh-token");
  if (std::optional<std::string> expiry = usable(headers, "x-box-token-expires-at")) {
    // A present but unparsable expiry leaves token_expires_at empty, and ensure_fresh_box_token
    // then skips any refresh.
    creds.token_expires_at = parse_box_expiry(*expiry);
  }
  return creds;
}

BoxHeaderList box_token_response_headers(const std::string& access_token,
                                         const std::optional<std::string>& refresh_token,
                                         std::optional<uint64_t> expires_in_secs) {
  BoxHeaderList out;
  // An empty access token yields no headers at all, even when a refresh token or lifetime is
  // given.
  if (access_token.empty()) return out;
  // A token that is not a valid header value is dropped on its own; the lifetime is plain digits
  // and needs no check.
  if (is_header_value(access_token)) out.emplace_back("x-box-new-access-token", access_token);
  if (refresh_token && is_header_value(*refresh_token)) out.emplace_back("x-box-new-refresh-token", *refresh_token);
  if (expires_in_secs) out.emplace_back("x-box-new-expires-in", std::to_string(*expires_in_secs));
  return out;
}

std::optional<uint64_t> lifetime_seconds(const box::BoxOAuthTokens& tokens) {
  if (!tokens.expires_in) return std::nullopt;
  const int64_t secs = tokens.expires_in->count();
  // A negative lifetime is clamped to 0.
  return secs < 0 ? 0 : static_cast<uint64_t>(secs);
}

BoxHeaderList box_token_response_headers(const box::BoxOAuthTokens& tokens) {
  return box_token_response_headers(tokens.access_token, tokens.refresh_token, lifetime_seconds(tokens));
}

std::optional<BoxUploadConflict> upload_conflict_from_error(const BoxError& error) {
  // Only API errors that carry a parsed error body can hold a conflict.
  if (error.kind != box::BoxErrorKind::kApi || !error.api) return std::nullopt;
  const box::BoxApiError& api = *error.api;
  auto context = api.error.extra.find("context_info");
  if (context == api.error.extra.end() || !context->second.is_object()) return std::nullopt;
  const kovo::json::Value* conflicts = context->second.find("conflicts");
  if (conflicts == nullptr) return std::nullopt;
  const kovo::json::Value* item = conflicts;
  // conflicts may be one object or an array; from an array only the first entry is used, and an
  // empty array gives nothing.
  if (conflicts->is_array()) {
    if (conflicts->as_array().empty()) return std::nullopt;
    item = &conflicts->as_array().front();
  }
  if (!item->is_object()) return std::nullopt;
  const kovo::json::Value* id = item->find("id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  BoxUploadConflict conflict;
  conflict.existing_file_id = id->as_string();
  if (const kovo::json::Value* sha1 = item->find("sha1"); sha1 != nullptr && sha1->is_string()) {
    conflict.sha1 = sha1->as_string();
  }
  // Falls back to item_name_in_use when Box gave no error code.
  conflict.error_code = api.code.value_or("item_name_in_use");
  return conflict;
}

std::variant<std::string, Base64Fault> decode_upload_content(std::string_view text) {
  // Maps each byte to its 6-bit value in the standard alphabet and every other byte to -1, built
  // once at compile time.
  static constexpr std::array<int8_t, 256> kValues = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < kAlphabet.size(); ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return t;
  }();
  auto symbol_fault = [](unsigned char c, size_t offset, std::string_view what) {
    return Base64Fault{std::string(what) + std::to_string(c) + ", offset " + std::to_string(offset) + "."};
  };
  const size_t n = text.size();
  size_t data_end = n;  // the first "="
  // One pass: before the first "=" every byte must be in the alphabet, and after it only more "="
  // may follow.
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (data_end == n) {
      if (c == '=') {
        data_end = i;
      } else if (kValues[c] < 0) {
        return symbol_fault(c, i, "Invalid symbol ");
      }
    } else if (c != '=') {
      // Padding followed by more text: the "=" is out of place, unless the
      // text after it is no symbol at all.
      return kValues[c] >= 0 ? symbol_fault('=', data_end, "Invalid symbol ") : symbol_fault(c, i, "Invalid symbol ");
    }
  }
  // tail is the symbol count of the last group: 2 needs "==", 3 needs "=", 0 needs none, and a
  // lone symbol holds only 6 bits, too few for a byte.
  const size_t tail = data_end % 4;
  const size_t padding = n - data_end;
  // Padding after a whole group or a lone symbol blames the first "=", as in "QUJD=" where tail is
  // 0.
  if (padding > 0 && tail < 2) return symbol_fault('=', data_end, "Invalid symbol ");
  if (tail == 1) return Base64Fault{"Invalid input length: " + std::to_string(n)};
  // Padding is required: "QQ" fails here while "QQ==" passes.
  if (padding != (4 - tail) % 4) return Base64Fault{"Invalid padding"};
  if (tail != 0) {
    const auto last = static_cast<unsigned char>(text[data_end - 1]);
    // Two symbols give 12 bits for one byte, leaving 4 unused; three give 18 bits for two bytes,
    // leaving 2. Unused bits must be zero, so "QR==" fails because R is 17 and 17 & 0x0f is 1.
    const int unused_mask = tail == 2 ? 0x0f : 0x03;
    if ((kValues[last] & unused_mask) != 0) return symbol_fault(last, data_end - 1, "Invalid last symbol ");
  }
  std::string out;
  // Whole groups give 3 bytes each, and a partial group at most 2 more.
  out.reserve(data_end / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  // Shifts in 6 bits per symbol and emits a byte whenever 8 are pending, so "QQ==" gives 0x41; the
  // bits left at the end are the unused ones checked above.
  for (size_t i = 0; i < data_end; ++i) {
    acc = (acc << 6) | static_cast<uint32_t>(kValues[static_cast<unsigned char>(text[i])]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

// Uses the default endpoints, an XdgOpenLauncher and system_unix_now as the clock.
BoxState::BoxState()
    : BoxState(box::BoxEndpoints{}, std::make_shared<box::XdgOpenLauncher>(), system_unix_now) {}

BoxState::BoxState(box::BoxEndpoints endpoints, std::shared_ptr<box::BrowserLauncher> launcher,
                   std::function<int64_t()> unix_now)
    : endpoints_(std::move(endpoints)), launcher_(std::move(launcher)), clock_(std::move(unix_now)) {}

// Built afresh on each call from the stored endpoints and the request's client pair; nothing is
// cached.
box::BoxOAuthConfig BoxState::oauth_config(const std::string& client_id, const std::string& client_secret) const {
  box::BoxOAuthConfig config = box::BoxOAuthConfig::from_endpoints(endpoints_);
  config.client_id = client_id;
  config.client_secret = client_secret;
  return config;
}

BoxResult<box::BoxOAuthTokens> BoxState::refresh_box_tokens(const box::BoxOAuthConfig& config,
                                                            const std::string& refresh_token) const {
  BoxResult<box::BoxOAuthClient> oauth = box::BoxOAuthClient::create(config);
  // A failure to create the OAuth client is returned as the refresh's own error.
  if (!oauth.ok()) return oauth.error();
  return oauth->exchange_refresh_token(refresh_token);
}

BoxResult<BoxState::FreshToken> BoxState::ensure_fresh_box_token(const BoxRequestCredentials& creds) const {
  FreshToken fresh{creds.access_token, std::nullopt};
  // No refresh without both an expiry and a refresh token; the stored token is used as is.
  if (!creds.token_expires_at || !creds.refresh_token) return fresh;
  // Refreshes when fewer than kProactiveRefreshSeconds remain: with expiry 1000 and now 950, 50
  // remain. An expiry already past gives a negative gap and refreshes too, and saturating_sub
  // keeps an extreme expiry from overflowing.
  if (saturating_sub(*creds.token_expires_at, unix_now()) >= kProactiveRefreshSeconds) return fresh;
  kovo::log::event(kovo::log::Level::Debug, kBoxRouteTarget, "Box access token close to expiry, proactively refreshing");
  auto tokens = refresh_box_tokens(oauth_config(creds.client_id, creds.client_secret), *creds.refresh_token);
  if (!tokens.ok()) return tokens.error();
  fresh.access_token = tokens->access_token;
  // refreshed is set only on this path, so it tells the caller that a refresh took place.
  fresh.refreshed = std::move(*tokens);
  return fresh;
}

BoxResult<box::BoxOAuthTokens> BoxState::sign_in(const BoxClientCredentials& creds) const {
  return box::run_local_oauth_flow_with_auto_webbrowser(oauth_config(creds.client_id, creds.client_secret),
                                                        *launcher_);
}

// Each call builds a new client from the token and the stored endpoints.
box::BoxClient BoxState::client(std::string access_token) const {
  return box::BoxClient::new_with_endpoints(std::move(access_token), endpoints_);
}

BoxResult<box::BoxItemEntry> BoxState::get_file(const std::string& token, const std::string& file_id) const {
  return client(token).file().get_file(file_id);
}

BoxResult<std::vector<box::BoxMiniItemEntry>> BoxState::list_root_items(const std::string& token) const {
  return client(token).folder().list_all_root_items(kBoxListingPageSize);
}

BoxResult<std::vector<box::BoxMiniItemEntry>> BoxState::list_folder_items(const std::string& token,
                                                                          const std::string& folder_id) const {
  return client(token).folder().list_all_items(folder_id, kBoxListingPageSize);
}

BoxResult<box::BoxSearchItemsPage> BoxState::search(const std::string& token, const std::string& query,
                                                    std::optional<uint32_t> limit,
                                                    std::optional<uint32_t> offset) const {
  box::BoxSearchQuery search_query;
  search_query.query = query;
  // Searches only user content; entries that are neither file nor folder are dropped afterwards,
  // so entries may hold fewer than limit while the rest of the page stays as Box returned it.
  search_query.scope = "user_content";
  search_query.limit = limit;
  search_query.offset = offset;
  BoxResult<box::BoxSearchItemsPage> page = client(token).search().search_items(std::move(search_query));
  if (!page.ok()) return page;
  std::erase_if(page->entries, [](const box::BoxMiniItemEntry& e) { return e.type != "file" && e.type != "folder"; });
  return page;
}

BoxResult<std::string> BoxState::download_file(const std::string& token, const std::string& file_id,
                                               const std::optional<std::string>& version) const {
  box::BoxClient c = client(token);
  // With a version id, that version is downloaded; otherwise the current content is.
  if (version) return c.file_version().download_file_version(file_id, *version);
  return c.file().download_file(file_id);
}

BoxResult<box::BoxFileVersionList> BoxState::list_file_versions(const std::string& token,
                                                                const std::string& file_id) const {
  box::BoxClient c = client(token);
  box::client::BoxFile files = c.file();
  // Box lists only the earlier versions: read the file alongside for the
  // current one. Both run to their end, whatever the other gives.
  auto current = std::async(std::launch::async, [&files, file_id] { return files.get_file(file_id); });
  BoxResult<box::BoxFileVersionList> history = c.file_version().list_all_file_versions(file_id, std::nullopt);
  // Waits here even when history already failed, so the task never outlives files.
  BoxResult<box::BoxItemEntry> file = current.get();
  if (!history.ok()) return history;
  if (!file.ok()) {
    kovo::log::event(kovo::log::Level::Warn, kBoxStateTarget,
                     "list_file_versions: failed to fetch current file info; returning history only (latest "
                     "version will be missing from list)",
                     {{"error", file.error().to_string()}});
    return history;
  }
  // File info without a current version leaves the history as it is.
  if (!file->file_version) return history;
  box::BoxFileVersionFull head;
  head.id = file->file_version->id;
  head.type = "file_version";
  head.sha1 = file->file_version->sha1;
  head.name = file->name;
  head.size = file->size;
  head.modified_at = file->modified_at;
  head.modified_by = file->modified_by;
  head.version_number = file->version_number;
  // The current version goes first, and total_count grows by one to count it.
  history->entries.insert(history->entries.begin(), std::move(head));
  history->total_count += 1;
  return history;
}

namespace detail {

bool is_box_401(const BoxError& error) {
  // Only API errors with status 401 count; every other error kind gives false.
  return error.kind == box::BoxErrorKind::kApi && error.api && error.api->status == 401;
}

void log_box_401_refresh() {
  kovo::log::event(kovo::log::Level::Debug, kBoxRouteTarget, "Box API returned 401, refreshing and retrying");
}

void log_box_refresh_after_401_failed(const BoxError& error) {
  kovo::log::event(kovo::log::Level::Warn, kBoxRouteTarget, "Box refresh_token failed after 401: " + error.to_string());
}

}  // namespace detail

}  // namespace kovo_server
