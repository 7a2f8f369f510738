#pragma once
// The notebook routes under "/notebook/": status, notebooks, their sources,
// questions answered as server-sent events, and the local model catalogue
// with downloads. Errors the handlers make are plain-text bodies; the JSON
// and path refusals are the framework's.
//
//   register_notebook_routes(notebook_group, state);      // layers added by the route table
//   RouteGroup alone = build_notebook_router(state);      // token check and CORS included
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/record.h"
#include "http/router.h"
#include "notebook/engine.h"
#include "orvane_rag/sdk.h"
#include "notebook_state.h"

namespace kovo_server {

inline constexpr std::string_view kNotebookEngineInitializing =
    "notebook engine を初期化中です。準備完了までお待ちください。";
inline constexpr std::size_t kMostSourcePaths = 20;

namespace notebook_routes {

struct CreateNotebookRequest {
  std::string name;
};
struct AddSourcesRequest {
  std::vector<std::string> paths;
};
struct AskRequest {
  std::string question;
};
struct ModelFileRequest {
  std::string file;
};

const kovo::json::Record<CreateNotebookRequest>& json_record(kovo::json::Tag<CreateNotebookRequest>);
const kovo::json::Record<AddSourcesRequest>& json_record(kovo::json::Tag<AddSourcesRequest>);
const kovo::json::Record<AskRequest>& json_record(kovo::json::Tag<AskRequest>);
const kovo::json::Record<ModelFileRequest>& json_record(kovo::json::Tag<ModelFileRequest>);

// One server-sent-events frame: "data: " + each line of `json`, then a blank line.
std::string event_frame(std::string_view json);

}  // namespace notebook_routes

// The options of every question asked of `engine`'s notebooks.
orvane::AskOptions notebook_ask_options(const notebook::NotebookEngine& engine);

// The eleven routes, without layers: the route table adds the token check
// and the cross-origin layer to the notebook group.
void register_notebook_routes(RouteGroup& group, std::shared_ptr<NotebookState> state);

// A group of its own with those routes behind the notebook token check,
// inside the cross-origin layer (which also answers its unmatched paths).
RouteGroup build_notebook_router(std::shared_ptr<NotebookState> state);

}  // namespace kovo_server
