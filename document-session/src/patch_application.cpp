/*
 * Validates patch fragments and applies Replace, InsertAfter and Delete patches by splicing text,
 * locating each one with locate_paragraph in the text left by the patches before it. The PatchStep
 * visitor borrows the current text and returns a fresh string, so a failure part way through
 * leaves the caller's input untouched.
 */
#include <string>
#include <string_view>

#include "document_session/patch.h"
#include "kovo_unicode/utf.h"

namespace document_session {

std::optional<std::string> check_patch_fragment(std::string_view fragment) {
  const std::string_view trimmed = kovo::unicode::trim_white_space(fragment);
  // The fifth byte must end the element name, so a fragment that starts with <w:pPr> or
  // <w:proofErr> is refused here.
  const bool opens_paragraph =
      trimmed.size() >= 5 && trimmed.starts_with("<w:p") &&
      (trimmed[4] == '\t' || trimmed[4] == '\n' || trimmed[4] == '\r' || trimmed[4] == ' ' || trimmed[4] == '/' ||
       trimmed[4] == '>');
  if (!opens_paragraph) return "patch fragment must be a single <w:p> element";

  TagScanner scanner{trimmed};
  std::size_t depth = 0;
  std::size_t top_level = 0;
  std::size_t last_end = 0;
  bool any_tag = false;
  // Example: for "<w:p><w:p/></w:p>" the inner empty tag sits at depth 1 and counts as nested. The
  // outer end tag at depth 1 makes top_level 1 and sets last_end to the fragment's size.
  while (auto tag = next_xml_tag(scanner)) {
    any_tag = true;
    switch (tag->kind) {
      case XmlTagKind::ParagraphOpen:
        ++depth;
        break;
      case XmlTagKind::ParagraphClose:
        if (depth == 0) return "unbalanced </w:p> in patch fragment";
        if (depth == 1) {
          ++top_level;
          last_end = tag->end;
        }
        --depth;
        break;
      case XmlTagKind::ParagraphEmpty:
        if (depth == 0) {
          ++top_level;
          last_end = tag->end;
        }
        break;
      case XmlTagKind::Other:
        break;
    }
  }
  // The fragment is known to start with "<w:p", so no tag at all means the scanner could not
  // finish that first tag, for example because its ">" is missing.
  if (!any_tag) return "patch fragment must contain exactly one <w:p> element";
  if (depth != 0) return "unclosed <w:p> in patch fragment";
  if (top_level != 1) return "patch fragment must contain exactly one <w:p> element";
  // Anything after the closing tag is refused: "<w:p/>x" gives last_end 6 against a size of 7.
  if (last_end != trimmed.size()) return "patch fragment must end at the closing </w:p>";
  return std::nullopt;
}

namespace {

// Returns a new string with [start, end) replaced by insert. start == end only inserts, and an
// empty insert only deletes.
std::string splice(std::string_view text, std::size_t start, std::size_t end, std::string_view insert) {
  std::string out;
  out.reserve(text.size() - (end - start) + insert.size());
  out.append(text.substr(0, start));
  out.append(insert);
  out.append(text.substr(end));
  return out;
}

struct PatchStep {
  std::string_view text;

  Outcome<std::string> operator()(const Replace& patch) const {
    // The fragment is checked before the paragraph is looked up, so a bad fragment reports its own
    // failure even when the id is also missing.
    if (auto bad = check_patch_fragment(patch.xml)) return kovo::Err<std::string>{std::move(*bad)};
    auto range = locate_paragraph(text, patch.para_id);
    if (!range.ok()) return range.take_error();
    return splice(text, range.value().start, range.value().end, patch.xml);
  }

  Outcome<std::string> operator()(const InsertAfter& patch) const {
    if (auto bad = check_patch_fragment(patch.xml)) return kovo::Err<std::string>{std::move(*bad)};
    std::size_t at = 0;
    if (patch.anchor_para_id) {
      auto range = locate_paragraph(text, *patch.anchor_para_id);
      if (!range.ok()) return range.take_error();
      // The fragment goes just past the anchor's end tag or empty-element tag, which can lie
      // beyond the body end.
      at = range.value().end;
    } else {
      const std::optional<std::size_t> body = find_body_start(text);
      if (!body) return kovo::Err<std::string>{"w:body not found"};
      // Without an anchor the fragment lands right after the body's start tag, ahead of every
      // existing paragraph.
      at = *body;
    }
    return splice(text, at, at, patch.xml);
  }

  Outcome<std::string> operator()(const Delete& patch) const {
    auto range = locate_paragraph(text, patch.para_id);
    if (!range.ok()) return range.take_error();
    return splice(text, range.value().start, range.value().end, {});
  }
};

}  // namespace

Outcome<std::string> apply_patches(std::string_view text, const std::vector<SessionPatch>& patches) {
  std::string current(text);
  for (const SessionPatch& patch : patches) {
    // PatchStep views current. Its result is a separate string that is moved into current only
    // after the step returns, so the view never points into a string being changed.
    Outcome<std::string> next = std::visit(PatchStep{current}, patch);
    if (!next.ok()) return next;
    current = std::move(next.value());
  }
  return current;
}

}  // namespace document_session
