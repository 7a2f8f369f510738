// Feeds arbitrary bytes to the readers of Graph's reply bodies: drive items,
// collection pages and their next links, search pages, upload answers,
// sites, the user, permissions, token bodies and error bodies. No reader may
// crash or hang; a refusal carries a message; a record that reads writes
// back to JSON that reads again to the same JSON; a search page's next
// "from" lies below its total; an error reply's text stays within the cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/json/record.h"
#include "common/log/filter.h"
#include "sharepoint/client.h"
#include "sharepoint/error.h"
#include "sharepoint/records.h"

namespace {

template <class T>
void round_trip(std::string_view body) {
  kovo::json::Result<T> first = kovo::json::decode<T>(body);
  if (!first.ok()) {
    if (first.error().message.empty()) std::abort();
    return;
  }
  const std::string written = kovo::json::to_json(*first);
  kovo::json::Result<T> again = kovo::json::decode<T>(written);
  if (!again.ok() || kovo::json::to_json(*again) != written) std::abort();
}

void check_error(const sharepoint::SharePointError& e) {
  if (e.display().empty()) std::abort();
}

// An error reply's body reaches logs and replies cut to kMaxErrorBodyBytes;
// the words around it are few.
void check_error_reply(const sharepoint::SharePointError& e) {
  if (e.display().empty() || e.display().size() > sharepoint::kMaxErrorBodyBytes + 512) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kovo::log::install_filter(*kovo::log::Filter::parse("off"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  round_trip<sharepoint::DriveItem>(body);
  round_trip<sharepoint::DriveItemVersion>(body);
  round_trip<sharepoint::Permission>(body);
  round_trip<sharepoint::Site>(body);
  round_trip<sharepoint::SitesCollectionResponse>(body);
  round_trip<sharepoint::SharePointUser>(body);
  round_trip<sharepoint::UploadSession>(body);
  round_trip<sharepoint::InProgressBody>(body);
  round_trip<sharepoint::TokenSuccessBody>(body);
  round_trip<sharepoint::TokenErrorBody>(body);
  round_trip<sharepoint::GraphApiErrorResponse>(body);

  sharepoint::HttpResponse reply;
  reply.status = 200;
  reply.body = std::string(body);
  auto item = sharepoint::read_drive_item_response(reply);
  if (!item.ok()) check_error(item.error());
  reply.status = size > 0 ? static_cast<uint16_t>(300 + data[0]) : 404;
  auto refused = sharepoint::read_drive_item_response(reply);
  if (refused.ok()) std::abort();
  check_error_reply(refused.error());
  check_error_reply(sharepoint::parse_error_response(reply.status, body));
  if (sharepoint::expect_empty_success(reply).ok()) std::abort();

  auto items = sharepoint::parse_collection_bytes<sharepoint::DriveItem>(200, body);
  if (items.ok()) {
    sharepoint::parse_next_link(items->odata_next_link);
  } else {
    check_error(items.error());
  }
  auto versions = sharepoint::parse_collection_bytes<sharepoint::DriveItemVersion>(200, body);
  if (versions.ok()) sharepoint::parse_next_link(versions->odata_next_link);

  const uint32_t from = size >= 4 ? static_cast<uint32_t>(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3] : 0;
  auto page = sharepoint::read_search_page(body, from);
  if (page.ok()) {
    if (page->next_from && (*page->next_from <= from && !page->items.empty())) std::abort();
    if (page->next_from && *page->next_from >= page->total) std::abort();
  } else {
    check_error(page.error());
  }
  return 0;
}
