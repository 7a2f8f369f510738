/*
 * Formats a reader Error as text, adding line and column when known and prefixing the field path
 * when one was recorded.
 */
#include "common/json/error.h"

namespace kovo::json {

std::string Error::message_with_position() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string Error::detail() const {
  if (path.empty()) return message_with_position();
  return path + ": " + message_with_position();
}

}  // namespace kovo::json
