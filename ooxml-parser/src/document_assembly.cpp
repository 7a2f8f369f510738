// Document assembly: the parts are read, the body scanned, the tables and
// then the blocks walked, the document passes run, the paragraphs placed
// and the notes appended.
#include "document_assembly.h"

#include "body_walk.h"
#include "numbering_detection.h"
#include "parse_budget.h"
#include "styles_part_tree.h"

namespace ooxml_parser {

namespace {

WalkedParagraph row_end_record(const Tree& t, NodeId row, const TableCellMap& cells, DirectionCache& directions) {
  WalkedParagraph w;
  w.source = row;
  w.paragraph.text = "\r\x07";
  w.paragraph.para_id = read_para_id(t, row);
  w.paragraph.with_in_table = t.has_w_ancestor(row, "tc");
  w.paragraph.text_direction = cell_text_direction(t, row, directions);
  w.text_length = 2;
  w.cell_mark_count = 1;
  apply_cell_path(cells, row, w);
  return w;
}

// The parts styled runs need, read before the document part and in this
// order (theme, then styles), which decides the failure reported when
// several are broken. The styles part is parsed once, as a tree: the run
// formatting and the paragraph style sheet are both taken from it.
struct RunStyleParts {
  RunStyleContext context;
  std::optional<StylesPartResult> style_sheet;
};

std::string read_run_style_parts(const AssemblyInput& in, RunStyleParts& out) {
  ThemeFonts theme_fonts;
  if (in.theme) {
    auto parsed = read_part_xml(*in.theme);
    if (!parsed.ok()) return parsed.error();
    theme_fonts = read_theme_fonts(&parsed.value());
  }
  if (!in.styles) {
    out.context = build_run_style_context(nullptr, theme_fonts);
    return {};
  }
  auto parsed = read_part_xml(*in.styles);
  if (!parsed.ok()) return parsed.error();
  out.context = build_run_style_context(&parsed.value(), theme_fonts);
  out.style_sheet = styles_part_from_tree(parsed.value(), *in.styles);
  return {};
}

// The supporting parts, read after the document part and in this order,
// which decides the failure reported when several are broken. Without
// styled runs the styles part is read here by the lenient reader alone.
struct SupportingParts {
  std::optional<NumberingDefinitions> numbering;
  std::optional<StyleSheet> styles;
  std::optional<RelationshipMap> rels;
};

std::string read_supporting_parts(const AssemblyInput& in, std::optional<StylesPartResult> style_sheet,
                                  SupportingParts& out) {
  if (in.numbering) {
    auto n = parse_numbering_part(*in.numbering);
    if (!n.ok()) return std::move(n.error);
    out.numbering = std::move(n.definitions);
  }
  if (in.styles) {
    StylesPartResult s = style_sheet ? std::move(*style_sheet) : parse_styles_part(*in.styles);
    if (!s.ok()) return std::move(s.error);
    out.styles = std::move(s.sheet);
  }
  if (in.relationships) {
    auto r = read_part_xml(*in.relationships);
    if (!r.ok()) return r.error();
    const Tree rt(r.value());
    out.rels.emplace();
    for (NodeId n = 0; n < rt.doc.size(); ++n) {
      if (!rt.doc.is_element(n, rt.rel, "Relationship")) continue;
      auto id = rt.doc.attribute(n, kovo::xml::kNoNamespace, "Id");
      auto target = rt.doc.attribute(n, kovo::xml::kNoNamespace, "Target");
      if (id && target) (*out.rels)[std::string(*id)] = std::string(*target);
    }
  }
  return {};
}

// w:body of w:document, or the root for a bare fragment without one.
NodeId find_body(const Tree& t) {
  const NodeId root = t.doc.root();
  const NodeId document = t.is_w(root, "document") ? root : t.doc.find_descendant(root, t.w, "document");
  if (document == kNoNode) return root;
  const NodeId b = t.first_w_child(document, "body");
  return b != kNoNode ? b : root;
}

// One pass over the body before any paragraph is walked: the blocks in
// document order, the section properties, the paragraphs inside alternate
// content (walked by their fallback instead) and the comment mark order.
struct BodyScan {
  CommentMarks marks;
  std::vector<NodeId> blocks;
  std::vector<NodeId> sections;
  NodeSet alternate_content;
};

void scan_body(const Tree& t, NodeId body, BodyScan& scan) {
  const bool include_comments = scan.marks.include_comments;
  const NodeId body_end = t.doc.subtree_end(body);
  for (NodeId n = body; n < body_end; ++n) {
    if (!t.doc.is_element(n)) continue;
    if (t.doc.ns(n) == t.mc && t.doc.local_name(n) == "AlternateContent") {
      const NodeId end = t.doc.subtree_end(n);
      for (NodeId d = n + 1; d < end; ++d) {
        if (t.is_w(d, "p")) scan.alternate_content.insert(d);
      }
      continue;
    }
    if (t.doc.ns(n) != t.w) continue;
    const std::string_view name = t.doc.local_name(n);
    if (name == "p" || name == "tr") {
      scan.blocks.push_back(n);
    } else if (name == "sectPr") {
      scan.sections.push_back(n);
    } else if (include_comments && (name == "commentRangeStart" || name == "commentReference")) {
      if (auto id = read_comment_id(t, n)) {
        const uint32_t number = scan.marks.mark_counter++;
        auto& order = name == "commentRangeStart" ? scan.marks.range_start_order : scan.marks.reference_order;
        order.emplace(*id, number);
      }
    }
  }
}

// The paragraphs of the body, walked block by block: a paragraph that only
// begins a field is folded into the next one, a table row is walked cell
// paragraph by cell paragraph and closed by its row-end mark.
class BlockWalk {
 public:
  BlockWalk(const Tree& t, const AssemblyInput& in, const RunStyleContext* run_style, BodyScan& scan, NodeId body,
            const TableCellMap& cells, const RelationshipMap* rels)
      : t_(t),
        run_style_(run_style),
        scan_(scan),
        cells_(cells),
        revisions_{},
        shared_{t, processed_, scan.sections, fields_, scan.marks, revisions_, body, rels} {
    revisions_.enabled = in.include_revisions;
    records_.reserve(scan.blocks.size());
  }

