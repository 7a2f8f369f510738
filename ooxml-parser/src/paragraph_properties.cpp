// Style id, numbering reference and direct indentation of a paragraph, and
// the white-space rule of run text.
#include "build_state.h"
#include "kovo_unicode/utf.h"

namespace ooxml_parser {

namespace {

// The value is bounded to the int32_t range before the cast, so the narrowing never changes it.
// Text the helper rejects gives no value.
std::optional<int32_t> parse_int_attribute(std::string_view value) {
  auto v = parse_trimmed_signed(value, INT32_MIN, INT32_MAX);
  if (!v) return std::nullopt;
  return static_cast<int32_t>(*v);
}

// The first present attribute of the list decides; an unparsable value
// leaves the field unread.
std::optional<int32_t> first_of(const Tree& t, NodeId ind, std::initializer_list<std::string_view> names) {
  // The search stops at the first name that is present, even if its value does not parse. So
  // start="x" left="720" reads as nothing, not 720.
  for (std::string_view name : names) {
    if (auto v = t.w_attr(ind, name)) return parse_int_attribute(*v);
  }
  return std::nullopt;
}

}  // namespace

// Only children in the w namespace count. For the style id, the numbering id and the level, the
// first value read is kept, including one already in acc. Each ind that has something readable is
// folded into the direct indent.
void read_paragraph_properties(const Tree& t, NodeId ppr, ParagraphPropertiesRead& acc) {
  for (NodeId c = t.doc.first_child(ppr); c != kNoNode; c = t.doc.next_sibling(c)) {
    if (!t.doc.is_element(c) || t.doc.ns(c) != t.w) continue;
    const std::string_view name = t.doc.local_name(c);
    if (name == "pStyle") {
      if (!acc.style_id) {
        if (auto v = t.w_attr(c, "val")) acc.style_id = std::string(*v);
      }
    } else if (name == "numPr") {
      for (NodeId n = t.doc.first_child(c); n != kNoNode; n = t.doc.next_sibling(n)) {
        if (t.is_w(n, "numId")) {
          if (!acc.num_id) {
            if (auto v = t.w_attr(n, "val")) acc.num_id = std::string(*v);
          }
        } else if (t.is_w(n, "ilvl")) {
          if (!acc.level) {
            if (auto v = t.w_attr(n, "val")) acc.level = parse_counting_u32(*v);
          }
        }
      }
    } else if (name == "ind") {
      const auto start = first_of(t, c, {"start", "left"});
      const auto start_chars = first_of(t, c, {"startChars", "leftChars", "indentChars"});
      const auto end = first_of(t, c, {"end", "right"});
      const auto end_chars = first_of(t, c, {"endChars", "rightChars"});
      const auto first_line = first_of(t, c, {"firstLine"});
      const auto first_line_chars = first_of(t, c, {"firstLineChars"});
      const auto hanging = first_of(t, c, {"hanging"});
      const auto hanging_chars = first_of(t, c, {"hangingChars"});
      // Hanging wins over first-line. With both hanging="360" and firstLine="720", the result is a
      // hanging indent of 360 and the first-line values are dropped.
      std::optional<SpecialIndent> special;
      if (hanging) {
        special = SpecialIndent{SpecialIndentKind::Hanging, hanging, hanging_chars};
      } else if (hanging_chars) {
        special = SpecialIndent{SpecialIndentKind::Hanging, std::nullopt, hanging_chars};
      } else if (first_line || first_line_chars) {
        special = SpecialIndent{SpecialIndentKind::FirstLine, first_line, first_line_chars};
      }
      // An ind with nothing readable neither creates the direct indent nor merges into it.
      if (!start && !start_chars && !end && !end_chars && !special) continue;
      ParagraphIndent read{start, start_chars, end, end_chars, special};
      if (!acc.direct_indent) {
        acc.direct_indent = read;
      } else {
        merge_indent(*acc.direct_indent, read);
      }
    }
  }
}

// Under xml:space="preserve" the text comes back untouched. Otherwise only ASCII space, tab, CR
// and LF are cut from both ends, so " a b\n" becomes "a b".
std::string_view text_element_value(const Tree& t, NodeId text_element, std::string_view text) {
  auto space = t.doc.attribute(text_element, t.xml, "space");
  if (space && *space == "preserve") return text;
  const auto is_trim = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t b = 0, e = text.size();
  while (b < e && is_trim(text[b])) ++b;
  while (e > b && is_trim(text[e - 1])) --e;
  return text.substr(b, e - b);
}

}  // namespace ooxml_parser
