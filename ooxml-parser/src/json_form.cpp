/*
 * Supplies the JSON wire layout of the parsed document model as one overload per type, chosen by
 * its Tag argument. Each overload returns either an enum table that pairs wire strings with
 * enumerators or a record table that lists the rows to write. Every table is built once as a
 * function-local static, so later calls return the same object without rebuilding it.
 * serialize_parsed_document writes a whole OoxmlDocument through these tables, or the JSON literal
 * null when it is given none.
 */
#include "ooxml_parser/json_form.h"

#include "common/json/record.h"

// The wire form as record tables: row order is key order; a row marked
// null_when_absent writes null for an empty optional, any other optional row
// is left out when empty, and omit_when_empty leaves out an empty list. The
// tables live in the document model's namespace so that the codecs find them
// by argument-dependent lookup.
namespace ooxml_parser {

using kovo::json::field;
using kovo::json::Record;
using kovo::json::Tag;

// Each wire string here is spelled exactly like its enumerator, so renaming an enumerator and
// renaming its JSON text are separate edits.
const kovo::json::EnumTable<TextDirection>& json_enum(Tag<TextDirection>) {
  static const kovo::json::EnumTable<TextDirection> t{
      "TextDirection",
      {{"LrTb", TextDirection::LrTb}, {"TbRl", TextDirection::TbRl}, {"TbLr", TextDirection::TbLr},
       {"BtLr", TextDirection::BtLr}, {"LrTbV", TextDirection::LrTbV}, {"TbRlV", TextDirection::TbRlV},
       {"TbLrV", TextDirection::TbLrV}, {"BtLrV", TextDirection::BtLrV}}};
  return t;
}

// VMerge differs from the other enums: its wire text is lowercase ("restart", "continue") and does
// not match the enumerator spelling, so the two sides must be kept in step by hand.
const kovo::json::EnumTable<VMerge>& json_enum(Tag<VMerge>) {
  static const kovo::json::EnumTable<VMerge> t{"VMerge", {{"restart", VMerge::Restart}, {"continue", VMerge::Continue}}};
  return t;
}

// Only these two kinds have wire text; a SpecialIndentKind enumerator added later has no string in
// this table until a row is added.
const kovo::json::EnumTable<SpecialIndentKind>& json_enum(Tag<SpecialIndentKind>) {
  static const kovo::json::EnumTable<SpecialIndentKind> t{
      "SpecialIndentKind", {{"FirstLine", SpecialIndentKind::FirstLine}, {"Hanging", SpecialIndentKind::Hanging}}};
  return t;
}

// Every wire string matches its enumerator name. An enumerator without a row has no text in this
// table, so a new NumberingType needs a row here as well as in the enum.
const kovo::json::EnumTable<NumberingType>& json_enum(Tag<NumberingType>) {
  using NT = NumberingType;
  static const kovo::json::EnumTable<NumberingType> t{
      "NumberingType",
      {{"ParagraphDecimal", NT::ParagraphDecimal},
       {"ParenDecimal", NT::ParenDecimal},
       {"CircledNumber", NT::CircledNumber},
       {"ParenRepeatedLowerLetter", NT::ParenRepeatedLowerLetter},
       {"ParenRepeatedUpperLetter", NT::ParenRepeatedUpperLetter},
       {"ParenLowerRoman", NT::ParenLowerRoman},
       {"ParenUpperRoman", NT::ParenUpperRoman},
       {"ParenAiueo", NT::ParenAiueo},
       {"ParenIroha", NT::ParenIroha},
       {"ParenLowerRomanTrailing", NT::ParenLowerRomanTrailing},
       {"ParenUpperRomanTrailing", NT::ParenUpperRomanTrailing},
       {"ParenAiueoTrailing", NT::ParenAiueoTrailing},
       {"ParenIrohaTrailing", NT::ParenIrohaTrailing},
       {"ParenLowerLetterTrailing", NT::ParenLowerLetterTrailing},
       {"ParenUpperLetterTrailing", NT::ParenUpperLetterTrailing},
       {"ParenDecimalTrailing", NT::ParenDecimalTrailing},
       {"BareLowerRoman", NT::BareLowerRoman},
       {"BareUpperRoman", NT::BareUpperRoman},
       {"BareAiueo", NT::BareAiueo},
       {"BareIroha", NT::BareIroha},
       {"BareLowerLetter", NT::BareLowerLetter},
       {"BareUpperLetter", NT::BareUpperLetter},
       {"EnglishArticleDecimal", NT::EnglishArticleDecimal},
       {"EnglishArticleRoman", NT::EnglishArticleRoman},
       {"EnglishChapterDecimal", NT::EnglishChapterDecimal},
       {"EnglishChapterRoman", NT::EnglishChapterRoman},
       {"EnglishSectionDecimal", NT::EnglishSectionDecimal},
       {"EnglishSectionRoman", NT::EnglishSectionRoman},
       {"Jou", NT::Jou},
       {"Shou", NT::Shou},
       {"Setu", NT::Setu},
       {"Kou", NT::Kou},
       {"Moku", NT::Moku},
       {"JouBranch", NT::JouBranch},
       {"JouNoSuffix", NT::JouNoSuffix},
       {"JouKanjiBranch", NT::JouKanjiBranch},
       {"JouKanji", NT::JouKanji},
       {"ShouKanji", NT::ShouKanji},
       {"SetuKanji", NT::SetuKanji},
       {"KouKanji", NT::KouKanji},
       {"MokuKanji", NT::MokuKanji},
       {"JouKanjiNoSuffix", NT::JouKanjiNoSuffix},
       {"JapaneseKanjiNumber", NT::JapaneseKanjiNumber},
       {"ParagraphLevel1", NT::ParagraphLevel1},
       {"ParagraphLevel2", NT::ParagraphLevel2},
       {"ParagraphLevel3", NT::ParagraphLevel3},
       {"ParagraphLevel4", NT::ParagraphLevel4},
       {"ParagraphLevel5", NT::ParagraphLevel5},
       {"ParagraphLevel6", NT::ParagraphLevel6},
       {"ParagraphLevel7", NT::ParagraphLevel7},
       {"NoNumberingFirstParagraph", NT::NoNumberingFirstParagraph}}};
  return t;
}

// Neither row carries a mark, so each key follows the general rule stated above.
const Record<TextRange>& json_record(Tag<TextRange>) {
  static const Record<TextRange> r("TextRange", {field<&TextRange::start>("start"), field<&TextRange::end>("end")});
  return r;
}

const Record<DeletedText>& json_record(Tag<DeletedText>) {
  static const Record<DeletedText> r("DeletedText",
                                     {field<&DeletedText::range>("range"), field<&DeletedText::text>("text")});
  return r;
}

// kind is unmarked, while value and chars are null_when_absent. A missing measure therefore keeps
// its key and writes null instead of dropping out of the object.
const Record<SpecialIndent>& json_record(Tag<SpecialIndent>) {
  static const Record<SpecialIndent> r("SpecialIndent", {
      field<&SpecialIndent::kind>("kind"),
      field<&SpecialIndent::value>("value").null_when_absent(),
      field<&SpecialIndent::chars>("chars").null_when_absent(),
  });
  return r;
}

// All five rows are null_when_absent, so every ParagraphIndent object lists the same five keys,
// with null for each side or special indent that is unset.
const Record<ParagraphIndent>& json_record(Tag<ParagraphIndent>) {
  static const Record<ParagraphIndent> r("ParagraphIndent", {
      field<&ParagraphIndent::start>("start").null_when_absent(),
      field<&ParagraphIndent::start_chars>("start_chars").null_when_absent(),
      field<&ParagraphIndent::end>("end").null_when_absent(),
      field<&ParagraphIndent::end_chars>("end_chars").null_when_absent(),
      field<&ParagraphIndent::special>("special").null_when_absent(),
  });
  return r;
}

// Every one of the ten rows is null_when_absent, so each properties object carries all ten keys.
// An empty value appears as null and stays distinct from an explicit false in the has_ rows.
const Record<RunProperties>& json_record(Tag<RunProperties>) {
  static const Record<RunProperties> r("RunProperties", {
      field<&RunProperties::japanese_font_name>("japanese_font_name").null_when_absent(),
      field<&RunProperties::alpha_numeric_font_name>("alpha_numeric_font_name").null_when_absent(),
      field<&RunProperties::font_size>("font_size").null_when_absent(),
      field<&RunProperties::has_highlight>("has_highlight").null_when_absent(),
      field<&RunProperties::has_shading>("has_shading").null_when_absent(),
      field<&RunProperties::color>("color").null_when_absent(),
      field<&RunProperties::has_strike>("has_strike").null_when_absent(),
      field<&RunProperties::has_underline>("has_underline").null_when_absent(),
      field<&RunProperties::has_italic>("has_italic").null_when_absent(),
      field<&RunProperties::has_revision_property_change>("has_revision_property_change").null_when_absent(),
  });
  return r;
}

const Record<Run>& json_record(Tag<Run>) {
  static const Record<Run> r("Run", {
      field<&Run::start>("start"),
      field<&Run::end>("end"),
      field<&Run::text>("text"),
      field<&Run::revision_kind>("revision_kind"),
      field<&Run::style>("style"),
  });
  return r;
}

// No row here is null_when_absent. Under the rule above, any empty optional in this record,
// v_merge included if it is one, drops its key instead of writing null.
const Record<TableCell>& json_record(Tag<TableCell>) {
  static const Record<TableCell> r("TableCell", {
      field<&TableCell::table_index>("table_index"),
      field<&TableCell::row_index>("row_index"),
      field<&TableCell::grid_column>("grid_column"),
      field<&TableCell::grid_span>("grid_span"),
      field<&TableCell::grid_column_count>("grid_column_count"),
      field<&TableCell::v_merge>("v_merge"),
      field<&TableCell::in_nested_table>("in_nested_table"),
      field<&TableCell::is_row_end>("is_row_end"),
  });
  return r;
}

const Record<ImageRef>& json_record(Tag<ImageRef>) {
  static const Record<ImageRef> r("ImageRef", {
      field<&ImageRef::rel_id>("rel_id"),
      field<&ImageRef::target>("target"),
      field<&ImageRef::width_emu>("width_emu"),
      field<&ImageRef::height_emu>("height_emu"),
      field<&ImageRef::offset>("offset"),
  });
  return r;
}

// None of these rows is marked, so the general rule alone decides whether each key appears.
const Record<NumberingDetection>& json_record(Tag<NumberingDetection>) {
  static const Record<NumberingDetection> r("NumberingDetection", {
      field<&NumberingDetection::numbering_type>("numbering_type"),
      field<&NumberingDetection::number>("number"),
      field<&NumberingDetection::text>("text"),
      field<&NumberingDetection::marker_text>("marker_text"),
      field<&NumberingDetection::article_number_parts>("article_number_parts"),
      field<&NumberingDetection::article_range_end_parts>("article_range_end_parts"),
  });
  return r;
}

// index is the only row that writes null when empty; id, kind and title follow the general rule.
const Record<NumberingScope>& json_record(Tag<NumberingScope>) {
  static const Record<NumberingScope> r("NumberingScope", {
      field<&NumberingScope::id>("id"),
      field<&NumberingScope::kind>("kind"),
      field<&NumberingScope::title>("title"),
      field<&NumberingScope::index>("index").null_when_absent(),
  });
  return r;
}

// numbering_text, accepted_numbering_text, list_value and list_level_number are filled by
// count_recorded_labels and count_accepted_labels in list_numbering.cpp, and indent is filled by
// resolve_indentation. Six rows write null when empty. Only images and table_cell_path may
// disappear when empty; the other unmarked rows follow the general rule.
const Record<Paragraph>& json_record(Tag<Paragraph>) {
  static const Record<Paragraph> r("Paragraph", {
      field<&Paragraph::para_id>("para_id").null_when_absent(),
      field<&Paragraph::deleted_texts>("deleted_texts"),
      field<&Paragraph::text>("text"),
      field<&Paragraph::revision_applied_text>("revision_applied_text"),
      field<&Paragraph::text_direction>("text_direction").null_when_absent(),
      field<&Paragraph::indent>("indent").null_when_absent(),
      field<&Paragraph::with_in_table>("with_in_table"),
      field<&Paragraph::numbering_text>("numbering_text"),
      field<&Paragraph::accepted_numbering_text>("accepted_numbering_text"),
      field<&Paragraph::numbering_detection>("numbering_detection").null_when_absent(),
      field<&Paragraph::list_value>("list_value").null_when_absent(),
      field<&Paragraph::list_level_number>("list_level_number").null_when_absent(),
      field<&Paragraph::start>("start"),
      field<&Paragraph::end>("end"),
      field<&Paragraph::hidden_ranges>("hidden_ranges"),
      field<&Paragraph::numbering_scope>("numbering_scope"),
      field<&Paragraph::runs>("runs"),
      field<&Paragraph::has_paragraph_shading>("has_paragraph_shading"),
      field<&Paragraph::has_paragraph_property_change>("has_paragraph_property_change"),
      field<&Paragraph::deleted_runs>("deleted_runs"),
      field<&Paragraph::table_cell>("table_cell"),
      field<&Paragraph::images>("images").omit_when_empty(),
      field<&Paragraph::table_cell_path>("table_cell_path").omit_when_empty(),
  });
  return r;
}

// first_paragraph_index writes null when unknown, so its key is always present in this object.
const Record<IndentGroup>& json_record(Tag<IndentGroup>) {
  static const Record<IndentGroup> r("IndentGroup", {
      field<&IndentGroup::numbering_type>("numbering_type"),
      field<&IndentGroup::indent>("indent"),
      field<&IndentGroup::first_paragraph_index>("first_paragraph_index").null_when_absent(),
  });
  return r;
}

// This record shares several row names with Paragraph but is a separate table. Changing a key in
// one does not change it in the other, and only para_id writes null here.
const Record<ConsumedParagraph>& json_record(Tag<ConsumedParagraph>) {
  static const Record<ConsumedParagraph> r("ConsumedParagraph", {
      field<&ConsumedParagraph::para_id>("para_id").null_when_absent(),
      field<&ConsumedParagraph::paragraph_index>("paragraph_index"),
      field<&ConsumedParagraph::with_in_table>("with_in_table"),
      field<&ConsumedParagraph::has_field_instruction>("has_field_instruction"),
      field<&ConsumedParagraph::has_paragraph_shading>("has_paragraph_shading"),
      field<&ConsumedParagraph::has_paragraph_property_change>("has_paragraph_property_change"),
      field<&ConsumedParagraph::runs>("runs"),
      field<&ConsumedParagraph::deleted_runs>("deleted_runs"),
  });
  return r;
}

// Either paragraph id may be null, while the two offsets are unmarked rows.
const Record<CommentAnchor>& json_record(Tag<CommentAnchor>) {
  static const Record<CommentAnchor> r("CommentAnchor", {
      field<&CommentAnchor::start_para_id>("start_para_id").null_when_absent(),
      field<&CommentAnchor::start_offset>("start_offset"),
      field<&CommentAnchor::end_para_id>("end_para_id").null_when_absent(),
      field<&CommentAnchor::end_offset>("end_offset"),
  });
  return r;
}

// initials, date, anchor and order write null when empty. id, author, text and resolved are
// unmarked.
const Record<Comment>& json_record(Tag<Comment>) {
  static const Record<Comment> r("Comment", {
      field<&Comment::id>("id"),
      field<&Comment::author>("author"),
      field<&Comment::initials>("initials").null_when_absent(),
      field<&Comment::date>("date").null_when_absent(),
      field<&Comment::text>("text"),
      field<&Comment::anchor>("anchor").null_when_absent(),
      field<&Comment::order>("order").null_when_absent(),
      field<&Comment::resolved>("resolved"),
  });
  return r;
}

// Only date writes null when empty. anchor and order are unmarked here, unlike Comment's
// null_when_absent anchor and order, so the two records can differ in which keys appear.
const Record<Revision>& json_record(Tag<Revision>) {
  static const Record<Revision> r("Revision", {
      field<&Revision::kind>("kind"),
      field<&Revision::author>("author"),
      field<&Revision::date>("date").null_when_absent(),
      field<&Revision::text>("text"),
      field<&Revision::anchor>("anchor"),
      field<&Revision::order>("order"),
  });
  return r;
}

// These six rows set the top-level key order of the whole output.
const Record<OoxmlDocument>& json_record(Tag<OoxmlDocument>) {
  static const Record<OoxmlDocument> r("OoxmlDocument", {
      field<&OoxmlDocument::paragraphs>("paragraphs"),
      field<&OoxmlDocument::toc_ranges>("toc_ranges"),
      field<&OoxmlDocument::indent_groups>("indent_groups"),
      field<&OoxmlDocument::consumed_paragraphs>("consumed_paragraphs"),
      field<&OoxmlDocument::comments>("comments"),
      field<&OoxmlDocument::revisions>("revisions"),
  });
  return r;
}

// A null pointer becomes the JSON literal null rather than an empty object. write is reached only
// after that check, so the dereference below never sees nullptr.
void serialize_parsed_document(const OoxmlDocument* document, std::string& out) {
  if (document == nullptr) {
    kovo::json::Writer(out).null();
    return;
  }
  kovo::json::write(out, *document);
}

}  // namespace ooxml_parser
