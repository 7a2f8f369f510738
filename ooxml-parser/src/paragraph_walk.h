// The walk of one paragraph, shared by the body-walk core and the field,
// hyperlink and ruby rules. Internal to this library.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "body_walk.h"

namespace ooxml_parser {

inline constexpr std::string_view kEqEnd = "\x15";  // U+0015 ends an EQ field or ruby

FieldKind classify_field_instruction(std::string_view text);
void push_or_extend_range(std::vector<TextRange>& list, uint32_t start, uint32_t end);
std::string_view fld_char_type(const Tree& t, NodeId n);

// Nodes are numbered in document order, so the paragraph's content is the range [p+1, end_). The
// caller runs begin(), then calls run() again and again. Whenever run() returns a nested
// paragraph, the caller walks it and hands its records to accept_nested before the next run().
// When run() returns kNoNode, the caller calls finish().
class ParagraphWalk {
 public:
  ParagraphWalk(WalkShared& s, NodeId p, bool section_break)
      : s_(s), t_(s.t), p_(p), section_break_(section_break), end_(s.t.doc.subtree_end(p)), cursor_(p + 1) {}

  void begin();
  // Runs until a nested paragraph must be walked (returned) or the content
  // is done (kNoNode).
  NodeId run();
  // The nested records follow the records gathered so far. The awaited paragraph is added to the
  // shared processed set, and awaiting_ is cleared.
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
    // Offsets count UTF-16 units, not bytes: "é" (2 bytes) adds 1 and a 4-byte emoji adds 2. The
    // piece goes into both the full text and the revision-applied text.
    const uint32_t n = utf16_length32(piece);
    text_ += piece;
    applied_ += piece;
    position_ += n;
    return n;
  }
  // Deleted text goes into text_ only, not applied_. It still advances position_, so later offsets
  // match the full text.
  void append_deleted_text(std::string_view piece) {
    text_ += piece;
    position_ += utf16_length32(piece);
  }
  void skip_hidden_text(std::string_view piece) {
    // Hidden text is not appended. Only its position range is recorded, merged with an adjacent
    // one through push_or_extend_range, and empty pieces add no range.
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
    // The offer is made before appending, so it sees position_ at the piece's start.
    offer(element, filter, piece, utf16_length32(piece));
    text_offset_ += append_text(piece);
  }
  // The w:t texts of an inline container (content control, simple field,
  // hyperlink), each as it is stored.
  void visible_texts_of(NodeId element) {
    const NodeId end = t_.doc.subtree_end(element);
    // Because ids are contiguous within a subtree, this visits every descendant, nested ones
    // included. Empty w:t texts are skipped.
    for (NodeId d = element + 1; d < end; ++d) {
      if (!t_.is_w(d, "t")) continue;
      const std::string_view piece = t_.first_text(d);
      if (!piece.empty()) visible(d, RevisionFilter::Either, piece);
    }
  }
  void deleted_text(NodeId element, std::string_view piece) {
    const uint32_t n = utf16_length32(piece);
    // The set keeps one DeletedText for each (start, end) range. The offer, the append and the
    // offset advance still happen every time.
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
  // position_ counts visible, deleted and hidden or skipped text. text_offset_ is advanced only by
  // visible and deleted text.
  uint32_t skipped_texts_ = 0, position_ = 0, text_offset_ = 0, absorbed_ = 0, fill_ = 0;
  std::vector<DeletedText> deleted_;
  std::set<std::pair<uint32_t, uint32_t>> deleted_ranges_;

  // survey
  bool has_del_ = false, has_sdt_ = false, has_pict_ = false, has_ruby_ = false, has_instr_ = false,
       has_fld_simple_ = false, has_hyperlink_ = false, has_alt_ = false, has_begin_or_separate_ = false;
  std::optional<TextDirection> own_direction_;
  // These maps hold per-node answers, so a repeated query on the same node is answered from the
  // stored result.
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

}  // namespace ooxml_parser
