/*
 * Enforces the parse limits and sizes a walked paragraph. check_block_budget returns an error
 * message when the blocks break a limit, and an empty string when they pass. paragraph_model_bytes
 * gives an estimate, not an exact count: the fixed struct sizes plus the byte length of every
 * string and the element size of every vector the paragraph holds.
 */
#include "parse_budget.h"

namespace ooxml_parser {

std::string parse_budget_error(std::string_view what) {
  return "document exceeds the parse budget: " + std::string(what);
}

std::string check_block_budget(const Tree& t, const std::vector<NodeId>& blocks) {
  if (blocks.size() > kMaxBlocks) {
    return parse_budget_error("more than " + std::to_string(kMaxBlocks) + " paragraphs and table rows");
  }
  // Each step up is bounded by the XML depth cap.
  std::uint64_t cells = 0;
  for (NodeId b : blocks) {
    for (NodeId n = t.doc.parent(b); n != kNoNode; n = t.doc.parent(n)) {
      if (t.is_w(n, "tc")) ++cells;
    }
    if (cells > kMaxCellPathEntries) {
      return parse_budget_error("more than " + std::to_string(kMaxCellPathEntries) + " nested table cells");
    }
  }
  return {};
}

namespace {

// An absent run list counts as 0. Otherwise each run counts its struct size plus the bytes of its
// text.
std::uint64_t runs_bytes(const std::optional<std::vector<Run>>& runs) {
  if (!runs) return 0;
  std::uint64_t n = runs->size() * sizeof(Run);
  for (const Run& r : *runs) n += r.text.size();
  return n;
}

}  // namespace

// Adds sizeof(Paragraph) to each string's byte length and each vector's count times its element
// size. The optional numbering detection adds only its two texts, and the TOC ranges come from the
// walked record, not the paragraph.
std::uint64_t paragraph_model_bytes(const WalkedParagraph& w) {
  const Paragraph& p = w.paragraph;
  std::uint64_t n = sizeof(Paragraph) + p.text.size() + p.revision_applied_text.size() + p.numbering_text.size() +
                    p.accepted_numbering_text.size() + p.hidden_ranges.size() * sizeof(TextRange) +
                    p.table_cell_path.size() * sizeof(TableCell) + p.images.size() * sizeof(ImageRef) +
                    w.paragraph_toc_ranges.size() * sizeof(TextRange);
  for (const DeletedText& d : p.deleted_texts) n += sizeof(DeletedText) + d.text.size();
  if (p.numbering_detection) n += p.numbering_detection->text.size() + p.numbering_detection->marker_text.size();
  return n + runs_bytes(p.runs) + runs_bytes(p.deleted_runs);
}

}  // namespace ooxml_parser