  // False when the model grew past its budget and the walk stopped early.
  bool run() {
    const std::vector<NodeId>& blocks = scan_.blocks;
    const size_t block_count = blocks.size();
    for (size_t k = 0; k < block_count; ++k) {
      if (over_budget_) break;
      const NodeId block = blocks[k];
      if (t_.is_w(block, "p")) {
        if (scan_.alternate_content.count(block) || processed_.count(block)) continue;
        handle_paragraph(block, is_title_page_break(block, k + 1 < block_count));
        continue;
      }
      if (processed_.count(block)) continue;
      walk_row(block);
    }
    return !over_budget_;
  }

  std::vector<WalkedParagraph>& records() { return records_; }
  std::vector<ConsumedParagraph>& consumed() { return consumed_; }
  RevisionCollector& revisions() { return revisions_; }

 private:
  // A run-less paragraph whose section has its own title page breaks the
  // section, unless it is the body's last block.
  bool is_title_page_break(NodeId block, bool has_next_block) const {
    for (NodeId c = t_.doc.first_child(block); c != kNoNode; c = t_.doc.next_sibling(c)) {
      if (t_.is_w(c, "r")) return false;
    }
    const NodeId sect = t_.first_w_child(t_.first_w_child(block, "pPr"), "sectPr");
    return sect != kNoNode && t_.first_w_child(sect, "titlePg") != kNoNode && has_next_block;
  }

  void walk_row(NodeId row) {
    const NodeId end = t_.doc.subtree_end(row);
    for (NodeId d = row + 1; d < end; ++d) {
      if (!t_.is_w(d, "p") || scan_.alternate_content.count(d) || processed_.count(d)) continue;
      handle_paragraph(d, false);
      processed_.insert(d);
    }
    records_.push_back(row_end_record(t_, row, cells_, shared_.directions));
    processed_.insert(row);
  }

