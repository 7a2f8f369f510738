// Decoding errors of the JSON reader.
//
// An Error is a plain value: the reader message ("missing field `texts`"),
// the 1-based line and the byte column where the reader stopped, and the path
// of the value being read ("texts[1]"). detail() renders the text that the
// wire protocol sends back:
//
//   texts[1]: invalid type: integer `5`, expected a string at line 1 column 28
//
// Thread safety: a value type; no shared state.
#ifndef KOVO_COMMON_JSON_ERROR_H_
#define KOVO_COMMON_JSON_ERROR_H_

#include <cstdint>
#include <string>

namespace kovo::json {

enum class ErrorCategory : uint8_t {
  kSyntax,  // not JSON (also: nested too deep, bytes after the value)
  kEof,     // the text ended inside a value
  kData,    // well-formed JSON that does not fit the target type
};

struct Error {
  ErrorCategory category = ErrorCategory::kData;
  std::string message;  // without path and position
  uint32_t line = 0;    // 0: the error carries no position
  uint32_t column = 0;  // bytes of the line up to where the reader stopped
  std::string path;     // already rendered; empty when nothing goes in front

  bool is_data() const { return category == ErrorCategory::kData; }
  // message + " at line L column C" (the position part only when line > 0).
  std::string message_with_position() const;
  // path + ": " + message_with_position(), the path part only when non-empty.
  std::string detail() const;
};

}  // namespace kovo::json

#endif  // KOVO_COMMON_JSON_ERROR_H_
