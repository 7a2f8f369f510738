#pragma once
// The server's side of the SharePoint service: the state made at start-up
// from SHAREPOINT_CLIENT_ID, the reading of the expiry header, the size rules
// of the two upload routes and the upload of a large file through a Graph
// upload session, in ranges.
//
//   auto state = make_sharepoint_state(options.enable_sharepoint, getenv_text("SHAREPOINT_CLIENT_ID"));
//   auto item = upload_file_through_session(drive, graph_base, "root", "a.docx", Fail, content);
//
// Every call here that talks to Graph blocks; the route module runs it on
// the blocking pool. Thread safety: pure functions over borrowed handles.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sharepoint/client.h"
#include "sharepoint/state.h"

namespace kovo_server {

inline constexpr std::string_view kSharePointStateTarget = "kovo_server::sharepoint_state";
inline constexpr uint64_t kSmallUploadLimit = sharepoint::kSmallUploadLimit;  // 4 MiB
inline constexpr uint64_t kUploadChunkSize = 10485760;                         // 10 MiB

// The state when `enabled` and the client id is set, valid UTF-8 and not
// empty (logged either way); nothing otherwise.
std::shared_ptr<sharepoint::SharePointState> make_sharepoint_state(bool enabled,
                                                                   std::optional<std::string_view> client_id,
                                                                   sharepoint::SharePointSettings settings = {});

// An unsigned decimal with one optional leading "+"; nothing for anything
// else, an empty text or a value beyond 64 bits.
std::optional<uint64_t> parse_unsigned_decimal(std::string_view text);

// Where the range after [offset, end) starts: the number before the first
// "-" of the first nextExpectedRanges entry, or `end` when there is no
// readable one.
uint64_t next_upload_offset(const std::vector<std::string>& next_expected_ranges, uint64_t end);

// True when chunks may be sent to `upload_url`: https, or the origin of the
// configured Graph base (a loopback stand-in in tests).
bool is_allowed_upload_url(std::string_view upload_url, std::string_view graph_base_url);

// Creates the session and sends the content in ranges of kUploadChunkSize,
// each from where Graph asks for the next bytes, earlier ones included (they
// are sent again). A session still unfinished after twice the rounds the
// content needs, plus two, ends the upload with an Http error, as does
// running out of ranges without the finished item.
sharepoint::Result<sharepoint::DriveItem> upload_file_through_session(
    const sharepoint::SiteDrive& drive, std::string_view graph_base_url, std::string_view parent_id,
    std::string_view file_name, sharepoint::ConflictBehavior behavior, const std::shared_ptr<const std::string>& content);

}  // namespace kovo_server
