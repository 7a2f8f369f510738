// The body walk of one paragraph (text, positions, hidden and deleted
// ranges) with its field, hyperlink, ruby and table-row rules.
#include "body_walk.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "kovo_unicode/utf.h"

namespace ooxml_parser {

namespace {

constexpr std::string_view kEqEnd = "\x15";  // U+0015 ends an EQ field or ruby

FieldKind classify_field_instruction(std::string_view text) {
  const std::string_view s = kovo::unicode::trim_leading_white_space(text);
  if (s.empty()) return FieldKind::Other;
  auto starts = [&](std::string_view word) {
    return s.size() >= word.size() && kovo::unicode::equals_ignore_ascii_case(s.substr(0, word.size()), word);
  };
  if (starts("eq") && (s.size() == 2 || s[2] == ' ')) return FieldKind::Eq;
  if (starts("hyperlink") && s.size() > 9 && (s[9] == ' ' || s[9] == '\t')) return FieldKind::Hyperlink;
  if (starts("toc") && (s.size() == 3 || s[3] == ' ' || s[3] == '\t')) return FieldKind::Toc;
  return FieldKind::Other;
}

void push_or_extend_range(std::vector<TextRange>& list, uint32_t start, uint32_t end) {
  if (!list.empty() && list.back().end == start) {
    list.back().end = end;
  } else {
    list.push_back({start, end});
  }
}

std::string_view fld_char_type(const Tree& t, NodeId n) { return t.w_attr(n, "fldCharType").value_or(""); }

class ParagraphWalk {
 public:
  ParagraphWalk(WalkShared& s, NodeId p, bool section_break)
      : s_(s), t_(s.t), p_(p), section_break_(section_break), end_(s.t.doc.subtree_end(p)), cursor_(p + 1) {}

  void begin();
  // Runs until a nested paragraph must be walked (returned) or the content
  // is done (kNoNode).
  NodeId run();
  void accept_nested(std::vector<WalkedParagraph>&& records) {
    for (auto& r : records) results_.push_back(std::move(r));
    s_.processed.insert(awaiting_);
    awaiting_ = kNoNode;
  }
  std::vector<WalkedParagraph> finish();

 private:
  struct Ancestors {
    bool turned_hyperlink = false, alt = false, instr = false, pict = false, fld_simple = false,
         unturned_hyperlink = false, inline_sdt = false, ruby = false;
  };

  // --- text accumulator ---
  uint32_t append_text(std::string_view piece) {
    const uint32_t n = utf16_length32(piece);
    text_ += piece;
    applied_ += piece;
    position_ += n;
    return n;
  }
  void append_deleted_text(std::string_view piece) {
    text_ += piece;
    position_ += utf16_length32(piece);
  }
  void skip_hidden_text(std::string_view piece) {
    const uint32_t n = utf16_length32(piece);
    if (n == 0) return;
    push_or_extend_range(hidden_, position_, position_ + n);
    position_ += n;
    ++skipped_texts_;
  }
  void skip_positions(uint32_t k) {
    push_or_extend_range(hidden_, position_, position_ + k);
    position_ += k;
  }
  void offer(NodeId element, RevisionFilter filter, std::string_view piece, uint32_t n) {
    if (s_.revisions.enabled) offer_revision_text(s_.revisions, t_, element, filter, para_id_, piece, n, position_);
  }
  // Register, append to both texts and advance the text offset.
  void visible(NodeId element, RevisionFilter filter, std::string_view piece) {
    offer(element, filter, piece, utf16_length32(piece));
    text_offset_ += append_text(piece);
  }
  void deleted_text(NodeId element, std::string_view piece) {
    const uint32_t n = utf16_length32(piece);
    if (deleted_ranges_.insert({text_offset_, text_offset_ + n}).second) {
      deleted_.push_back(DeletedText{{text_offset_, text_offset_ + n}, std::string(piece)});
    }
    offer(element, RevisionFilter::DeletionsOnly, piece, n);
    append_deleted_text(piece);
    text_offset_ += n;
  }

