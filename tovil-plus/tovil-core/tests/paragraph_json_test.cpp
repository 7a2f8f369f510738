#include "tovil_core/paragraph_json.h"

#include <gtest/gtest.h>

#include "common/json/writer.h"

namespace tovil_core {
namespace {

std::string paragraphs_json(const std::vector<ParagraphContent>& paragraphs) {
  std::string out;
  kovo::json::Writer w(out);
  w.begin_object();
  serialize_tovil_paragraphs(w, paragraphs);
  w.end_object();
  return out;
}

TEST(ParagraphJson, EmptyListAndTextParagraphWithoutLinks) {
  EXPECT_EQ(paragraphs_json({}), R"({"paragraphs":[]})");
  EXPECT_EQ(paragraphs_json({TextParagraph{"k", "本文", {}, 3}}),
            R"({"paragraphs":[{"Text":{"poskey":"k","text":"本文","link_info_list":[],"offset":3}}]})");
}

TEST(ParagraphJson, TableWritesRowsAndCellNumbers) {
  CellGroup g;
  g.poskey = "t";
  Tr th;
  th.cell_type = CellType::Th;
  th.cell_list.push_back(Cell{"見出し", {}, 1, 2, 3, 4});
  g.tr_list.push_back(th);
  EXPECT_EQ(paragraphs_json({g}),
            R"({"paragraphs":[{"CellGroup":{"poskey":"t","tr_list":[{"cell_type":"Th","cell_list":[{"text":"見出し",)"
            R"("link_info_list":[],"offset":1,"column_no":2,"rowspan":3,"colspan":4}]}]}}]})");
}

TEST(ParagraphJson, LinksAreWrittenWithEveryKey) {
  Link l;
  l.link_type = LinkType::HouNm;
  const std::string out = paragraphs_json({TextParagraph{"", "民法", {l}, 0}});
  EXPECT_NE(out.find(R"("link_info_list":[{"link_type":"HouNm","offset":0,)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("keisyo_link_index":null)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("error_info":null)"), std::string::npos) << out;
}

}  // namespace
}  // namespace tovil_core
