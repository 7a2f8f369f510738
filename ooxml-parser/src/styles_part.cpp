/*
 * Reads paragraph styles from a styles part: each style's basedOn, indent, numId and ilvl. The
 * part can come from raw XML through the pull reader or from a parsed tree through tag events.
 * Either source feeds the same StyleSheetReader, in document order. Its on_event() tracks which
 * w:style, w:pPr and w:numPr is open, stores each paragraph style when its w:style closes, and
 * finish() returns either the sheet or a prefixed fault. resolve_style_indent() and
 * resolve_style_numbering() then follow basedOn chains through the finished sheet, and visited
 * sets stop them on cycles.
 */
#include <charconv>
#include <unordered_set>

#include "indent_attributes.h"
#include "kovo_unicode/utf.h"
#include "pull_reader.h"
#include "styles_part_tree.h"
#include "tree_tag_events.h"

namespace ooxml_parser {

namespace {

// The check allows magnitudes up to INT32_MAX + 1, so "-2147483648" is accepted and "2147483648"
// is then rejected by the range test. Invalid UTF-8, "", "-" and "1.5" all fail.
bool read_signed(std::string_view raw, int32_t& out) {
  if (!kovo::unicode::is_valid_utf8(raw)) return false;
  std::string_view text = kovo::unicode::trim_white_space(raw);
  if (text.empty()) return false;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > int64_t{INT32_MAX} + 1) return false;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  out = static_cast<int32_t>(value);
  return true;
}

// The prefix the lenient reader matches names by, as written.
constexpr std::string_view kWordPrefix = "w:";

std::string_view without_w_prefix(std::string_view name) {
  if (name.starts_with(kWordPrefix)) name.remove_prefix(kWordPrefix.size());
  return name;
}


}  // namespace

// Attributes are applied in order, so a later one replaces an earlier one with the same role. For
// example, left="100" followed by start="200" gives start 200. The result is empty unless at least
// one known attribute carries a valid signed number.
std::optional<ParagraphIndent> read_indent_attributes(const PullEvent& tag) {
  ParagraphIndent indent;
  bool accepted = false;
  for (const PullAttribute& a : tag.attributes) {
    const std::string_view name = without_w_prefix(a.name);
    // Names without the prefix are accepted too; other prefixes are not.
    if (name.find(':') != std::string_view::npos) continue;
    int32_t v = 0;
    const bool known = name == "start" || name == "left" || name == "startChars" || name == "leftChars" ||
                       name == "indentChars" || name == "end" || name == "right" || name == "endChars" ||
                       name == "rightChars" || name == "hanging" || name == "hangingChars" ||
                       name == "firstLine" || name == "firstLineChars";
    if (!known || !read_signed(a.raw_value, v)) continue;
    accepted = true;
    if (name == "start" || name == "left") {
      indent.start = v;
    } else if (name == "startChars" || name == "leftChars" || name == "indentChars") {
      indent.start_chars = v;
    } else if (name == "end" || name == "right") {
      indent.end = v;
    } else if (name == "endChars" || name == "rightChars") {
      indent.end_chars = v;
    } else if (name == "hanging" || name == "hangingChars") {
      // The special indent is rebuilt only when its kind changes. For example, firstLine="200"
      // followed by hangingChars="100" gives Hanging with chars 100 and no value: the old value is
      // carried over, then cleared, because the attribute is a chars one.
      if (!indent.special || indent.special->kind == SpecialIndentKind::FirstLine) {
        SpecialIndent s;
        s.kind = SpecialIndentKind::Hanging;
        if (indent.special) {
          // Switching kind keeps the other member only in the rule's sense:
          // hanging clears chars, hangingChars clears value.
          s = SpecialIndent{SpecialIndentKind::Hanging, indent.special->value, indent.special->chars};
        }
        if (name == "hanging") s.chars.reset(); else s.value.reset();
        indent.special = s;
      }
      if (name == "hanging") indent.special->value = v; else indent.special->chars = v;
    } else {
      if (!indent.special || indent.special->kind == SpecialIndentKind::Hanging) {
        SpecialIndent s;
        s.kind = SpecialIndentKind::FirstLine;
        if (indent.special) s = SpecialIndent{SpecialIndentKind::FirstLine, indent.special->value, indent.special->chars};
        if (name == "firstLine") s.chars.reset(); else s.value.reset();
        indent.special = s;
      }
      if (name == "firstLine") indent.special->value = v; else indent.special->chars = v;
    }
  }
  if (!accepted) return std::nullopt;
  return indent;
}

namespace {

// The paragraph styles, built from the tag events of a styles part in
// document order.
class StyleSheetReader {
 public:
  // An empty-element tag goes through both the open path and the close path. So an empty w:pPr or
  // w:numPr, or the end tag of either, clears its flag.
  void on_event(const PullEvent& ev) {
    const std::string_view name = ev.name;
    if (ev.kind == PullEventKind::StartTag || ev.kind == PullEventKind::EmptyTag) {
      on_open(ev, ev.kind == PullEventKind::EmptyTag);
    }
    if (ev.kind == PullEventKind::EndTag || ev.kind == PullEventKind::EmptyTag) {
      if (name == "w:style") {
        if (open_) {
          // A style is committed when its w:style closes, and a later style with the same id
          // replaces it.
          sheet_[open_->id] = std::move(open_->style);
          open_.reset();
        }
      } else if (name == "w:pPr") {
        in_ppr_ = false;
      } else if (name == "w:numPr") {
        in_numpr_ = false;
      }
    }
  }