  void survey();
  Ancestors ancestors_of(NodeId e);
  bool sdt_holds_paragraph(NodeId sdt);
  bool pict_holds_shape(NodeId pict);
  void element_rule(NodeId e);
  void shape_rule(NodeId e);
  void content_control(NodeId e);
  void fld_char(NodeId e);
  void instr_text(NodeId e);
  void fld_simple(NodeId e);
  void hyperlink(NodeId e);
  void ruby(NodeId e);
  bool field_is_toc(NodeId begin);
  bool hyperlink_follows_run(NodeId fld);
  bool instruction_followed_by_separate(NodeId instr);
  std::pair<uint32_t, uint32_t> count_texts_and_tabs(NodeId element);
  std::string collect_t_text(NodeId element);
  std::optional<TextDirection> paragraph_direction();
  bool last_in_cell();
  void write_back_fields();
  NodeId next_row_paragraph();

  WalkShared& s_;
  const Tree& t_;
  NodeId p_;
  bool section_break_;
  NodeId end_;
  NodeId cursor_;

  std::optional<int32_t> para_id_;
  std::string text_, applied_;
  std::vector<TextRange> hidden_, toc_ranges_;
  std::vector<ImageRef> images_;
  std::optional<uint32_t> toc_start_;
  uint32_t skipped_texts_ = 0, position_ = 0, text_offset_ = 0, absorbed_ = 0, fill_ = 0;
  std::vector<DeletedText> deleted_;
  std::set<std::pair<uint32_t, uint32_t>> deleted_ranges_;

  // survey
  bool has_del_ = false, has_sdt_ = false, has_pict_ = false, has_ruby_ = false, has_instr_ = false,
       has_fld_simple_ = false, has_hyperlink_ = false, has_alt_ = false, has_begin_or_separate_ = false;
  std::optional<TextDirection> own_direction_;
  std::unordered_map<NodeId, bool> begin_beyond_;
  std::unordered_map<NodeId, bool> sdt_cache_, pict_cache_;
  std::set<NodeId> turned_hyperlinks_;
  std::optional<std::pair<uint32_t, uint32_t>> p_counts_;
  std::optional<NodeId> first_text_item_;
  std::unordered_map<NodeId, bool> begin_is_toc_;

  // field state taken over from FieldState
  std::vector<FieldKind> kind_stack_;
  std::string instruction_;
  std::vector<bool> open_beyond_;
  uint32_t field_depth_ = 0;
  bool in_field_ = false;
  bool toc_open_ = false;
  FieldKind field_kind_ = FieldKind::None;
  uint32_t pending_begins_ = 0;
  bool pending_placed_ = false;
  bool markup_not_indented_ = false;

  ParagraphPropertiesRead props_;
  bool mark_deleted_ = false;
  bool deletion_context_ = false;

  // row met inside the paragraph
  NodeId row_ = kNoNode;
  NodeId row_cursor_ = kNoNode;
  NodeId awaiting_ = kNoNode;  // nested paragraph being walked for the row

  std::vector<WalkedParagraph> results_;
};

void ParagraphWalk::begin() {
  para_id_ = read_para_id(t_, p_);
  RevisionCollector& rc = s_.revisions;
  if (rc.enabled && rc.pending) {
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
  pending_begins_ = fs.pending_begins;
  fs.pending_begins = 0;
  markup_not_indented_ = fs.markup_not_indented;
  fs.markup_not_indented = false;
  if (toc_open_) toc_start_ = 0;

  const NodeId ppr = t_.first_w_child(p_, "pPr");
  if (ppr != kNoNode) {
    read_paragraph_properties(t_, ppr, props_);
    const NodeId change = t_.first_w_child(ppr, "pPrChange");
    const NodeId old_ppr = t_.first_w_child(change, "pPr");
    if (old_ppr != kNoNode) read_paragraph_properties(t_, old_ppr, props_);
    const NodeId rpr = t_.first_w_child(ppr, "rPr");
    const NodeId old_rpr = t_.first_w_child(old_ppr, "rPr");
    mark_deleted_ = (rpr != kNoNode && t_.first_w_child(rpr, "del") != kNoNode) ||
                    (old_rpr != kNoNode && t_.first_w_child(old_rpr, "del") != kNoNode);
  }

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
      if (!own_direction_) {
        if (auto v = t_.w_attr(n, "val")) own_direction_ = parse_text_direction(*v);
      }
    }
  }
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
      if (!trimmed.empty()) trimmed_head = std::string(trimmed.substr(0, kHead)) + raw_head;
      raw_head = std::string(text.substr(0, kHead)) + raw_head;
      if (raw_head.size() > kHead) raw_head.resize(kHead);
      if (trimmed_head.size() > kHead) trimmed_head.resize(kHead);
    } else if (it->second == "begin") {
      begin_is_toc_[it->first] = any_text && classify_field_instruction(trimmed_head) == FieldKind::Toc;
    }
  }
  const size_t reserve = static_cast<size_t>(std::min<uint64_t>(text_bytes + 8, uint64_t{1} << 30));
  text_.reserve(reserve);
  applied_.reserve(reserve);
}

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

