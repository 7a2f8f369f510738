// Footnote and endnote paragraphs: only the notes a reader sees (no
// separator or continuation notes), each paragraph with its styled runs and
// a numbering scope of its own note.
#include <cstdint>

#include "build_state.h"
#include "document_assembly.h"
#include "kovo_unicode/utf.h"

namespace ooxml_parser {

// Appends one Paragraph to doc.paragraphs for each w:p inside each kept note of the part. It
// returns an empty string both on success and when there is no part, and returns the read error
// text when the part fails to parse.
std::string append_note_paragraphs(OoxmlDocument& doc, std::optional<std::string_view> part,
                                   std::string_view note_name, const RunStyleContext& ctx) {
  if (!part) return {};
  auto parsed = read_part_xml(*part);
  if (!parsed.ok()) return parsed.error();
  const Tree t(parsed.value());
  // note_number counts only the notes that are kept, so the first visible note gets scope index 1
  // even when separator notes come before it. offset counts UTF-16 units across every paragraph of
  // this part and restarts at 0 on each call.
  uint32_t note_number = 0;
  uint32_t offset = 0;
  for (NodeId note = t.doc.first_child(t.doc.root()); note != kNoNode; note = t.doc.next_sibling(note)) {
    if (!t.doc.is_element(note)) continue;
    // Any note whose w:type is present and not blank is skipped before note_number advances, so
    // skipped notes leave no gap in the numbering.
    if (auto type = t.w_attr(note, "type"); type && !kovo::unicode::is_blank(*type)) continue;
    ++note_number;
    const NodeId end = t.doc.subtree_end(note);
    // Every node id in the note's subtree is visited, so paragraphs nested inside table cells are
    // collected too; with_in_table marks them.
    for (NodeId p = note + 1; p < end; ++p) {
      if (!t.is_w(p, "p")) continue;
      Paragraph para;
      para.runs = collect_styled_runs(t, p, ctx);
      std::string joined;
      for (const Run& r : *para.runs) joined += r.text;
      // The "\r" terminator is counted in length, so "ab" gives "ab\r", length 3, and the next
      // paragraph starts at 3. revision_applied_text keeps the text without the terminator.
      para.text = joined + "\r";
      para.revision_applied_text = std::move(joined);
      const uint32_t length = utf16_length32(para.text);
      DeletedRunsResult d = collect_deleted_runs(t, p, ctx);
      para.deleted_runs = std::move(d.deleted_runs);
      para.has_paragraph_shading = d.has_paragraph_shading;
      para.has_paragraph_property_change = d.has_paragraph_property_change;
      para.para_id = read_para_id(t, p);
      para.with_in_table = t.has_w_ancestor(p, "tc");
      para.numbering_scope.id = std::string(note_name) + "-" + std::to_string(note_number);
      para.numbering_scope.kind = std::string(note_name);
      para.numbering_scope.index = note_number;
      para.start = offset;
      para.end = offset + length;
      offset = para.end;
      doc.paragraphs.push_back(std::move(para));
    }
  }
  return {};
}

}  // namespace ooxml_parser
