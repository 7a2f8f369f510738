// Document assembly: parts → body scan → table pass → block loop → passes.
#include "document_assembly.h"

#include "body_walk.h"
#include "numbering_detection.h"
#include "parse_budget.h"

namespace ooxml_parser {

kovo::xml::ParseResult read_part_xml(std::string_view text) {
  kovo::xml::ParseLimits limits;
  return XmlDoc::parse(text, limits);
}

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

}  // namespace

AssemblyResult build_document_model(const AssemblyInput& in) {
  AssemblyResult result;

  // Phase 1: parts, in the order that decides which failure is reported.
  auto parsed = read_part_xml(in.document);
  if (!parsed.ok()) {
    result.error = parsed.error();
    return result;
  }
  std::optional<style_proofreading::NumberingDefinitions> numbering;
  if (in.numbering) {
    auto n = style_proofreading::parse_numbering_part(*in.numbering);
    if (!n.ok()) {
      result.error = std::move(n.error);
      return result;
    }
    numbering = std::move(n.definitions);
  }
  std::optional<style_proofreading::StyleSheet> styles;
  if (in.styles) {
    auto s = style_proofreading::parse_styles_part(*in.styles);
    if (!s.ok()) {
      result.error = std::move(s.error);
      return result;
    }
    styles = std::move(s.sheet);
  }
  std::optional<RelationshipMap> rels;
  if (in.relationships) {
    auto r = read_part_xml(*in.relationships);
    if (!r.ok()) {
      result.error = r.error();
      return result;
    }
    const Tree rt(r.value());
    rels.emplace();
    for (NodeId n = 0; n < rt.doc.size(); ++n) {
      if (!rt.doc.is_element(n, rt.rel, "Relationship")) continue;
      auto id = rt.doc.attribute(n, kovo::xml::kNoNamespace, "Id");
      auto target = rt.doc.attribute(n, kovo::xml::kNoNamespace, "Target");
      if (id && target) (*rels)[std::string(*id)] = std::string(*target);
    }
  }

  const Tree t(parsed.value());
  NodeId body = t.doc.root();
  {
    NodeId document = t.is_w(body, "document") ? body : t.doc.find_descendant(body, t.w, "document");
    if (document != kNoNode) {
      const NodeId b = t.first_w_child(document, "body");
      if (b != kNoNode) body = b;
    }
  }

  // Phase 2: pre-scan.
  CommentMarks marks;
  marks.include_comments = in.include_comments;
  std::vector<NodeId> blocks, sections;
  NodeSet alternate_content;
  const NodeId body_end = t.doc.subtree_end(body);
  for (NodeId n = body; n < body_end; ++n) {
    if (!t.doc.is_element(n)) continue;
    if (t.doc.ns(n) == t.mc && t.doc.local_name(n) == "AlternateContent") {
      const NodeId end = t.doc.subtree_end(n);
      for (NodeId d = n + 1; d < end; ++d) {
        if (t.is_w(d, "p")) alternate_content.insert(d);
      }
      continue;
    }
    if (t.doc.ns(n) != t.w) continue;
    const std::string_view name = t.doc.local_name(n);
    if (name == "p" || name == "tr") {
      blocks.push_back(n);
    } else if (name == "sectPr") {
      sections.push_back(n);
    } else if (in.include_comments && (name == "commentRangeStart" || name == "commentReference")) {
      if (auto id = read_comment_id(t, n)) {
        const uint32_t number = marks.mark_counter++;
        auto& order = name == "commentRangeStart" ? marks.range_start_order : marks.reference_order;
        order.emplace(*id, number);
      }
    }
  }

  if (std::string over = check_block_budget(t, blocks); !over.empty()) {
    result.error = std::move(over);
    return result;
  }

  // Phase 3: tables.
  TableCellMap cells;
  collect_top_level_tables(t, body, cells);

  // Phase 4: block loop.
  NodeSet processed;
  FieldState fields;
  RevisionCollector revisions;
  revisions.enabled = in.include_revisions;
  WalkShared shared{t, processed, sections, fields, marks, revisions, body, rels ? &*rels : nullptr};
  std::vector<WalkedParagraph> records;
  records.reserve(blocks.size());
  std::vector<ConsumedParagraph> consumed;
  std::optional<std::optional<int32_t>> pending_id;
  // Checked as the paragraphs are walked, so that a document whose texts
  // multiply (a field or run repeated into every paragraph) stops early.
  std::uint64_t model_bytes = 0;
  bool over_budget = false;

  auto handle_paragraph = [&](NodeId p, bool section_break) {
    if (is_field_begin_only(t, p)) {
      pending_id = read_para_id(t, p);
      fold_field_begins(t, p, fields);
      if (in.run_style != nullptr) {
        const uint32_t index = records.size() >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(records.size());
        consumed.push_back(build_consumed_paragraph(t, p, index, *in.run_style));
      }
      processed.insert(p);
      return;
    }
    if (pending_id) {
      fields.para_id_differs = read_para_id(t, p) != *pending_id;
      fields.markup_not_indented = !indented_markup_test(t, fields, body);
    } else {
      fields.para_id_differs = false;
      fields.markup_not_indented = false;
    }
    std::vector<WalkedParagraph> walked = walk_paragraph(shared, p, section_break);
    if (pending_id && !walked.empty()) walked.front().paragraph.para_id = *pending_id;
    if (in.run_style != nullptr && !walked.empty()) {
      WalkedParagraph& own = walked.back();
      own.paragraph.runs = collect_styled_runs(t, p, *in.run_style);
      DeletedRunsResult d = collect_deleted_runs(t, p, *in.run_style);
      own.paragraph.deleted_runs = std::move(d.deleted_runs);
      own.paragraph.has_paragraph_shading = d.has_paragraph_shading;
      own.paragraph.has_paragraph_property_change = d.has_paragraph_property_change;
    }
    for (WalkedParagraph& w : walked) {
      apply_cell_path(cells, p, w);
      model_bytes += paragraph_model_bytes(w);
      records.push_back(std::move(w));
    }
    over_budget = over_budget || model_bytes > kMaxModelBytes;
    pending_id.reset();
  };

  const size_t block_count = blocks.size();
  for (size_t k = 0; k < block_count; ++k) {
    if (over_budget) break;
    const NodeId block = blocks[k];
    if (t.is_w(block, "p")) {
      if (alternate_content.count(block) || processed.count(block)) continue;
      bool has_run_child = false;
      for (NodeId c = t.doc.first_child(block); c != kNoNode; c = t.doc.next_sibling(c)) {
        if (t.is_w(c, "r")) {
          has_run_child = true;
          break;
        }
      }
      const NodeId sect = t.first_w_child(t.first_w_child(block, "pPr"), "sectPr");
      const bool section_break =
          !has_run_child && sect != kNoNode && t.first_w_child(sect, "titlePg") != kNoNode && k + 1 < block_count;
      handle_paragraph(block, section_break);
      continue;
    }
    if (processed.count(block)) continue;
    const NodeId end = t.doc.subtree_end(block);
    for (NodeId d = block + 1; d < end; ++d) {
      if (!t.is_w(d, "p") || alternate_content.count(d) || processed.count(d)) continue;
      handle_paragraph(d, false);
      processed.insert(d);
    }
    records.push_back(row_end_record(t, block, cells, shared.directions));
    processed.insert(block);
  }

  const auto model_error = [] {
    return parse_budget_error("more than " + std::to_string(kMaxModelBytes >> 20) + " MiB of paragraph text and lists");
  };
  if (over_budget) {
    result.error = model_error();
    return result;
  }

  // Phase 5: document passes.
  for (size_t i = 1; i < records.size(); ++i) records[i].continues_previous = records[i - 1].mark_deleted;
  {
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
  number_paragraphs(records, numbering ? &*numbering : nullptr, styles ? &*styles : nullptr);
  const PatternTable& patterns = numbering_pattern_table();
  if (!patterns.error.empty()) {
    result.error = patterns.error;
    return result;
  }
  assign_paragraph_numbering(patterns, records);
  resolve_indentation(records, numbering ? &*numbering : nullptr, styles ? &*styles : nullptr);
  mark_implicit_first_paragraphs(records);
  // Numbering texts are added by the passes: count the whole model again.
  model_bytes = 0;
  for (const WalkedParagraph& w : records) model_bytes += paragraph_model_bytes(w);
  if (model_bytes > kMaxModelBytes) {
    result.error = model_error();
    return result;
  }

  OoxmlDocument doc;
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
  doc.indent_groups = build_indent_groups(doc.paragraphs);
  if (!consumed.empty()) doc.consumed_paragraphs = std::move(consumed);
  if (in.include_comments) doc.comments = build_comment_list(in.comments, in.comments_extended, marks);
  if (revisions.enabled) {
    flush_pending_revision(revisions);
    if (!revisions.revisions.empty()) doc.revisions = std::move(revisions.revisions);
  }
  result.document = std::move(doc);
  return result;
}

}  // namespace ooxml_parser
