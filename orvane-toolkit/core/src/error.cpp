/*
 * Builds a CoreError's display text by prefixing its kind's name, and turns an errno value into an
 * Io error that carries the system's message.
 */
#include "orvane_core/error.h"

#include <cstring>

namespace orvane {

CoreError CoreError::io_errno(int error_number) { return io(std::strerror(error_number)); }

std::string CoreError::show() const {
  switch (kind_) {
    case Kind::Io: return "io: " + message_;
    case Kind::Parse: return "parse: " + message_;
    case Kind::Ocr: return "ocr: " + message_;
    case Kind::Embed: return "embed: " + message_;
    case Kind::Store: return "store: " + message_;
    case Kind::Llm: return "llm: " + message_;
    case Kind::Other: return message_;
  }
  // Reached only for a Kind value outside the enumerators, which then shows the bare message.
  return message_;
}

}  // namespace orvane
