/*
 * Tests serialize_parsed_document, which writes a parsed document as JSON into a string. It covers
 * one parse compared byte for byte, the null document, value forms in hand-built paragraphs, and
 * document-level lists. Key order is fixed, and optional members such as comments or table_cell
 * are omitted when unset. The run-formatting keys appear only when run formatting was read.
 */
#include "ooxml_parser/json_form.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixtures.h"

namespace ooxml_parser {
namespace {

using ooxml_test::PackageBuilder;

TEST(JsonForm, WorkedExampleByteForByte) {
  // w:sz counts half-points, so 21 gives font_size 10.5.
  const std::string body = ooxml_test::p("<w:r><w:rPr><w:sz w:val=\"21\"/></w:rPr><w:t>本契約</w:t></w:r>",
                                         "w14:paraId=\"0A1B2C3D\"");
  ParseOptions options;
  options.read_notes_and_theme = true;
  auto parsed = parse_ooxml_package(PackageBuilder().body(body).flat_opc(), options);
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  std::string json;
  serialize_parsed_document(&*parsed.document, json);
  // para_id is the hex w14:paraId written as a decimal number, and positions count characters
  // rather than UTF-8 bytes: the three characters end the run at 3 and the paragraph mark at 4.
  EXPECT_EQ(json,
            "{\"paragraphs\":[{\"para_id\":169552957,\"deleted_texts\":[],\"text\":\"本契約\\r\","
            "\"revision_applied_text\":\"本契約\",\"text_direction\":null,\"indent\":null,\"with_in_table\":false,"
            "\"numbering_text\":\"\",\"accepted_numbering_text\":\"\",\"numbering_detection\":null,"
            "\"list_value\":null,\"list_level_number\":null,\"start\":0,\"end\":4,\"hidden_ranges\":[],"
            "\"numbering_scope\":{\"id\":\"main\",\"kind\":\"main\",\"title\":\"\",\"index\":null},"
            "\"runs\":[{\"start\":0,\"end\":3,\"text\":\"本契約\",\"revision_kind\":\"\",\"style\":{"
            "\"japanese_font_name\":null,\"alpha_numeric_font_name\":null,\"font_size\":10.5,"
            "\"has_highlight\":null,\"has_shading\":null,\"color\":null,\"has_strike\":false,"
            "\"has_underline\":null,\"has_italic\":null,\"has_revision_property_change\":false}}],"
            "\"has_paragraph_shading\":false,\"has_paragraph_property_change\":false,\"deleted_runs\":[]}],"
            "\"toc_ranges\":[],\"indent_groups\":[]}");

  // Without run formatting the four run keys disappear.
  auto plain = parse_ooxml_package(PackageBuilder().body(body).flat_opc(), ParseOptions{});
  ASSERT_TRUE(plain.ok());
  std::string plain_json;
  serialize_parsed_document(&*plain.document, plain_json);
  EXPECT_EQ(plain_json.find("\"runs\""), std::string::npos);
  EXPECT_EQ(plain_json.find("has_paragraph_shading"), std::string::npos);
  // The paragraph object then closes right after numbering_scope.
  EXPECT_NE(plain_json.find("\"hidden_ranges\":[],\"numbering_scope\":{\"id\":\"main\",\"kind\":\"main\","
                            "\"title\":\"\",\"index\":null}}]"),
            std::string::npos);
}

TEST(JsonForm, NullDocument) {
  std::string out;
  // A null document pointer yields the literal null.
  serialize_parsed_document(nullptr, out);
  EXPECT_EQ(out, "null");
}

// Serializes a document holding only the given paragraph, so a needle can be searched in the
// output.
std::string paragraph_json(const Paragraph& p) {
  OoxmlDocument d;
  d.paragraphs.push_back(p);
  std::string out;
  serialize_parsed_document(&d, out);
  return out;
}

TEST(JsonForm, ValueForms) {
  struct Case {
    const char* name;
    Paragraph paragraph;
    const char* needle;
  };
  Paragraph controls;
  controls.text = std::string("a\x07\x0B\x0C\"\\/\x7F") + "日" + "\x01";
  Paragraph negative;
  // Bit pattern 0x80000000 as int32 is the minimum, and it is printed with its sign.
  negative.para_id = static_cast<int32_t>(0x80000000u);
  Paragraph hanging;
  hanging.indent = ParagraphIndent{};
  hanging.indent->special = SpecialIndent{SpecialIndentKind::Hanging, 420, std::nullopt};
  Paragraph no_special;
  no_special.indent = ParagraphIndent{720, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  Paragraph sizes;
  sizes.runs.emplace();
  sizes.runs->push_back(ooxml_parser::Run{});
  // Whole sizes keep a .0, infinity becomes null, and 0.1f prints as 0.1 rather than with the
  // extra digits of its double widening.
  sizes.runs->back().style.font_size = 12.0f;
  sizes.runs->push_back(ooxml_parser::Run{});
  sizes.runs->back().style.font_size = std::numeric_limits<float>::infinity();
  sizes.runs->push_back(ooxml_parser::Run{});
  sizes.runs->back().style.font_size = 0.1f;
  Paragraph in_table;
  // v_merge is written in lower case, while the special indent kind keeps its enumerator spelling
  // Hanging.
  in_table.table_cell = TableCell{0, 1, 2, 1, 3, VMerge::Continue, false, false};
  const Case cases[] = {
      {"controls", controls, "\"text\":\"a\\u0007\\u000b\\f\\\"\\\\/\x7F日\\u0001\""},
      {"negative para id", negative, "\"para_id\":-2147483648"},
      {"hanging", hanging, "\"special\":{\"kind\":\"Hanging\",\"value\":420,\"chars\":null}"},
      {"no special", no_special, "\"indent\":{\"start\":720,\"start_chars\":null,\"end\":null,\"end_chars\":null,\"special\":null}"},
      {"size 12", sizes, "\"font_size\":12.0,"},
      {"size inf", sizes, "\"font_size\":null,"},
      {"size 0.1", sizes, "\"font_size\":0.1,"},
      {"table cell", in_table,
       "\"table_cell\":{\"table_index\":0,\"row_index\":1,\"grid_column\":2,\"grid_span\":1,"
       "\"grid_column_count\":3,\"v_merge\":\"continue\",\"in_nested_table\":false,\"is_row_end\":false}}"},
  };
  for (const auto& c : cases) {
    const std::string json = paragraph_json(c.paragraph);
    EXPECT_NE(json.find(c.needle), std::string::npos) << c.name << ": " << json;
  }
  // An empty paragraph omits the optional keys listed below but still writes para_id as null.
  const std::string plain = paragraph_json(Paragraph{});
  for (const char* absent : {"\"images\"", "\"table_cell\"", "\"table_cell_path\"", "\"consumed_paragraphs\"",
                             "\"comments\"", "\"revisions\""}) {
    EXPECT_EQ(plain.find(absent), std::string::npos) << absent;
  }
  EXPECT_NE(plain.find("\"para_id\":null"), std::string::npos);
}

TEST(JsonForm, DocumentLevelLists) {
  OoxmlDocument d;
  // A negative comment id is written unchanged, and missing initials become null.
  d.comments = std::vector<Comment>{Comment{-1, "A", std::nullopt, "2024", "t", std::nullopt, 0, true}};
  d.revisions = std::vector<Revision>{Revision{"追加", "B", std::nullopt, "x", CommentAnchor{1, 2, std::nullopt, 3}, 0}};
  d.consumed_paragraphs = std::vector<ConsumedParagraph>{ConsumedParagraph{}};
  std::string out;
  serialize_parsed_document(&d, out);
  // Document-level keys follow a fixed order: paragraphs, toc_ranges and indent_groups always,
  // then consumed_paragraphs, comments and revisions when set. A default consumed paragraph writes
  // null, zero, false and empty arrays.
  EXPECT_EQ(out,
            "{\"paragraphs\":[],\"toc_ranges\":[],\"indent_groups\":[],\"consumed_paragraphs\":[{\"para_id\":null,"
            "\"paragraph_index\":0,\"with_in_table\":false,\"has_field_instruction\":false,"
            "\"has_paragraph_shading\":false,\"has_paragraph_property_change\":false,\"runs\":[],"
            "\"deleted_runs\":[]}],\"comments\":[{\"id\":-1,\"author\":\"A\",\"initials\":null,\"date\":\"2024\","
            "\"text\":\"t\",\"anchor\":null,\"order\":0,\"resolved\":true}],\"revisions\":[{\"kind\":\"追加\","
            "\"author\":\"B\",\"date\":null,\"text\":\"x\",\"anchor\":{\"start_para_id\":1,\"start_offset\":2,"
            "\"end_para_id\":null,\"end_offset\":3},\"order\":0}]}");
}

}  // namespace
}  // namespace ooxml_parser
