#include <stdexcept>

#include "lint_state.h"
#include "routes/lint/routes.h"

namespace kovo_server {

// The law-name facade and its warm-up belong with the law-name route; until
// that route lands the slot cannot be filled and the warm-up does nothing.
LawNameLinter build_law_name_linter(const vescor::SharedDictionary&) {
  throw std::runtime_error("law-name linter is not available in this build");
}

void warm_up_law_name_linter(std::shared_ptr<const LintState>, BlockingPool&, boost::asio::any_io_executor) {}

void register_law_name_routes(RouteGroup&, const AppState&) {}

}  // namespace kovo_server
