#pragma once
// POST "/parse-ooxml": one Word document, inline or from a .docx path, parsed
// on the blocking pool and returned whole as JSON.
#include <optional>
#include <string>
#include <string_view>

#include "app_state.h"
#include "common/json/record.h"
#include "http/router.h"

namespace kovo_server {
namespace ooxml_route {

struct ParseRequest {
  std::optional<std::string> xml;
  std::optional<std::string> file_path;
  bool include_comments = false;
  bool include_revisions = false;
};

const kovo::json::Record<ParseRequest>& json_record(kovo::json::Tag<ParseRequest>);

// The display text of a document-reader failure, as the add-in sees it.
std::string parse_error_display(std::string_view reader_text);

}  // namespace ooxml_route

void register_ooxml_routes(RouteGroup& group, const AppState& state);

}  // namespace kovo_server
