#pragma once
// POST "/document-session/sync": the add-in's document sessions.
//
// Every outcome, an unreadable body included, is an HTTP 200 JSON reply whose
// "status" tells success from failure. The sync runs on the blocking pool and
// is not cancelled when the client goes away: its changes to the store stand.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app_state.h"
#include "common/json/record.h"
#include "document_session/session_store.h"
#include "http/router.h"

namespace kovo_server {
namespace document_session_route {

struct ReplacePatchRequest {
  std::string para_id;
  std::string xml;
};
struct InsertAfterPatchRequest {
  std::optional<std::string> anchor_para_id;
  std::string xml;
};
struct DeletePatchRequest {
  std::string para_id;
};
using DocumentSessionPatchRequest = std::variant<ReplacePatchRequest, InsertAfterPatchRequest, DeletePatchRequest>;

struct DocumentSessionSyncRequest {
  std::string session_id;
  uint64_t revision = 0;
  std::optional<uint64_t> known_revision;
  std::optional<std::string> full_xml;
  std::optional<std::vector<DocumentSessionPatchRequest>> patches;
};

const kovo::json::Record<ReplacePatchRequest>& json_record(kovo::json::Tag<ReplacePatchRequest>);
const kovo::json::Record<InsertAfterPatchRequest>& json_record(kovo::json::Tag<InsertAfterPatchRequest>);
const kovo::json::Record<DeletePatchRequest>& json_record(kovo::json::Tag<DeletePatchRequest>);
const kovo::json::TaggedTable<DocumentSessionPatchRequest>& json_tagged(kovo::json::Tag<DocumentSessionPatchRequest>);
const kovo::json::Record<DocumentSessionSyncRequest>& json_record(kovo::json::Tag<DocumentSessionSyncRequest>);

std::vector<document_session::SessionPatch> to_session_patches(
    std::optional<std::vector<DocumentSessionPatchRequest>> patches);

// The reply bodies, keys in their fixed order.
std::string success_body(const document_session::SyncOutcome& outcome);
std::string error_body(bool full_snapshot_required, std::string_view message);

}  // namespace document_session_route

// Registers the route over `store`, created once at start-up and shared by
// every request for the life of the process.
void register_document_session_routes(RouteGroup& group, const AppState& state,
                                      std::shared_ptr<document_session::DocumentSessionStore> store);
// Same, over the state's store.
void register_document_session_routes(RouteGroup& group, const AppState& state);

}  // namespace kovo_server
