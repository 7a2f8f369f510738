/*
 * Turns raw text into one TextParagraph per non-empty line. Only '\n' splits, so "a\n\nb" gives
 * two paragraphs and a final line needs no newline.
 */
#include "tovil_core/paragraph_split.h"

namespace tovil_core {

std::vector<ParagraphContent> split_text_paragraphs(std::string_view text) {
  std::vector<ParagraphContent> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      TextParagraph p;
      p.text = std::string(text.substr(start, end - start));
      out.emplace_back(std::move(p));
    }
    start = end + 1;
  }
  return out;
}

}  // namespace tovil_core