NodeId ParagraphWalk::run() {
  for (;;) {
    if (row_ != kNoNode) {
      const NodeId nested = next_row_paragraph();
      if (nested != kNoNode) return nested;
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
      if (auto image = read_drawing_image(t_, e, s_.rels, position_)) images_.push_back(std::move(*image));
      skip_positions(1);
      continue;
    }
    if (anc.alt) continue;
    if (ns == t_.v) {
      shape_rule(e);
      continue;
    }
    if (anc.instr || anc.pict || anc.fld_simple) continue;
    if (anc.unturned_hyperlink && !in_field_) continue;
    if (ns != t_.w) continue;
    if (name == "fldSimple") {
      fld_simple(e);
      continue;
    }
    if (name == "hyperlink") {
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
    const char* mark = type && *type == "column" ? "\x0E" : type && *type == "page" ? "\x0C" : "\x0B";
    visible(e, RevisionFilter::Either, mark);
  } else if (name == "tab") {
    if (t_.has_w_ancestor(e, "r")) visible(e, RevisionFilter::Either, "\t");
  } else if (name == "noBreakHyphen") {
    visible(e, RevisionFilter::Either, "\x1E");
  } else if (name == "footnoteReference" || name == "endnoteReference") {
    visible(e, RevisionFilter::Either, "\x02");
  } else if (name == "commentReference") {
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
    map.emplace(*id, CommentMarkPosition{para_id_, position_});
  }
}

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

void ParagraphWalk::content_control(NodeId e) {
  if (sdt_holds_paragraph(e)) return;
  skip_positions(1);
  const NodeId end = t_.doc.subtree_end(e);
  for (NodeId d = e + 1; d < end; ++d) {
    if (!t_.is_w(d, "t")) continue;
    const std::string_view piece = t_.first_text(d);
    if (!piece.empty()) visible(d, RevisionFilter::Either, piece);
  }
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
  auto it = std::upper_bound(s_.sections.begin(), s_.sections.end(), p_);
  if (it == s_.sections.end()) return std::nullopt;
  for (NodeId c = t_.doc.first_child(*it); c != kNoNode; c = t_.doc.next_sibling(c)) {
    if (!t_.is_w(c, "textDirection")) continue;
    if (auto v = t_.w_attr(c, "val")) return parse_text_direction(*v);
  }
  return std::nullopt;
}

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
  if (pending_begins_ > 0 && !pending_placed_) skip_positions(pending_begins_);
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

  if (section_break_) {
    text_ += '\x0C';
    applied_ += '\x0C';
  } else {
    text_ += '\r';
  }
  ++position_;
  if (last) text_ += '\x07';
  if (toc_open_) push_or_extend_range(toc_ranges_, toc_start_.value_or(0), position_);

  std::sort(hidden_.begin(), hidden_.end(), [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
  for (const TextRange& r : hidden_) {
    if (!para.hidden_ranges.empty() && r.start <= para.hidden_ranges.back().end) {
      para.hidden_ranges.back().end = std::max(para.hidden_ranges.back().end, r.end);
    } else {
      para.hidden_ranges.push_back(r);
    }
  }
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
    w.ilvl = props_.level.value_or(0);
  }
  w.direct_indent = std::move(props_.direct_indent);
  w.mark_deleted = mark_deleted_;
  results_.push_back(std::move(w));
  s_.processed.insert(p_);
  write_back_fields();
  return std::move(results_);
}

// ---- fields, hyperlinks and ruby ----

bool ParagraphWalk::field_is_toc(NodeId begin) {
  auto it = begin_is_toc_.find(begin);
  return it != begin_is_toc_.end() && it->second;
}

bool ParagraphWalk::hyperlink_follows_run(NodeId fld) {
  const NodeId r = t_.doc.parent(fld);
  if (r == kNoNode) return false;
  const NodeId g = t_.doc.parent(r);
  if (g == kNoNode) return false;
  auto it = s_.last_hyperlink_child.find(g);
  if (it == s_.last_hyperlink_child.end()) {
    NodeId last = kNoNode;
    for (NodeId c = t_.doc.first_child(g); c != kNoNode; c = t_.doc.next_sibling(c)) {
      if (t_.is_w(c, "hyperlink")) last = c;
    }
    it = s_.last_hyperlink_child.emplace(g, last).first;
  }
  return it->second != kNoNode && it->second > r;
}

bool ParagraphWalk::instruction_followed_by_separate(NodeId instr) {
  const NodeId next = t_.doc.next_element_sibling(instr);
  return next != kNoNode && t_.is_w(next, "fldChar") && fld_char_type(t_, next) == "separate";
}

std::pair<uint32_t, uint32_t> ParagraphWalk::count_texts_and_tabs(NodeId element) {
  uint32_t texts = 0, tabs = 0;
  const NodeId end = t_.doc.subtree_end(element);
  for (NodeId n = element + 1; n < end; ++n) {
    if (t_.is_w(n, "t")) ++texts;
    else if (t_.is_w(n, "tab") && t_.has_w_ancestor(n, "r")) ++tabs;
  }
  return {texts, tabs};
}

std::string ParagraphWalk::collect_t_text(NodeId element) {
  std::string out;
  const NodeId end = t_.doc.subtree_end(element);
  for (NodeId n = element + 1; n < end; ++n) {
    if (t_.is_w(n, "t")) out += t_.first_text(n);
  }
  return out;
}

void ParagraphWalk::fld_char(NodeId f) {
  const std::string_view type = fld_char_type(t_, f);
  if (type == "begin") {
    instruction_.clear();
    kind_stack_.push_back(field_kind_);
    auto it = begin_beyond_.find(f);
    const bool ob = it != begin_beyond_.end() && it->second;
    const bool toc = field_depth_ == 0 && !ob ? field_is_toc(f) : false;
    open_beyond_.push_back(ob);
    if (toc || (ob && field_depth_ == 0)) {
      ++position_;
      ++absorbed_;
    } else {
      skip_positions(1);
    }
    ++field_depth_;
    field_kind_ = FieldKind::Pending;
    in_field_ = true;
  } else if (type == "separate") {
    if (field_kind_ == FieldKind::Pending) field_kind_ = classify_field_instruction(instruction_);
    if (hyperlink_follows_run(f) && (field_kind_ == FieldKind::None || field_kind_ == FieldKind::Other)) {
      field_kind_ = FieldKind::Hyperlink;
    }
    skip_positions(field_kind_ == FieldKind::Hyperlink ? 2 : 1);
    if (field_kind_ == FieldKind::Toc && field_depth_ == 1) {
      toc_start_ = position_;
      toc_open_ = true;
    }
  } else if (type == "end") {
    if (toc_open_ && field_depth_ == 1) {
      push_or_extend_range(toc_ranges_, toc_start_.value_or(0), position_);
      toc_open_ = false;
      toc_start_.reset();
    }
    const FieldKind k = field_kind_ == FieldKind::Pending ? classify_field_instruction(instruction_) : field_kind_;
    bool ob = false;
    if (!open_beyond_.empty()) {
      ob = open_beyond_.back();
      open_beyond_.pop_back();
    }
    if (k == FieldKind::Eq) {
      text_offset_ += append_text(kEqEnd);
    } else if (k == FieldKind::Hyperlink) {
      skip_positions(ob || field_depth_ < 2 || has_hyperlink_ ? 1 : 2);
    } else if (k == FieldKind::Toc && field_depth_ == 1) {
      if (text_.empty()) skip_positions(1);
    } else {
      skip_positions(1);
    }
    if (field_depth_ > 0) --field_depth_;
    in_field_ = field_depth_ > 0;
    instruction_.clear();
    if (kind_stack_.empty()) {
      field_kind_ = FieldKind::None;
    } else {
      field_kind_ = kind_stack_.back();
      kind_stack_.pop_back();
    }
  } else {
    skip_positions(1);
  }
}

void ParagraphWalk::instr_text(NodeId e) {
  const std::string_view t = t_.first_text(e);
  const uint32_t n = utf16_length32(t);
  auto collect = [&] {
    if (!in_field_) return;
    instruction_ += t;
    if (field_kind_ == FieldKind::None || field_kind_ == FieldKind::Pending) {
      field_kind_ = classify_field_instruction(instruction_);
    }
  };
  if (pending_begins_ > 0 && !pending_placed_) {
    const uint32_t p = pending_begins_;
    uint32_t s;
    if (!markup_not_indented_ && !s_.fields.para_id_differs) {
      absorbed_ += p;
      text_offset_ += p;
      s = position_ + p;
      position_ = s + 1;
    } else {
      text_offset_ += append_text(std::string(p, ' '));
      s = position_;
      position_ += 1;
      skip_positions(1);
    }
    if (n > 0) {
      push_or_extend_range(hidden_, s, position_ + n);
      position_ += n;
      collect();
    }
    pending_placed_ = true;
    return;
  }
  if (n == 0) return;
  collect();
  skip_hidden_text(t);
  if (in_field_ && field_kind_ == FieldKind::Toc && instruction_followed_by_separate(e)) skip_hidden_text(" ");
}

void ParagraphWalk::fld_simple(NodeId e) {
  skip_positions(1);
  if (auto instr = t_.w_attr(e, "instr")) skip_hidden_text(*instr);
  skip_positions(1);
  const NodeId end = t_.doc.subtree_end(e);
  for (NodeId d = e + 1; d < end; ++d) {
    if (!t_.is_w(d, "t")) continue;
    const std::string_view piece = t_.first_text(d);
    if (!piece.empty()) visible(d, RevisionFilter::Either, piece);
  }
  skip_positions(1);
}

void ParagraphWalk::hyperlink(NodeId h) {
  turned_hyperlinks_.insert(h);
  skip_positions(1);
  const bool IF = in_field_;
  const bool NI = IF && !indented_markup_test(t_, s_.fields, s_.body);
  if (!p_counts_) p_counts_ = count_texts_and_tabs(p_);
  const auto h_counts = count_texts_and_tabs(h);
  const bool OUT = h_counts.first < p_counts_->first || h_counts.second < p_counts_->second;
  if (!first_text_item_) {
    first_text_item_ = kNoNode;
    for (NodeId n = p_ + 1; n < end_; ++n) {
      if ((t_.is_w(n, "t") && !t_.first_text(n).empty()) || (t_.is_w(n, "tab") && t_.has_w_ancestor(n, "r"))) {
        first_text_item_ = n;
        break;
      }
    }
  }
  const bool LEAD = *first_text_item_ != kNoNode && t_.doc.is_descendant(*first_text_item_, h);
  const bool FLD = has_begin_or_separate_;
  std::optional<std::string> target;
  if (auto id = t_.doc.attribute(h, t_.r, "id"); id && s_.rels != nullptr && !s_.rels->empty()) {
    auto it = s_.rels->find(std::string(*id));
    if (it != s_.rels->end()) target = it->second;
  }
  const auto anchor = t_.w_attr(h, "anchor");
  const auto frame = t_.w_attr(h, "tgtFrame");
  const bool history = t_.w_attr(h, "history") == std::optional<std::string_view>("1");

  std::string ins;
  const auto q = [](std::string_view v) { return "\"" + std::string(v) + "\""; };
  if (target) {
    const std::string base = "HYPERLINK " + q(*target);
    if (anchor && frame) {
      ins = base + " \\t " + q(*frame) + " \\l " + q(*anchor) + (IF || history ? "" : " \\h");
    } else if (anchor) {
      ins = base + " \\l " + q(*anchor) + (IF || history ? "" : " \\h");
    } else if (frame) {
      ins = base + " \\t " + q(*frame);
    } else {
      ins = base + (!history && !FLD ? " \\h" : "");
    }
  } else if (anchor) {
    const std::string base = "HYPERLINK \\l " + q(*anchor);
    if (!IF) {
      ins = history ? base : base + " \\h";
    } else if (!NI && OUT) {
      ins = " " + base + " ";
    } else {
      ins = base;
    }
  } else {
    ins = (!NI && OUT) ? " HYPERLINK \"\" " : "HYPERLINK \"\"";
  }
  skip_hidden_text(ins);
  if (target && !IF && OUT && LEAD) {
    const uint32_t n = utf16_length32(ins);
    text_.append(n, ' ');
    applied_.append(n, ' ');
    fill_ += n;
  }
  skip_positions(2);
  const NodeId end = t_.doc.subtree_end(h);
  for (NodeId d = h + 1; d < end; ++d) {
    if (!t_.is_w(d, "t")) continue;
    const std::string_view piece = t_.first_text(d);
    if (!piece.empty()) visible(d, RevisionFilter::Either, piece);
  }
  skip_positions(IF ? 2 : 1);
}

void ParagraphWalk::ruby(NodeId u) {
  const NodeId pr = t_.first_w_child(u, "rubyPr");
  const NodeId rt = t_.first_w_child(u, "rt");
  const NodeId base = t_.first_w_child(u, "rubyBase");
  if (pr == kNoNode || rt == kNoNode || base == kNoNode) return;
  const std::string ruby_text = collect_t_text(rt);
  const std::string base_text = collect_t_text(base);
  const uint32_t rl = utf16_length32(ruby_text), bl = utf16_length32(base_text);
  std::string code;
  if (NodeId align = t_.first_w_child(pr, "rubyAlign"); align != kNoNode) {
    const auto v = t_.w_attr(align, "val").value_or("");
    if (v == "left") code = "jc1";
    else if (v == "right") code = "jc3";
    else if (v == "center") code = "jc0";
    else if (v == "distributeSpace") code = "jc2";
  }
  std::string instruction = "EQ\\*";
  if (!code.empty() && code != "jc0") instruction += code;
  static constexpr std::pair<std::string_view, std::string_view> kSizes[] = {
      {"hps", " \\* hps"}, {"hpsRaise", " \\* hpsRaise"}, {"hpsBaseText", " \\* hpsBaseText"}};
  for (const auto& [element, text] : kSizes) {
    const NodeId n = t_.first_w_child(pr, element);
    if (n == kNoNode) continue;
    if (auto v = t_.w_attr(n, "val")) {
      instruction += text;
      instruction += *v;
    }
  }
  instruction += " \\o\\ad(" + ruby_text + "," + base_text + ")";
  skip_positions(1);
  if (!(skipped_texts_ == 0 && code == "jc2" && (rl % 2) != (bl % 2))) skip_hidden_text(" ");
  skip_hidden_text(instruction);
  visible(u, RevisionFilter::Either, kEqEnd);
}

}  // namespace