  void handle_paragraph(NodeId p, bool section_break) {
    if (is_field_begin_only(t_, p)) {
      fold_field_begin_paragraph(p);
      return;
    }
    if (pending_id_) {
      fields_.para_id_differs = read_para_id(t_, p) != *pending_id_;
      fields_.markup_not_indented = !indented_markup_test(t_, fields_, shared_.body);
    } else {
      fields_.para_id_differs = false;
      fields_.markup_not_indented = false;
    }
    std::vector<WalkedParagraph> walked = walk_paragraph(shared_, p, section_break);
    if (pending_id_ && !walked.empty()) walked.front().paragraph.para_id = *pending_id_;
    if (run_style_ != nullptr && !walked.empty()) add_styled_runs(p, walked.back().paragraph);
    for (WalkedParagraph& w : walked) {
      apply_cell_path(cells_, p, w);
      model_bytes_ += paragraph_model_bytes(w);
      records_.push_back(std::move(w));
    }
    // Checked as the paragraphs are walked, so that a document whose texts
    // multiply (a field or run repeated into every paragraph) stops early.
    over_budget_ = over_budget_ || model_bytes_ > kMaxModelBytes;
    pending_id_.reset();
  }

  void fold_field_begin_paragraph(NodeId p) {
    pending_id_ = read_para_id(t_, p);
    fold_field_begins(t_, p, fields_);
    if (run_style_ != nullptr) {
      const uint32_t index = records_.size() >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(records_.size());
      consumed_.push_back(build_consumed_paragraph(t_, p, index, *run_style_));
    }
    processed_.insert(p);
  }

  void add_styled_runs(NodeId p, Paragraph& own) {
    own.runs = collect_styled_runs(t_, p, *run_style_);
    DeletedRunsResult d = collect_deleted_runs(t_, p, *run_style_);
    own.deleted_runs = std::move(d.deleted_runs);
    own.has_paragraph_shading = d.has_paragraph_shading;
    own.has_paragraph_property_change = d.has_paragraph_property_change;
  }

