/*
 * Finds the single body paragraph that carries a given w14:paraId by walking tags with the shared
 * scanner, then finds its end tag by counting nested paragraph depth. Only paragraph start and
 * empty-element tags between the body's start tag and the first "</w:body" are compared. Every
 * match is counted, so a duplicate id is reported instead of the first copy being used.
 */
#include <string>
#include <string_view>

#include "document_session/patch.h"
#include "kovo_unicode/utf.h"

namespace document_session {

namespace {

constexpr std::string_view kParaIdAttribute = "w14:paraId";

// Decodes one UTF-8 code point per step, so multi-byte white space is skipped too; it stops at the
// first code point that is not white space, or at the end.
std::size_t skip_white_space(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!kovo::unicode::is_white_space(kovo::unicode::decode_utf8(text, next))) break;
    pos = next;
  }
  return pos;
}

// The attribute name is matched exactly; only the value ignores ASCII case.
// Every occurrence is tried in turn, so a malformed first one does not hide
// a good second one.
bool tag_carries_id(std::string_view tag, std::string_view para_id) {
  std::size_t from = 0;
  while (true) {
    const std::size_t at = tag.find(kParaIdAttribute, from);
    if (at == std::string_view::npos) return false;
    // Resuming one byte past the hit lets the loop try any later occurrence when this one lacks
    // "=", an opening quote or a closing quote.
    from = at + 1;
    std::size_t pos = skip_white_space(tag, at + kParaIdAttribute.size());
    if (pos >= tag.size() || tag[pos] != '=') continue;
    pos = skip_white_space(tag, pos + 1);
    if (pos >= tag.size() || (tag[pos] != '"' && tag[pos] != '\'')) continue;
    // The value ends at the next quote of the same kind, so a value in single quotes may contain
    // double quotes.
    const std::size_t close = tag.find(tag[pos], pos + 1);
    if (close == std::string_view::npos) continue;
    if (kovo::unicode::equals_ignore_ascii_case(tag.substr(pos + 1, close - pos - 1), para_id)) return true;
  }
}

}  // namespace

Outcome<ParagraphRange> locate_paragraph(std::string_view text, std::string_view para_id) {
  const std::optional<std::size_t> body_start = find_body_start(text);
  if (!body_start) return kovo::Err<std::string>{"w:body not found"};
  const std::size_t body_end = text.find("</w:body", *body_start);
  if (body_end == std::string_view::npos) return kovo::Err<std::string>{"w:body not found"};

  TagScanner scanner{text};
  std::optional<XmlTag> first;
  std::size_t matches = 0;
  // Tags before the body are passed over, and the walk stops at the first tag that starts at or
  // past body_end.
  while (auto tag = next_xml_tag(scanner)) {
    if (tag->start >= body_end) break;
    if (tag->start < *body_start) continue;
    if (tag->kind != XmlTagKind::ParagraphOpen && tag->kind != XmlTagKind::ParagraphEmpty) continue;
    if (!tag_carries_id(text.substr(tag->start, tag->end - tag->start), para_id)) continue;
    // Only the first match is kept; later matches just raise the count for the duplicate check.
    if (matches++ == 0) first = tag;
  }
  if (matches == 0) return kovo::Err<std::string>{"paragraph not found: paraId=" + std::string(para_id)};
  if (matches > 1) return kovo::Err<std::string>{"duplicate paraId in document: paraId=" + std::string(para_id)};
  if (first->kind == XmlTagKind::ParagraphEmpty) return ParagraphRange{first->start, first->end};

  // The closing tag may lie past the body end: the walk is not limited to it.
  TagScanner rest{text, first->end};
  // Depth starts at 1 for the found start tag. For <w:p …><w:p></w:p></w:p> it goes 1, 2, 1, 0 and
  // the range ends at the outer end tag, while empty paragraphs leave it unchanged.
  std::size_t depth = 1;
  while (auto tag = next_xml_tag(rest)) {
    if (tag->kind == XmlTagKind::ParagraphOpen) {
      ++depth;
    } else if (tag->kind == XmlTagKind::ParagraphClose && --depth == 0) {
      return ParagraphRange{first->start, tag->end};
    }
  }
  return kovo::Err<std::string>{"unclosed paragraph: paraId=" + std::string(para_id)};
}

}  // namespace document_session