bool is_field_begin_only(const Tree& t, NodeId p) {
  bool any = false;
  const NodeId end = t.doc.subtree_end(p);
  for (NodeId n = p + 1; n < end; ++n) {
    if (!t.doc.is_element(n) || t.doc.ns(n) != t.w) continue;
    const std::string_view name = t.doc.local_name(n);
    if (name == "fldChar") {
      if (fld_char_type(t, n) != "begin") return false;
      any = true;
    } else if (name == "instrText" || name == "br") {
      return false;
    } else if (name == "t") {
      if (!kovo::unicode::is_blank(t.first_text(n))) return false;
    }
  }
  return any;
}

void fold_field_begins(const Tree& t, NodeId p, FieldState& fs) {
  const NodeId end = t.doc.subtree_end(p);
  for (NodeId n = p + 1; n < end; ++n) {
    if (!t.is_w(n, "fldChar") || fld_char_type(t, n) != "begin") continue;
    ++fs.pending_begins;
    ++fs.field_depth;
    fs.in_field = true;
    fs.field_kind = FieldKind::Pending;
    fs.instruction.clear();
    fs.open_beyond_stack.push_back(true);
  }
}

bool indented_markup_test(const Tree& t, FieldState& fs, NodeId body) {
  if (fs.indented_markup) return *fs.indented_markup;
  bool found = false;
  const NodeId end = t.doc.subtree_end(body);
  for (NodeId n = body; n < end && !found; ++n) {
    if (t.doc.kind(n) != kovo::xml::NodeKind::Text) continue;
    const NodeId parent = t.doc.parent(n);
    if (parent == kNoNode || !t.is_w(parent, "rPr")) continue;
    // The rPr must lie inside a paragraph of the body.
    const NodeId para = t.is_w(parent, "p") ? parent : t.doc.find_ancestor(parent, t.w, "p");
    if (para == kNoNode || !t.doc.is_descendant(para, body)) continue;
    const std::string_view text = t.doc.text(n);
    for (size_t i = text.find('\n'); i != std::string_view::npos && !found; i = text.find('\n', i + 1)) {
      size_t j = i + 1;
      while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r')) ++j;
      found = j < text.size() && text[j] == '\n';
    }
  }
  fs.indented_markup = found;
  return found;
}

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
