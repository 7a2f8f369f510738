#include "ooxml_parser/json_form.h"

#include <array>

#include "common/json/writer.h"

namespace ooxml_parser {

namespace {

using Writer = kovo::json::Writer;

template <class T>
void optional_unsigned(Writer& w, const std::optional<T>& v) {
  if (v) w.unsigned_integer(*v); else w.null();
}
template <class T>
void optional_signed(Writer& w, const std::optional<T>& v) {
  if (v) w.signed_integer(*v); else w.null();
}
void optional_string(Writer& w, const std::optional<std::string>& v) {
  if (v) w.string(*v); else w.null();
}
void optional_boolean(Writer& w, const std::optional<bool>& v) {
  if (v) w.boolean(*v); else w.null();
}

constexpr std::array<const char*, 8> kTextDirections = {"LrTb", "TbRl", "TbLr", "BtLr",
                                                        "LrTbV", "TbRlV", "TbLrV", "BtLrV"};

constexpr std::array<const char*, 51> kNumberingTypes = {
    "ParagraphDecimal", "ParenDecimal", "CircledNumber", "ParenRepeatedLowerLetter",
    "ParenRepeatedUpperLetter", "ParenLowerRoman", "ParenUpperRoman", "ParenAiueo", "ParenIroha",
    "ParenLowerRomanTrailing", "ParenUpperRomanTrailing", "ParenAiueoTrailing", "ParenIrohaTrailing",
    "ParenLowerLetterTrailing", "ParenUpperLetterTrailing", "ParenDecimalTrailing", "BareLowerRoman",
    "BareUpperRoman", "BareAiueo", "BareIroha", "BareLowerLetter", "BareUpperLetter",
    "EnglishArticleDecimal", "EnglishArticleRoman", "EnglishChapterDecimal", "EnglishChapterRoman",
    "EnglishSectionDecimal", "EnglishSectionRoman", "Jou", "Shou", "Setu", "Kou", "Moku", "JouBranch",
    "JouNoSuffix", "JouKanjiBranch", "JouKanji", "ShouKanji", "SetuKanji", "KouKanji", "MokuKanji",
    "JouKanjiNoSuffix", "JapaneseKanjiNumber", "ParagraphLevel1", "ParagraphLevel2", "ParagraphLevel3",
    "ParagraphLevel4", "ParagraphLevel5", "ParagraphLevel6", "ParagraphLevel7",
    "NoNumberingFirstParagraph"};

void write_range(Writer& w, const TextRange& r) {
  w.begin_object();
  w.key("start");
  w.unsigned_integer(r.start);
  w.key("end");
  w.unsigned_integer(r.end);
  w.end_object();
}

void write_ranges(Writer& w, const std::vector<TextRange>& ranges) {
  w.begin_array();
  for (const auto& r : ranges) write_range(w, r);
  w.end_array();
}

void write_indent(Writer& w, const ParagraphIndent& indent) {
  w.begin_object();
  w.key("start");
  optional_signed(w, indent.start);
  w.key("start_chars");
  optional_signed(w, indent.start_chars);
  w.key("end");
  optional_signed(w, indent.end);
  w.key("end_chars");
  optional_signed(w, indent.end_chars);
  w.key("special");
  if (!indent.special) {
    w.null();
  } else {
    w.begin_object();
    w.key("kind");
    w.string(indent.special->kind == SpecialIndentKind::FirstLine ? "FirstLine" : "Hanging");
    w.key("value");
    optional_signed(w, indent.special->value);
    w.key("chars");
    optional_signed(w, indent.special->chars);
    w.end_object();
  }
  w.end_object();
}

void write_style(Writer& w, const RunProperties& s) {
  w.begin_object();
  w.key("japanese_font_name");
  optional_string(w, s.japanese_font_name);
  w.key("alpha_numeric_font_name");
  optional_string(w, s.alpha_numeric_font_name);
  w.key("font_size");
  if (s.font_size) w.number_f32(*s.font_size); else w.null();
  w.key("has_highlight");
  optional_boolean(w, s.has_highlight);
  w.key("has_shading");
  optional_boolean(w, s.has_shading);
  w.key("color");
  optional_string(w, s.color);
  w.key("has_strike");
  optional_boolean(w, s.has_strike);
  w.key("has_underline");
  optional_boolean(w, s.has_underline);
  w.key("has_italic");
  optional_boolean(w, s.has_italic);
  w.key("has_revision_property_change");
  optional_boolean(w, s.has_revision_property_change);
  w.end_object();
}

void write_runs(Writer& w, const std::vector<Run>& runs) {
  w.begin_array();
  for (const Run& r : runs) {
    w.begin_object();
    w.key("start");
    w.unsigned_integer(r.start);
    w.key("end");
    w.unsigned_integer(r.end);
    w.key("text");
    w.string(r.text);
    w.key("revision_kind");
    w.string(r.revision_kind);
    w.key("style");
    write_style(w, r.style);
    w.end_object();
  }
  w.end_array();
}

void write_table_cell(Writer& w, const TableCell& c) {
  w.begin_object();
  w.key("table_index");
  w.unsigned_integer(c.table_index);
  w.key("row_index");
  w.unsigned_integer(c.row_index);
  w.key("grid_column");
  w.unsigned_integer(c.grid_column);
  w.key("grid_span");
  w.unsigned_integer(c.grid_span);
  w.key("grid_column_count");
  w.unsigned_integer(c.grid_column_count);
  if (c.v_merge) {
    w.key("v_merge");
    w.string(*c.v_merge == VMerge::Restart ? "restart" : "continue");
  }
  w.key("in_nested_table");
  w.boolean(c.in_nested_table);
  w.key("is_row_end");
  w.boolean(c.is_row_end);
  w.end_object();
}

void write_detection(Writer& w, const NumberingDetection& d) {
  w.begin_object();
  w.key("numbering_type");
  w.string(kNumberingTypes[static_cast<size_t>(d.numbering_type)]);
  w.key("number");
  w.unsigned_integer(d.number);
  w.key("text");
  w.string(d.text);
  w.key("marker_text");
  w.string(d.marker_text);
  w.key("article_number_parts");
  w.begin_array();
  for (uint16_t v : d.article_number_parts) w.unsigned_integer(v);
  w.end_array();
  w.key("article_range_end_parts");
  w.begin_array();
  for (uint16_t v : d.article_range_end_parts) w.unsigned_integer(v);
  w.end_array();
  w.end_object();
}

void write_anchor(Writer& w, const CommentAnchor& a) {
  w.begin_object();
  w.key("start_para_id");
  optional_signed(w, a.start_para_id);
  w.key("start_offset");
  w.unsigned_integer(a.start_offset);
  w.key("end_para_id");
  optional_signed(w, a.end_para_id);
  w.key("end_offset");
  w.unsigned_integer(a.end_offset);
  w.end_object();
}

void write_paragraph(Writer& w, const Paragraph& p) {
  w.begin_object();
  w.key("para_id");
  optional_signed(w, p.para_id);
  w.key("deleted_texts");
  w.begin_array();
  for (const DeletedText& d : p.deleted_texts) {
    w.begin_object();
    w.key("range");
    write_range(w, d.range);
    w.key("text");
    w.string(d.text);
    w.end_object();
  }
  w.end_array();
  w.key("text");
  w.string(p.text);
  w.key("revision_applied_text");
  w.string(p.revision_applied_text);
  w.key("text_direction");
  if (p.text_direction) w.string(kTextDirections[static_cast<size_t>(*p.text_direction)]); else w.null();
  w.key("indent");
  if (p.indent) write_indent(w, *p.indent); else w.null();
  w.key("with_in_table");
  w.boolean(p.with_in_table);
  w.key("numbering_text");
  w.string(p.numbering_text);
  w.key("accepted_numbering_text");
  w.string(p.accepted_numbering_text);
  w.key("numbering_detection");
  if (p.numbering_detection) write_detection(w, *p.numbering_detection); else w.null();
  w.key("list_value");
  optional_unsigned(w, p.list_value);
  w.key("list_level_number");
  optional_unsigned(w, p.list_level_number);
  w.key("start");
  w.unsigned_integer(p.start);
  w.key("end");
  w.unsigned_integer(p.end);
  w.key("hidden_ranges");
  write_ranges(w, p.hidden_ranges);
  w.key("numbering_scope");
  w.begin_object();
  w.key("id");
  w.string(p.numbering_scope.id);
  w.key("kind");
  w.string(p.numbering_scope.kind);
  w.key("title");
  w.string(p.numbering_scope.title);
  w.key("index");
  optional_unsigned(w, p.numbering_scope.index);
  w.end_object();
  if (p.runs) {
    w.key("runs");
    write_runs(w, *p.runs);
  }
  if (p.has_paragraph_shading) {
    w.key("has_paragraph_shading");
    w.boolean(*p.has_paragraph_shading);
  }
  if (p.has_paragraph_property_change) {
    w.key("has_paragraph_property_change");
    w.boolean(*p.has_paragraph_property_change);
  }
  if (p.deleted_runs) {
    w.key("deleted_runs");
    write_runs(w, *p.deleted_runs);
  }
  if (p.table_cell) {
    w.key("table_cell");
    write_table_cell(w, *p.table_cell);
  }
  if (!p.images.empty()) {
    w.key("images");
    w.begin_array();
    for (const ImageRef& img : p.images) {
      w.begin_object();
      w.key("rel_id");
      w.string(img.rel_id);
      if (img.target) {
        w.key("target");
        w.string(*img.target);
      }
      if (img.width_emu) {
        w.key("width_emu");
        w.unsigned_integer(*img.width_emu);
      }
      if (img.height_emu) {
        w.key("height_emu");
        w.unsigned_integer(*img.height_emu);
      }
      w.key("offset");
      w.unsigned_integer(img.offset);
      w.end_object();
    }
    w.end_array();
  }
  if (!p.table_cell_path.empty()) {
    w.key("table_cell_path");
    w.begin_array();
    for (const TableCell& c : p.table_cell_path) write_table_cell(w, c);
    w.end_array();
  }
  w.end_object();
}

}  // namespace

void serialize_parsed_document(const OoxmlDocument* document, std::string& out) {
  Writer w(out);
  if (document == nullptr) {
    w.null();
    return;
  }
  const OoxmlDocument& d = *document;
  w.begin_object();
  w.key("paragraphs");
  w.begin_array();
  for (const Paragraph& p : d.paragraphs) write_paragraph(w, p);
  w.end_array();
  w.key("toc_ranges");
  write_ranges(w, d.toc_ranges);
  w.key("indent_groups");
  w.begin_array();
  for (const IndentGroup& g : d.indent_groups) {
    w.begin_object();
    w.key("numbering_type");
    w.string(kNumberingTypes[static_cast<size_t>(g.numbering_type)]);
    w.key("indent");
    write_indent(w, g.indent);
    w.key("first_paragraph_index");
    optional_unsigned(w, g.first_paragraph_index);
    w.end_object();
  }
  w.end_array();
  if (d.consumed_paragraphs) {
    w.key("consumed_paragraphs");
    w.begin_array();
    for (const ConsumedParagraph& c : *d.consumed_paragraphs) {
      w.begin_object();
      w.key("para_id");
      optional_signed(w, c.para_id);
      w.key("paragraph_index");
      w.unsigned_integer(c.paragraph_index);
      w.key("with_in_table");
      w.boolean(c.with_in_table);
      w.key("has_field_instruction");
      w.boolean(c.has_field_instruction);
      w.key("has_paragraph_shading");
      w.boolean(c.has_paragraph_shading);
      w.key("has_paragraph_property_change");
      w.boolean(c.has_paragraph_property_change);
      w.key("runs");
      write_runs(w, c.runs);
      w.key("deleted_runs");
      write_runs(w, c.deleted_runs);
      w.end_object();
    }
    w.end_array();
  }
  if (d.comments) {
    w.key("comments");
    w.begin_array();
    for (const Comment& c : *d.comments) {
      w.begin_object();
      w.key("id");
      w.signed_integer(c.id);
      w.key("author");
      w.string(c.author);
      w.key("initials");
      optional_string(w, c.initials);
      w.key("date");
      optional_string(w, c.date);
      w.key("text");
      w.string(c.text);
      w.key("anchor");
      if (c.anchor) write_anchor(w, *c.anchor); else w.null();
      w.key("order");
      optional_unsigned(w, c.order);
      w.key("resolved");
      w.boolean(c.resolved);
      w.end_object();
    }
    w.end_array();
  }
  if (d.revisions) {
    w.key("revisions");
    w.begin_array();
    for (const Revision& r : *d.revisions) {
      w.begin_object();
      w.key("kind");
      w.string(r.kind);
      w.key("author");
      w.string(r.author);
      w.key("date");
      optional_string(w, r.date);
      w.key("text");
      w.string(r.text);
      w.key("anchor");
      write_anchor(w, r.anchor);
      w.key("order");
      w.unsigned_integer(r.order);
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
}

}  // namespace ooxml_parser
