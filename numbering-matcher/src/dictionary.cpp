/*
 * Holds two built-in dictionary texts, each made of bracketed section headers with a "terms =
 * [...]" line under each, and reads quoted term lists out of them. The Japanese lists are read
 * once into function statics. The English external-document terms are folded into one
 * case-insensitive regex instead. The views that read_dictionary_terms returns point into the text
 * it was given; for the built-in texts, which are constants, they stay valid for the whole
 * program.
 */
#include "dictionary.h"

#include <string>

#include "text_util.h"

namespace numbering_matcher {

namespace {

constexpr std::string_view kJaDictionary =
    "[ja.external_document]\r\n"
    "terms = [\"覚書\", \"合意書\", \"ガイドライン\", \"方針\", \"ポリシー\"]\r\n"
    "\r\n"
    "[ja.self_reference]\r\n"
    "terms = [\"本契約\", \"本書\", \"本規約\", \"本規程\", \"本合意書\", \"本覚書\"]\r\n";

constexpr std::string_view kEnDictionary =
    "[en.external_document]\r\n"
    "terms = [\"Agreement\", \"Policy\", \"Bylaws\", \"Certificate\", \"Instrument\"]\r\n"
    "\r\n"
    "[en.self_reference]\r\n"
    "terms = [\"of this Agreement\", \"hereof\", \"herein\", \"hereunder\"]\r\n";

// Puts a backslash before every character in kSpecial, so that each term matches literally inside
// the alternation.
std::string escape_regex(std::string_view term) {
  static constexpr std::string_view kSpecial = R"(\.+*?()|[]{}^$#&-~)";
  std::string out;
  for (char c : term) {
    if (kSpecial.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string_view builtin_dictionary_ja() { return kJaDictionary; }
std::string_view builtin_dictionary_en() { return kEnDictionary; }

// Lines are split on '\n', lose a trailing '\r' and are trimmed. A header line sets whether the
// following lines belong to the requested section. Only the first terms line inside that section
// is read, and its result is returned at once. Quotes are not escaped, so a term cannot contain
// '"'. A section that does not appear gives an empty list.
std::vector<std::string_view> read_dictionary_terms(std::string_view text, std::string_view section) {
  std::string header = "[" + std::string(section) + "]";
  constexpr std::string_view kKey = "terms =";
  bool inside = false;
  std::size_t pos = 0;
  // Using <= lets a last line without a newline be read; the break below ends the loop once it has
  // been handled.
  while (pos <= text.size()) {
    std::size_t lf = text.find('\n', pos);
    std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      inside = line == header;
    } else if (inside && starts_with(line, kKey)) {
      std::vector<std::string_view> terms;
      std::size_t open = line.find('[');
      std::size_t close = line.rfind(']');
      // A terms line without a well-formed bracket pair ends the search with an empty list; no
      // later line is looked at.
      if (open == std::string_view::npos || close == std::string_view::npos || close < open) return terms;
      std::string_view inner = line.substr(open + 1, close - open - 1);
      std::size_t at = 0;
      while (true) {
        std::size_t q1 = inner.find('"', at);
        if (q1 == std::string_view::npos) break;
        std::size_t q2 = inner.find('"', q1 + 1);
        if (q2 == std::string_view::npos) break;
        terms.push_back(inner.substr(q1 + 1, q2 - q1 - 1));
        at = q2 + 1;
      }
      return terms;
    }
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return {};
}

const std::vector<std::string_view>& ja_external_document_terms() {
  // A function-local static is initialised once, and C++ makes that initialisation safe when
  // several threads call at once.
  static const std::vector<std::string_view> terms = read_dictionary_terms(kJaDictionary, "ja.external_document");
  return terms;
}

const std::vector<std::string_view>& ja_self_reference_terms() {
  static const std::vector<std::string_view> terms = read_dictionary_terms(kJaDictionary, "ja.self_reference");
  return terms;
}

const Regex& en_external_document_re() {
  static const Regex re = [] {
    // The pattern allows parenthesised asides, then "of the", then up to 80 characters without
    // '.', ',' or ';', then one of the terms as a whole word. The second alternative of " of the
    // Credit Agreement" shows the shape.
    std::string pattern = R"((?i)^(?:\s*\([^)]*\))*\s*of\s+the\s+[^\.,;]{0,80}\b()";
    bool first = true;
    for (std::string_view term : read_dictionary_terms(kEnDictionary, "en.external_document")) {
      if (!first) pattern += "|";
      pattern += escape_regex(term);
      first = false;
    }
    pattern += R"()\b)";
    return compile_fixed(pattern);
  }();
  return re;
}

}  // namespace numbering_matcher
