// The Word document model: one parsed document as plain values.
//
// Every offset, position and length counts UTF-16 code units (a character
// outside the Basic Multilingual Plane counts 2) in unsigned 32 bits. Member
// order is the JSON key order of serialize_parsed_document. All records own
// their texts and lists; the caller owns a returned OoxmlDocument and may
// copy, keep or drop it. Records have no back references.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ooxml_parser/paragraph_indent.h"

namespace ooxml_parser {

// The body walk joins neighbouring ranges whose end equals the next start. Hidden ranges that
// overlap or touch are merged into one.
struct TextRange {
  uint32_t start = 0;
  uint32_t end = 0;
  bool operator==(const TextRange&) const = default;
};

// The text removed by a tracked deletion, with the range it takes in the paragraph. The walk joins
// pieces that abut exactly, concatenating their texts.
struct DeletedText {
  TextRange range;
  std::string text;
  bool operator==(const DeletedText&) const = default;
};

enum class TextDirection { LrTb, TbRl, TbLr, BtLr, LrTbV, TbRlV, TbLrV, BtLrV };

enum class VMerge { Restart, Continue };

// grid_span defaults to 1, so a cell with no span covers one grid column starting at grid_column.
// An absent v_merge leaves the cell out of any vertical merge marking.
struct TableCell {
  uint32_t table_index = 0;
  uint32_t row_index = 0;
  uint32_t grid_column = 0;
  uint32_t grid_span = 1;
  uint32_t grid_column_count = 0;
  std::optional<VMerge> v_merge;
  bool in_nested_table = false;
  bool is_row_end = false;
  bool operator==(const TableCell&) const = default;
};

// offset is the text position the body walk passes when it meets the drawing or alternate content.
// rel_id is always present; target and the two sizes may stay absent.
struct ImageRef {
  std::string rel_id;
  std::optional<std::string> target;
  std::optional<uint64_t> width_emu;
  std::optional<uint64_t> height_emu;
  uint32_t offset = 0;
  bool operator==(const ImageRef&) const = default;
};

// The 51 kinds of numbering that detection recognises, in their fixed order.
enum class NumberingType {
  ParagraphDecimal, ParenDecimal, CircledNumber, ParenRepeatedLowerLetter, ParenRepeatedUpperLetter,
  ParenLowerRoman, ParenUpperRoman, ParenAiueo, ParenIroha, ParenLowerRomanTrailing,
  ParenUpperRomanTrailing, ParenAiueoTrailing, ParenIrohaTrailing, ParenLowerLetterTrailing,
  ParenUpperLetterTrailing, ParenDecimalTrailing, BareLowerRoman, BareUpperRoman, BareAiueo, BareIroha,
  BareLowerLetter, BareUpperLetter, EnglishArticleDecimal, EnglishArticleRoman, EnglishChapterDecimal,
  EnglishChapterRoman, EnglishSectionDecimal, EnglishSectionRoman, Jou, Shou, Setu, Kou, Moku, JouBranch,
  JouNoSuffix, JouKanjiBranch, JouKanji, ShouKanji, SetuKanji, KouKanji, MokuKanji, JouKanjiNoSuffix,
  JapaneseKanjiNumber, ParagraphLevel1, ParagraphLevel2, ParagraphLevel3, ParagraphLevel4,
  ParagraphLevel5, ParagraphLevel6, ParagraphLevel7, NoNumberingFirstParagraph,
};

// numbering_type defaults to the first enumerator, so a default-built detection reads as
// ParagraphDecimal with number 0. The two part lists start empty.
struct NumberingDetection {
  NumberingType numbering_type = NumberingType::ParagraphDecimal;
  uint16_t number = 0;
  std::string text;
  std::string marker_text;
  std::vector<uint16_t> article_number_parts;
  std::vector<uint16_t> article_range_end_parts;
  bool operator==(const NumberingDetection&) const = default;
};

// A default scope has both id and kind set to "main", an empty title and no index.
struct NumberingScope {
  std::string id = "main";
  std::string kind = "main";
  std::string title;
  std::optional<uint32_t> index;
  bool operator==(const NumberingScope&) const = default;
};

// Resolved character formatting; every member optional, flags tri-state.
struct RunProperties {
  std::optional<std::string> japanese_font_name;
  std::optional<std::string> alpha_numeric_font_name;
  std::optional<float> font_size;
  std::optional<bool> has_highlight;
  std::optional<bool> has_shading;
  std::optional<std::string> color;
  std::optional<bool> has_strike;
  std::optional<bool> has_underline;
  std::optional<bool> has_italic;
  std::optional<bool> has_revision_property_change;
  bool operator==(const RunProperties&) const = default;
};

struct Run {
  uint32_t start = 0;
  uint32_t end = 0;
  std::string text;
  std::string revision_kind;  // "", "追加", "削除", "移動元" or "移動先"
  RunProperties style;
  bool operator==(const Run&) const = default;
};

// text and revision_applied_text differ in their marks. The walk ends text with the paragraph
// mark, plus a cell mark in a cell's last paragraph. revision_applied_text gets a mark only for a
// section break. runs and deleted_runs are optional, so absent and empty lists stay distinct.
struct Paragraph {
  std::optional<int32_t> para_id;
  std::vector<DeletedText> deleted_texts;
  std::string text;
  std::string revision_applied_text;
  std::optional<TextDirection> text_direction;
  std::optional<ParagraphIndent> indent;
  bool with_in_table = false;
  std::string numbering_text;
  std::string accepted_numbering_text;
  std::optional<NumberingDetection> numbering_detection;
  std::optional<uint32_t> list_value;
  std::optional<uint32_t> list_level_number;
  uint32_t start = 0;
  uint32_t end = 0;
  std::vector<TextRange> hidden_ranges;
  NumberingScope numbering_scope;
  std::optional<std::vector<Run>> runs;
  std::optional<bool> has_paragraph_shading;
  std::optional<bool> has_paragraph_property_change;
  std::optional<std::vector<Run>> deleted_runs;
  std::optional<TableCell> table_cell;
  std::vector<ImageRef> images;
  std::vector<TableCell> table_cell_path;
  bool operator==(const Paragraph&) const = default;
};

// first_paragraph_index is optional, so a group can exist without naming the paragraph it starts
// at.
struct IndentGroup {
  NumberingType numbering_type = NumberingType::ParagraphDecimal;
  ParagraphIndent indent;
  std::optional<uint32_t> first_paragraph_index;
  bool operator==(const IndentGroup&) const = default;
};

// A paragraph holding only field begins, folded into the paragraph after it.
struct ConsumedParagraph {
  std::optional<int32_t> para_id;
  uint32_t paragraph_index = 0;
  bool with_in_table = false;
  bool has_field_instruction = false;
  bool has_paragraph_shading = false;
  bool has_paragraph_property_change = false;
  std::vector<Run> runs;
  std::vector<Run> deleted_runs;
  bool operator==(const ConsumedParagraph&) const = default;
};

// Each end of an anchor is a paragraph id plus an offset within that paragraph. The walk records
// comment range marks as exactly such pairs, taken at its current position.
struct CommentAnchor {
  std::optional<int32_t> start_para_id;
  uint32_t start_offset = 0;
  std::optional<int32_t> end_para_id;
  uint32_t end_offset = 0;
  bool operator==(const CommentAnchor&) const = default;
};

// id is signed 64-bit. order is optional, while a revision's order is always present.
struct Comment {
  int64_t id = 0;
  std::string author;
  std::optional<std::string> initials;
  std::optional<std::string> date;
  std::string text;
  std::optional<CommentAnchor> anchor;
  std::optional<uint32_t> order;
  bool resolved = false;
  bool operator==(const Comment&) const = default;
};

// Reuses the comment anchor, so both ends are always present here, unlike a comment's optional
// anchor.
struct Revision {
  std::string kind;  // "追加" or "削除"
  std::string author;
  std::optional<std::string> date;
  std::string text;
  CommentAnchor anchor;
  uint32_t order = 0;
  bool operator==(const Revision&) const = default;
};

// The last three lists are optional, so an absent list stays distinct from an empty one in the
// JSON form.
struct OoxmlDocument {
  std::vector<Paragraph> paragraphs;
  std::vector<TextRange> toc_ranges;
  std::vector<IndentGroup> indent_groups;
  std::optional<std::vector<ConsumedParagraph>> consumed_paragraphs;
  std::optional<std::vector<Comment>> comments;
  std::optional<std::vector<Revision>> revisions;
  bool operator==(const OoxmlDocument&) const = default;
};

}  // namespace ooxml_parser
