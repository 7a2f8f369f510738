// The body walk of one paragraph: text, positions, hidden and deleted
// ranges, content controls, shapes, table rows met inside the paragraph.
#include <algorithm>

#include "kovo_unicode/utf.h"
#include "paragraph_walk.h"

namespace ooxml_parser {

// Grows the last range when it ends exactly where the new one starts; otherwise it adds a separate
// entry. For example, {0,5} then {5,9} becomes {0,9}, but {0,5} then {6,9} stays two ranges.
void push_or_extend_range(std::vector<TextRange>& list, uint32_t start, uint32_t end) {
  if (!list.empty() && list.back().end == start) {
    list.back().end = end;
  } else {
    list.push_back({start, end});
  }
}


// Must run before run(). It settles a pending revision, surveys the subtree, then copies the field
// state left by earlier paragraphs. This lets a field opened in an earlier paragraph continue
// here.
void ParagraphWalk::begin() {
  para_id_ = read_para_id(t_, p_);
  RevisionCollector& rc = s_.revisions;
  if (rc.enabled && rc.pending) {
    // A pending revision that named this paragraph as its successor continues into it. Any other
    // pending revision is flushed now, so it does not join an unrelated paragraph.
    if (rc.pending->next_paragraph == p_) {
      rc.pending->next_paragraph = kNoNode;
      rc.pending->continued = true;
    } else {
      flush_pending_revision(rc);
    }
  }
  survey();

  FieldState& fs = s_.fields;
  in_field_ = fs.in_field;
  field_kind_ = fs.field_kind;
  field_depth_ = fs.field_depth;
  toc_open_ = fs.toc_open;
  kind_stack_ = fs.kind_stack;
  open_beyond_ = fs.open_beyond_stack;
  instruction_ = fs.instruction;
  // Begins folded from earlier begin-only paragraphs move to this walk and are cleared in the
  // shared state, so only one paragraph places them.
  pending_begins_ = fs.pending_begins;
  fs.pending_begins = 0;
  markup_not_indented_ = fs.markup_not_indented;
  fs.markup_not_indented = false;
  // A table of contents still open from an earlier paragraph covers this one from offset 0.
  if (toc_open_) toc_start_ = 0;

  const NodeId ppr = t_.first_w_child(p_, "pPr");
  if (ppr != kNoNode) {
    read_paragraph_properties(t_, ppr, props_);
    const NodeId change = t_.first_w_child(ppr, "pPrChange");
    const NodeId old_ppr = t_.first_w_child(change, "pPr");
    // The old properties under pPrChange are read second, into the same record as the current
    // ones.
    if (old_ppr != kNoNode) read_paragraph_properties(t_, old_ppr, props_);
    const NodeId rpr = t_.first_w_child(ppr, "rPr");
    const NodeId old_rpr = t_.first_w_child(old_ppr, "rPr");
    // The paragraph mark counts as deleted when either the current or the old mark properties
    // carry a del.
    mark_deleted_ = (rpr != kNoNode && t_.first_w_child(rpr, "del") != kNoNode) ||
                    (old_rpr != kNoNode && t_.first_w_child(old_rpr, "del") != kNoNode);
  }

  // Without any del inside the paragraph, only a deleted row, table or cell around it sets the
  // context. element_rule does per-text deletion lookups only when this is set.
  deletion_context_ = has_del_;
  if (!deletion_context_) {
    const NodeId tr = t_.doc.find_ancestor(p_, t_.w, "tr");
    const NodeId tbl = t_.doc.find_ancestor(p_, t_.w, "tbl");
    const NodeId tc = t_.doc.find_ancestor(p_, t_.w, "tc");
    DeletionCache* cache = &s_.deletion_cache;
    deletion_context_ = (tr != kNoNode && properties_hold_deletion(t_, tr, "trPr", cache)) ||
                        (tbl != kNoNode && properties_hold_deletion(t_, tbl, "tblPr", cache)) ||
                        (tc != kNoNode && properties_hold_deletion(t_, tc, "tcPr", cache));
  }
}

// One forward pass over node ids from p_+1 to end_, in document order. It sets presence flags that
// let ancestors_of skip climbing, collects fldChar and instrText nodes in order, and sums text
// bytes for the buffer reserve.
void ParagraphWalk::survey() {
  uint64_t text_bytes = 0;
  std::vector<std::pair<NodeId, std::string_view>> fld_chars;
  for (NodeId n = p_ + 1; n < end_; ++n) {
    if (!t_.doc.is_element(n)) continue;
    const NsId ns = t_.doc.ns(n);
    if (ns == t_.mc) {
      if (t_.doc.local_name(n) == "AlternateContent") has_alt_ = true;
      continue;
    }
    if (ns != t_.w) continue;
    const std::string_view name = t_.doc.local_name(n);
    if (name == "t" || name == "delText") {
      text_bytes += t_.first_text(n).size();
    } else if (name == "del") {
      has_del_ = true;
    } else if (name == "sdt") {
      has_sdt_ = true;
    } else if (name == "pict") {
      has_pict_ = true;
    } else if (name == "ruby") {
      has_ruby_ = true;
    } else if (name == "instrText") {
      has_instr_ = true;
      // instrText is tagged with a value no fldChar type equals, so the backward passes can tell
      // the two apart.
      fld_chars.emplace_back(n, std::string_view("\x01instr"));
    } else if (name == "fldSimple") {
      has_fld_simple_ = true;
    } else if (name == "hyperlink") {
      has_hyperlink_ = true;
    } else if (name == "fldChar") {
      const std::string_view type = fld_char_type(t_, n);
      fld_chars.emplace_back(n, type);
      if (type == "begin" || type == "separate") has_begin_or_separate_ = true;
    } else if (name == "textDirection") {
      // Only the first textDirection met in the subtree is kept.
      if (!own_direction_) {
        if (auto v = t_.w_attr(n, "val")) own_direction_ = parse_text_direction(*v);
      }
    }
  }
  // Counts ends after each begin, going backward; a begin is "beyond" when fewer ends than begins
  // follow it. For document order begin A, begin B, end: B sees 1 end for 1 begin, so it is not
  // beyond. A sees 1 end for 2 begins, so it is.
  if (has_begin_or_separate_) {
    uint32_t ends = 0, begins = 0;
    for (auto it = fld_chars.rbegin(); it != fld_chars.rend(); ++it) {
      if (it->second == "end") {
        ++ends;
      } else if (it->second == "begin") {
        ++begins;
        begin_beyond_[it->first] = ends < begins;
      }
    }
  }
  // Whether the instruction after each begin (its instrTexts up to the next
  // separate) is a table of contents, in one backward pass. Classification
  // reads only the start of the text, so a bounded head of the concatenation
  // (raw, and with leading white space removed) is enough.
  constexpr size_t kHead = 32;
  std::string raw_head, trimmed_head;
  bool any_text = false;
  // Walking backward, a separate resets the heads, so only instruction text between a begin and
  // its separate reaches that begin. Each piece is prepended, so the heads hold the start of the
  // concatenation.
  for (auto it = fld_chars.rbegin(); it != fld_chars.rend(); ++it) {
    if (it->second == "separate") {
      raw_head.clear();
      trimmed_head.clear();
      any_text = false;
    } else if (it->second == "\x01instr") {
      const std::string_view text = t_.first_text(it->first);
      if (text.empty()) continue;
      any_text = true;
      const std::string_view trimmed = kovo::unicode::trim_leading_white_space(text);
      // A white-space-only piece leaves trimmed_head as it is, since it already starts at the
      // first non-white later piece. For example, pieces " " then " TOC" give "TOC".
      if (!trimmed.empty()) trimmed_head = std::string(trimmed.substr(0, kHead)) + raw_head;
      raw_head = std::string(text.substr(0, kHead)) + raw_head;
      if (raw_head.size() > kHead) raw_head.resize(kHead);
      if (trimmed_head.size() > kHead) trimmed_head.resize(kHead);
    } else if (it->second == "begin") {
      // A begin with no non-empty instruction text is never a table of contents.
      begin_is_toc_[it->first] = any_text && classify_field_instruction(trimmed_head) == FieldKind::Toc;
    }
  }
  // The reserve is capped at 1 << 30 bytes, so a large summed text size cannot request a huge
  // buffer. The extra 8 leaves room for the marks appended in finish.
  const size_t reserve = static_cast<size_t>(std::min<uint64_t>(text_bytes + 8, uint64_t{1} << 30));
  text_.reserve(reserve);
  applied_.reserve(reserve);
}

// Memoised per walk, so repeated ancestor climbs do not rescan the same content control.
bool ParagraphWalk::sdt_holds_paragraph(NodeId sdt) {
  auto it = sdt_cache_.find(sdt);
  if (it != sdt_cache_.end()) return it->second;
  const bool holds = t_.doc.find_descendant(sdt, t_.w, "p") != kNoNode;
  sdt_cache_.emplace(sdt, holds);
  return holds;
}

bool ParagraphWalk::pict_holds_shape(NodeId pict) {
  auto it = pict_cache_.find(pict);
  if (it != pict_cache_.end()) return it->second;
  const bool holds = t_.doc.find_descendant(pict, t_.v, "shape") != kNoNode;
  pict_cache_.emplace(pict, holds);
  return holds;
}

// Climbs every ancestor, including those above p_. It returns at once when the survey found none
// of the relevant elements, and each flag is set only if the survey saw that kind.
ParagraphWalk::Ancestors ParagraphWalk::ancestors_of(NodeId e) {
  Ancestors a;
  const bool any = has_hyperlink_ || has_alt_ || has_instr_ || has_pict_ || has_fld_simple_ || has_sdt_ || has_ruby_;
  if (!any) return a;
  for (NodeId n = t_.doc.parent(e); n != kNoNode; n = t_.doc.parent(n)) {
    const NsId ns = t_.doc.ns(n);
    if (ns == t_.mc) {
      if (has_alt_ && t_.doc.local_name(n) == "AlternateContent") a.alt = true;
      continue;
    }
    if (ns != t_.w) continue;
    const std::string_view name = t_.doc.local_name(n);
    if (name == "hyperlink") {
      // A hyperlink in turned_hyperlinks_ makes its whole subtree skipped by run.
      if (turned_hyperlinks_.count(n)) a.turned_hyperlink = true;
      else if (has_hyperlink_) a.unturned_hyperlink = true;
    } else if (name == "instrText") {
      a.instr = a.instr || has_instr_;
    } else if (name == "pict") {
      a.pict = a.pict || has_pict_;
    } else if (name == "fldSimple") {
      a.fld_simple = a.fld_simple || has_fld_simple_;
    } else if (name == "sdt") {
      if (has_sdt_ && !sdt_holds_paragraph(n)) a.inline_sdt = true;
    } else if (name == "ruby") {
      a.ruby = a.ruby || has_ruby_;
    }
  }
  return a;
}

// Returns the next row paragraph not yet processed and records it in awaiting_. Begin-only
// paragraphs are folded into the shared field state and marked processed instead.
NodeId ParagraphWalk::next_row_paragraph() {
  const NodeId row_end = t_.doc.subtree_end(row_);
  for (NodeId d = row_cursor_; d < row_end; ++d) {
    if (!t_.is_w(d, "p") || s_.processed.count(d)) continue;
    if (is_field_begin_only(t_, d)) {
      fold_field_begins(t_, d, s_.fields);
      s_.processed.insert(d);
      continue;
    }
    row_cursor_ = d + 1;
    awaiting_ = d;
    return d;
  }
  return kNoNode;
}

// Returns a nested paragraph that needs its own walk, or kNoNode when the subtree is done. After
// the nested records are accepted, the next call resumes at cursor_. When a row has no more
// paragraphs, a row-end record carrying this paragraph's id is emitted.
NodeId ParagraphWalk::run() {
  for (;;) {
    if (row_ != kNoNode) {
      const NodeId nested = next_row_paragraph();
      if (nested != kNoNode) return nested;
      // A pending revision is flushed so it does not span the row end.
      if (s_.revisions.enabled) flush_pending_revision(s_.revisions);
      WalkedParagraph row_end;
      row_end.source = row_;
      row_end.paragraph.para_id = para_id_;
      row_end.paragraph.with_in_table = t_.is_w(row_, "tc") || t_.has_w_ancestor(row_, "tc");
      row_end.paragraph.text_direction = cell_text_direction(t_, row_, s_.directions);
      results_.push_back(std::move(row_end));
      s_.processed.insert(row_);
      cursor_ = row_ + 1;
      row_ = kNoNode;
    }
    if (cursor_ >= end_) return kNoNode;
    const NodeId e = cursor_++;
    if (!t_.doc.is_element(e)) continue;
    const Ancestors anc = ancestors_of(e);
    if (anc.turned_hyperlink) continue;
    const NsId ns = t_.doc.ns(e);
    const std::string_view name = t_.doc.local_name(e);
    if (ns == t_.mc && name == "AlternateContent") {
      // Alternate content yields at most one image and takes one position. Its descendants are
      // then skipped through anc.alt.
      if (auto image = read_drawing_image(t_, e, s_.rels, position_)) images_.push_back(std::move(*image));
      skip_positions(1);
      continue;
    }
    if (anc.alt) continue;
    if (ns == t_.v) {
      shape_rule(e);
      continue;
    }
    // Instruction text, VML pictures and simple fields add nothing through their descendants here.
    // An unturned hyperlink's contents are walked only while inside a field.
    if (anc.instr || anc.pict || anc.fld_simple) continue;
    if (anc.unturned_hyperlink && !in_field_) continue;
    if (ns != t_.w) continue;
    if (name == "fldSimple") {
      fld_simple(e);
      continue;
    }
    if (name == "hyperlink") {
      // Inside a field, in a paragraph with a begin or separate, the hyperlink itself is passed
      // over. Its children are then walked as ordinary elements.
      if (!(has_begin_or_separate_ && in_field_)) hyperlink(e);
      continue;
    }
    if (name == "sdt") {
      content_control(e);
      continue;
    }
    if (anc.inline_sdt) continue;
    if (name == "ruby") {
      ruby(e);
      continue;
    }
    // A row met inside the paragraph: its paragraphs are handed out one by one at the top of the
    // loop.
    if (name == "tr") {
      row_ = e;
      row_cursor_ = e + 1;
      continue;
    }
    if (anc.ruby) continue;
    element_rule(e);
  }
}

void ParagraphWalk::element_rule(NodeId e) {
  const std::string_view name = t_.doc.local_name(e);
  if (name == "t") {
    const std::string_view piece = text_element_value(t_, e, t_.first_text(e));
    if (piece.empty()) return;
    // A text counts as deleted only in a deletion context, when it or its parent run is deleted.
    // delText below is always deleted.
    const bool deleted =
        deletion_context_ && (is_deleted_node(t_, e, &s_.deletion_cache) ||
                              is_deleted_node(t_, t_.doc.parent(e), &s_.deletion_cache));
    if (deleted) {
      deleted_text(e, piece);
    } else {
      visible(e, RevisionFilter::InsertionsOnly, piece);
    }
  } else if (name == "delText") {
    const std::string_view piece = t_.first_text(e);
    if (!piece.empty()) deleted_text(e, piece);
  } else if (name == "br") {
    const auto type = t_.w_attr(e, "type");
    // A column break and a page break each get their own mark; any other break type, or none, gets
    // the default mark.
    const char* mark = type && *type == "column" ? "\x0E" : type && *type == "page" ? "\x0C" : "\x0B";
    visible(e, RevisionFilter::Either, mark);
  } else if (name == "tab") {
    // A tab counts only inside a run.
    if (t_.has_w_ancestor(e, "r")) visible(e, RevisionFilter::Either, "\t");
  } else if (name == "noBreakHyphen") {
    visible(e, RevisionFilter::Either, "\x1E");
  } else if (name == "footnoteReference" || name == "endnoteReference") {
    visible(e, RevisionFilter::Either, "\x02");
  } else if (name == "commentReference") {
    // A comment reference takes one position but adds no text.
    skip_positions(1);
  } else if (name == "drawing") {
    if (auto image = read_drawing_image(t_, e, s_.rels, position_)) images_.push_back(std::move(*image));
    skip_positions(1);
  } else if (name == "fldChar") {
    fld_char(e);
  } else if (name == "instrText") {
    instr_text(e);
  } else if (name == "commentRangeStart" || name == "commentRangeEnd") {
    if (!s_.marks.include_comments) return;
    const auto id = read_comment_id(t_, e);
    if (!id) return;
    auto& map = name == "commentRangeStart" ? s_.marks.range_starts : s_.marks.range_ends;
    // Recorded only when comments are requested. emplace keeps the first mark seen for an id.
    map.emplace(*id, CommentMarkPosition{para_id_, position_});
  }
}

// A shapetype takes a position unless its pict also holds a shape, which then takes the position
// instead. A horizontal-rule rect adds one character and moves text_offset_ by its length.
void ParagraphWalk::shape_rule(NodeId e) {
  const std::string_view name = t_.doc.local_name(e);
  if (name == "shape" || name == "group") {
    skip_positions(1);
  } else if (name == "shapetype") {
    const NodeId pict = t_.doc.find_ancestor(e, t_.w, "pict");
    if (pict == kNoNode || !pict_holds_shape(pict)) skip_positions(1);
  } else if (name == "rect") {
    auto hr = t_.doc.attribute(e, t_.o, "hr");
    if (hr && *hr == "t") text_offset_ += append_text("\x01");
  }
}

// A content control that holds paragraphs is left to those paragraphs. An inline one takes one
// position on each side of its visible text.
void ParagraphWalk::content_control(NodeId e) {
  if (sdt_holds_paragraph(e)) return;
  skip_positions(1);
  visible_texts_of(e);
  skip_positions(1);
}

std::optional<TextDirection> ParagraphWalk::paragraph_direction() {
  if (own_direction_) return own_direction_;
  for (NodeId n = t_.doc.parent(p_); n != kNoNode; n = t_.doc.parent(n)) {
    if (!t_.is_w(n, "tc") && !t_.is_w(n, "tbl")) continue;
    // Unlike a row end, a paragraph passes over a direction without a value.
    const DeclaredDirection d = declared_direction(t_, n, s_.directions);
    if (d.kind == DeclaredDirection::Kind::Value) return d.value;
  }
  // Falls back to the first section whose node id is greater than p_; upper_bound needs
  // s_.sections sorted ascending. Past the last section the direction is absent.
  auto it = std::upper_bound(s_.sections.begin(), s_.sections.end(), p_);
  if (it == s_.sections.end()) return std::nullopt;
  for (NodeId c = t_.doc.first_child(*it); c != kNoNode; c = t_.doc.next_sibling(c)) {
    if (!t_.is_w(c, "textDirection")) continue;
    if (auto v = t_.w_attr(c, "val")) return parse_text_direction(*v);
  }
  return std::nullopt;
}

// Finds the enclosing cell's last paragraph by scanning its subtree backward, and caches the
// result per cell. A cell with no paragraph caches kNoNode.
bool ParagraphWalk::last_in_cell() {
  const NodeId tc = t_.doc.find_ancestor(p_, t_.w, "tc");
  if (tc == kNoNode) return false;
  auto it = s_.last_paragraph_of_cell.find(tc);
  if (it == s_.last_paragraph_of_cell.end()) {
    NodeId last = kNoNode;
    for (NodeId n = t_.doc.subtree_end(tc); n-- > tc + 1;) {
      if (t_.is_w(n, "p")) {
        last = n;
        break;
      }
    }
    it = s_.last_paragraph_of_cell.emplace(tc, last).first;
  }
  return it->second == p_;
}

// Moves the stacks and instruction out, so it must be the walk's last use of them. The next
// paragraph then continues from this state.
void ParagraphWalk::write_back_fields() {
  FieldState& fs = s_.fields;
  fs.in_field = in_field_;
  fs.field_kind = field_kind_;
  fs.field_depth = field_depth_;
  fs.toc_open = toc_open_;
  fs.kind_stack = std::move(kind_stack_);
  fs.open_beyond_stack = std::move(open_beyond_);
  fs.instruction = std::move(instruction_);
}

std::vector<WalkedParagraph> ParagraphWalk::finish() {
  // Begins taken over in begin() but never placed still take their positions.
  if (pending_begins_ > 0 && !pending_placed_) skip_positions(pending_begins_);
  // Already processed, for example as a folded paragraph: only the field state is handed on.
  if (s_.processed.count(p_)) {
    write_back_fields();
    return std::move(results_);
  }
  WalkedParagraph w;
  w.source = p_;
  Paragraph& para = w.paragraph;
  para.para_id = para_id_;
  para.text_direction = paragraph_direction();
  para.with_in_table = t_.has_w_ancestor(p_, "tc");
  const bool last = last_in_cell();

  RevisionCollector& rc = s_.revisions;
  // Section-break and last-in-cell paragraphs record no mark revision. A del on the mark wins over
  // an ins.
  if (rc.enabled && !section_break_ && !last) {
    const NodeId rpr = t_.first_w_child(t_.first_w_child(p_, "pPr"), "rPr");
    NodeId mark = t_.first_w_child(rpr, "del");
    const bool is_deletion = mark != kNoNode;
    if (!is_deletion) mark = t_.first_w_child(rpr, "ins");
    if (mark != kNoNode) {
      append_revision_text(rc, is_deletion, t_.w_attr(mark, "author").value_or(""), t_.w_attr(mark, "date"),
                           para_id_, "\r", 1, position_);
      if (rc.pending) {
        NodeId next = kNoNode;
        // Bookmarks, proofing marks and comment ranges are passed over. If the next element is not
        // a paragraph, next stays kNoNode, so the following begin() flushes the revision.
        for (NodeId sib = t_.doc.next_sibling(p_); sib != kNoNode; sib = t_.doc.next_sibling(sib)) {
          if (!t_.doc.is_element(sib)) continue;
          if (t_.is_w(sib, "proofErr") || t_.is_w(sib, "bookmarkStart") || t_.is_w(sib, "bookmarkEnd") ||
              t_.is_w(sib, "commentRangeStart") || t_.is_w(sib, "commentRangeEnd")) {
            continue;
          }
          if (t_.is_w(sib, "p")) next = sib;
          break;
        }
        rc.pending->next_paragraph = next;
      }
    }
  }

  // A section-break mark goes into both texts; a plain paragraph mark goes into text only. Either
  // mark takes one position. The cell mark is added to text without moving position_.
  if (section_break_) {
    text_ += '\x0C';
    applied_ += '\x0C';
  } else {
    text_ += '\r';
  }
  ++position_;
  if (last) text_ += '\x07';
  // A table of contents still open runs to position_, including the mark.
  if (toc_open_) push_or_extend_range(toc_ranges_, toc_start_.value_or(0), position_);

  // Sorted by start, then overlapping or touching ranges are merged. For example, {2,5}, {4,8},
  // {8,9} becomes {2,9}.
  std::sort(hidden_.begin(), hidden_.end(), [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
  for (const TextRange& r : hidden_) {
    if (!para.hidden_ranges.empty() && r.start <= para.hidden_ranges.back().end) {
      para.hidden_ranges.back().end = std::max(para.hidden_ranges.back().end, r.end);
    } else {
      para.hidden_ranges.push_back(r);
    }
  }
  // The stable sort keeps document order for equal starts. Deletions concatenate only when they
  // abut exactly: {3,5,"ab"} then {5,6,"c"} gives {3,6,"abc"}.
  std::stable_sort(deleted_.begin(), deleted_.end(),
                   [](const DeletedText& a, const DeletedText& b) { return a.range.start < b.range.start; });
  for (DeletedText& d : deleted_) {
    if (!para.deleted_texts.empty() && para.deleted_texts.back().range.end == d.range.start) {
      para.deleted_texts.back().text += d.text;
      para.deleted_texts.back().range.end = d.range.end;
    } else {
      para.deleted_texts.push_back(std::move(d));
    }
  }

  para.text = std::move(text_);
  para.revision_applied_text = std::move(applied_);
  para.images = std::move(images_);
  w.text_length = utf16_length32(para.text);
  w.cell_mark_count = static_cast<uint32_t>(std::count(para.text.begin(), para.text.end(), '\x07'));
  for (const TextRange& r : para.hidden_ranges) w.hidden_length += r.end - r.start;
  w.absorbed_marks = absorbed_;
  w.fill_length = fill_;
  w.paragraph_toc_ranges = std::move(toc_ranges_);
  w.style_id = std::move(props_.style_id);
  if (props_.num_id) {
    w.num_id = std::move(props_.num_id);
    // A numId without a level means level 0.
    w.ilvl = props_.level.value_or(0);
  }
  w.direct_indent = std::move(props_.direct_indent);
  w.mark_deleted = mark_deleted_;
  results_.push_back(std::move(w));
  s_.processed.insert(p_);
  write_back_fields();
  return std::move(results_);
}

// Keeps an explicit stack of walks rather than recursing, so nesting depth uses heap memory
// instead of call-stack frames. Each walk runs begin() before run(). A finished nested walk's
// records go to its parent through accept_nested, and the outermost walk's records are returned.
std::vector<WalkedParagraph> walk_paragraph(WalkShared& shared, NodeId p, bool section_break) {
  std::vector<std::unique_ptr<ParagraphWalk>> stack;
  stack.push_back(std::make_unique<ParagraphWalk>(shared, p, section_break));
  stack.back()->begin();
  for (;;) {
    ParagraphWalk& top = *stack.back();
    const NodeId nested = top.run();
    if (nested != kNoNode) {
      stack.push_back(std::make_unique<ParagraphWalk>(shared, nested, false));
      stack.back()->begin();
      continue;
    }
    std::vector<WalkedParagraph> records = top.finish();
    stack.pop_back();
    if (stack.empty()) return records;
    stack.back()->accept_nested(std::move(records));
  }
}

}  // namespace ooxml_parser