  const Tree& t_;
  const RunStyleContext* run_style_;  // null: no styled runs
  BodyScan& scan_;
  const TableCellMap& cells_;
  NodeSet processed_;
  FieldState fields_;
  RevisionCollector revisions_;
  WalkShared shared_;
  std::vector<WalkedParagraph> records_;
  std::vector<ConsumedParagraph> consumed_;
  std::optional<std::optional<int32_t>> pending_id_;
  std::uint64_t model_bytes_ = 0;
  bool over_budget_ = false;
};

std::string model_budget_error() {
  return parse_budget_error("more than " + std::to_string(kMaxModelBytes >> 20) + " MiB of paragraph text and lists");
}

// The text a deleted paragraph mark carries over belongs to the paragraph
// that the deletion joins it to.
void join_revision_applied_texts(std::vector<WalkedParagraph>& records) {
  for (size_t i = 1; i < records.size(); ++i) records[i].continues_previous = records[i - 1].mark_deleted;
  WalkedParagraph* target = nullptr;
  for (WalkedParagraph& w : records) {
    Paragraph& p = w.paragraph;
    if (!w.continues_previous && (!p.revision_applied_text.empty() || p.deleted_texts.empty())) {
      target = &w;
      continue;
    }
    std::string given = std::move(p.revision_applied_text);
    p.revision_applied_text.clear();
    if (target != nullptr && !given.empty()) target->paragraph.revision_applied_text += given;
  }
}

// Numbering texts are added by the document passes, so the budget is
// checked again over the whole model after them.
std::string run_document_passes(std::vector<WalkedParagraph>& records, const SupportingParts& parts) {
  join_revision_applied_texts(records);
  const NumberingDefinitions* numbering = parts.numbering ? &*parts.numbering : nullptr;
  const StyleSheet* styles = parts.styles ? &*parts.styles : nullptr;
  number_paragraphs(records, numbering, styles);
  const PatternTable& patterns = numbering_pattern_table();
  if (!patterns.error.empty()) return patterns.error;
  assign_paragraph_numbering(patterns, records);
  resolve_indentation(records, numbering, styles);
  mark_implicit_first_paragraphs(records);
  std::uint64_t model_bytes = 0;
  for (const WalkedParagraph& w : records) model_bytes += paragraph_model_bytes(w);
  if (model_bytes > kMaxModelBytes) return model_budget_error();
  return {};
}

// Offsets run on across paragraphs; the table-of-contents ranges of
// neighbouring paragraphs that touch are joined into one.
void place_paragraphs(std::vector<WalkedParagraph>& records, OoxmlDocument& doc) {
  uint32_t running = 0;
  ScopeTracker scopes;
  for (WalkedParagraph& w : records) {
    w.paragraph.numbering_scope = scopes.next(w);
    w.paragraph.start = running;
    running += w.text_length + w.hidden_length + w.absorbed_marks - w.fill_length - w.cell_mark_count;
    w.paragraph.end = running;
    for (const TextRange& r : w.paragraph_toc_ranges) {
      const uint32_t a = w.paragraph.start + r.start, b = w.paragraph.start + r.end;
      if (!doc.toc_ranges.empty() && doc.toc_ranges.back().end == a) {
        doc.toc_ranges.back().end = b;
      } else {
        doc.toc_ranges.push_back({a, b});
      }
    }
  }
  doc.paragraphs.reserve(records.size());
  for (WalkedParagraph& w : records) doc.paragraphs.push_back(std::move(w.paragraph));
}

// The body's paragraphs, from the document part and its supporting parts;
// run_style is null without styled runs.
AssemblyResult build_body_model(const AssemblyInput& in, RunStyleParts* run_style) {
  AssemblyResult result;
  auto parsed = read_part_xml(in.document);
  if (!parsed.ok()) {
    result.error = parsed.error();
    return result;
  }
  SupportingParts parts;
  std::optional<StylesPartResult> style_sheet;
  if (run_style) style_sheet = std::move(run_style->style_sheet);
  if (std::string failed = read_supporting_parts(in, std::move(style_sheet), parts); !failed.empty()) {
    result.error = std::move(failed);
    return result;
  }

  const Tree t(parsed.value());
  const NodeId body = find_body(t);
  BodyScan scan;
  scan.marks.include_comments = in.include_comments;
  scan_body(t, body, scan);
  if (std::string over = check_block_budget(t, scan.blocks); !over.empty()) {
    result.error = std::move(over);
    return result;
  }

  TableCellMap cells;
  collect_top_level_tables(t, body, cells);
  const RunStyleContext* run_style_context = run_style ? &run_style->context : nullptr;
  BlockWalk walk(t, in, run_style_context, scan, body, cells, parts.rels ? &*parts.rels : nullptr);
  if (!walk.run()) {
    result.error = model_budget_error();
    return result;
  }
  std::vector<WalkedParagraph>& records = walk.records();
  if (std::string failed = run_document_passes(records, parts); !failed.empty()) {
    result.error = std::move(failed);
    return result;
  }

  OoxmlDocument doc;
  place_paragraphs(records, doc);
  doc.indent_groups = build_indent_groups(doc.paragraphs);
  if (!walk.consumed().empty()) doc.consumed_paragraphs = std::move(walk.consumed());
  if (in.include_comments) doc.comments = build_comment_list(in.comments, in.comments_extended, scan.marks);
  RevisionCollector& revisions = walk.revisions();
  if (revisions.enabled) {
    flush_pending_revision(revisions);
    if (!revisions.revisions.empty()) doc.revisions = std::move(revisions.revisions);
  }
  result.document = std::move(doc);
  return result;
}

}  // namespace

// The notes are read once the body's tree is gone, so that the two trees
// are never held at once.
AssemblyResult build_document_model(const AssemblyInput& in) {
  if (!in.styled_runs) return build_body_model(in, nullptr);
  RunStyleParts run_style;
  if (std::string failed = read_run_style_parts(in, run_style); !failed.empty()) {
    AssemblyResult result;
    result.error = std::move(failed);
    return result;
  }
  AssemblyResult result = build_body_model(in, &run_style);
  if (!result.document) return result;
  for (const auto& [part, note_name] : {std::pair{in.footnotes, "footnote"}, std::pair{in.endnotes, "endnote"}}) {
    if (std::string failed = append_note_paragraphs(*result.document, part, note_name, run_style.context);
        !failed.empty()) {
      result.document.reset();
      result.error = std::move(failed);
      return result;
    }
  }
  return result;
}

}  // namespace ooxml_parser
