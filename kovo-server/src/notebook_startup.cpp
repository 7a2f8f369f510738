// The notebook hook of start-up. Until the notebook routes land here, the
// notebook group has no routes of its own (its layers still answer every
// unmatched path).
#include "second_token_startup.h"

namespace kovo_server {

std::function<void(RouteGroup&)> prepare_notebooks(Runtime& runtime, const SharedToken& second_token) {
  (void)runtime;
  (void)second_token;
  return {};
}

}  // namespace kovo_server