  // On a fault, the result carries only the prefixed error and no styles.
  StylesPartResult finish(std::optional<std::string> fault) {
    StylesPartResult result;
    if (fault) {
      result.error = std::string(kStylesPartErrorPrefix) + *fault;
      return result;
    }
    result.sheet = std::move(sheet_);
    return result;
  }

 private:
  void on_open(const PullEvent& ev, bool empty) {
    const std::string_view name = ev.name;
    if (name == "w:style") {
      const PullAttribute* type = find_attribute(ev, "w:type");
      const PullAttribute* id = find_attribute(ev, "w:styleId");
      // Only styles with both a w:styleId and w:type exactly "paragraph" are recorded. The names
      // are matched with their "w:" prefix, as written.
      if (id != nullptr && type != nullptr && type->raw_value == "paragraph") {
        if (empty) {
          sheet_[attribute_text(*id)] = ParagraphStyle{};
        } else {
          open_ = Open{attribute_text(*id), {}};
        }
      }
    } else if (name == "w:basedOn") {
      if (open_) open_->style.based_on = optional_text(ev, "w:val");
    } else if (name == "w:pPr") {
      if (!empty) {
        // The flag is set only inside an open paragraph style, so a w:pPr elsewhere, such as in
        // w:docDefaults, is ignored.
        if (open_) in_ppr_ = true;
      } else {
        in_ppr_ = false;
      }
    } else if (name == "w:numPr") {
      if (!empty) {
        if (in_ppr_) in_numpr_ = true;
      } else {
        in_numpr_ = false;
      }
    } else if (name == "w:ind") {
      if (in_ppr_ && open_) {
        if (auto indent = read_indent_attributes(ev)) open_->style.indent = *indent;
      }
    } else if (name == "w:numId") {
      if (in_numpr_ && open_) open_->style.num_id = optional_text(ev, "w:val");
    } else if (name == "w:ilvl") {
      if (in_numpr_ && open_) {
        if (const PullAttribute* val = find_attribute(ev, "w:val")) {
          uint32_t level = 0;
          // A w:val that is not a valid unsigned number clears any ilvl read earlier for this
          // style. An ilvl without w:val leaves it unchanged.
          if (read_unsigned(val->raw_value, level)) {
            open_->style.ilvl = level;
          } else {
            open_->style.ilvl.reset();
          }
        }
      }
    }
  }

  struct Open {
    std::string id;
    ParagraphStyle style;
  };
  StyleSheet sheet_;
  std::optional<Open> open_;
  bool in_ppr_ = false;
  bool in_numpr_ = false;
};

// The local names of every element StyleSheetReader looks at; the others
// need not be read from a tree.
bool is_style_sheet_element(std::string_view local) {
  return local == "style" || local == "basedOn" || local == "pPr" || local == "numPr" || local == "ind" ||
         local == "numId" || local == "ilvl";
}

}  // namespace

StylesPartResult parse_styles_part(std::string_view xml) {
  StyleSheetReader reader;
  // Any reader fault is passed to finish(), which then returns the error instead of the sheet.
  return reader.finish(for_each_pull_event(xml, [&](const PullEvent& ev) { reader.on_event(ev); }));
}

StylesPartResult styles_part_from_tree(const XmlDoc& doc, std::string_view xml) {
  StyleSheetReader reader;
  // Only elements whose local name the reader handles become events.
  return reader.finish(
      for_each_tree_tag_event(doc, xml, is_style_sheet_element, [&](const PullEvent& ev) { reader.on_event(ev); }));
}

// Walks from the style through its bases until a style is missing, has no basedOn, or repeats. If
// A is based on B and B on A, the walk visits A and B and stops. The chain is then merged from the
// farthest base inward, so the named style's own indent is applied last. Styles without an indent
// are skipped, and no style with an indent gives no result.
std::optional<ParagraphIndent> resolve_style_indent(const StyleSheet& sheet, std::string_view style_id) {
  std::unordered_set<std::string> visited;
  std::vector<const ParagraphStyle*> chain;
  std::string current(style_id);
  for (;;) {
    if (!visited.insert(current).second) break;
    auto it = sheet.find(current);
    if (it == sheet.end()) break;
    chain.push_back(&it->second);
    if (!it->second.based_on) break;
    current = *it->second.based_on;
  }
  std::optional<ParagraphIndent> result;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const auto& indent = (*it)->indent;
    if (!indent) continue;
    if (!result) {
      result = *indent;
    } else {
      merge_indent(*result, *indent);
    }
  }
  return result;
}

// The nearest numId and the nearest ilvl are taken separately along the basedOn chain. A nearest
// numId of "0" means no numbering, even when a base names a list. When no style gives an ilvl, the
// level is 0.
std::optional<StyleNumbering> resolve_style_numbering(const StyleSheet& sheet, std::string_view style_id) {
  std::unordered_set<std::string> visited;
  std::optional<std::string> found_num;
  std::optional<uint32_t> found_lvl;
  std::string current(style_id);
  for (;;) {
    if (!visited.insert(current).second) break;
    auto it = sheet.find(current);
    if (it == sheet.end()) break;
    const ParagraphStyle& style = it->second;
    if (!found_num && style.num_id) {
      if (*style.num_id == "0") return std::nullopt;
      found_num = style.num_id;
    }
    if (!found_lvl && style.ilvl) found_lvl = style.ilvl;
    if (found_num && found_lvl) break;
    if (!style.based_on) break;
    current = *style.based_on;
  }
  if (!found_num) return std::nullopt;
  return StyleNumbering{*found_num, found_lvl.value_or(0)};
}

}  // namespace ooxml_parser
