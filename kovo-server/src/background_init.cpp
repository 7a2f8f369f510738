/*
 * Logs a failed background lint-state build as one Error event carrying its message.
 */
#include "background_init.h"

#include "common/log/log.h"

namespace kovo_server {

void log_background_init_failure(const std::string& message) {
  kovo::log::event(kovo::log::Level::Error, "kovo_server::lint_state", "background init failed", {{"error", message}});
}

}  // namespace kovo_server
