/*
 * Builds the display text from the kind, prefixing the payload for load and tokenize errors; a
 * cache lock error ignores the payload.
 */
#include "dravik_shared/tokenizer.h"

namespace dravik_shared {

std::string TokenizerError::display_text() const {
  switch (kind_) {
    case Kind::LoadError:
      return "Tokenizer load error: " + payload_;
    case Kind::TokenizeError:
      return "Tokenize error: " + payload_;
    case Kind::CacheLockError:
      break;
  }
  return "Cache lock error";
}

}  // namespace dravik_shared
