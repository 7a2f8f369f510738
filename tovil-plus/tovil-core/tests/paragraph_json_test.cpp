/*
 * Tests the JSON writer for paragraphs in two ways: serialize_tovil_paragraphs writes the whole
 * "paragraphs" member in one call, and ParagraphsJsonSteps writes the same member in pieces, each
 * stopping near a byte bound. The helper paragraphs_json gives the one-call text, which the
 * stepped test uses as its reference. The stepped test joins the pieces, then closes the outer
 * object itself, and compares the result with that reference. Both writers need an object that is
 * already open, because they write a member and not a value on its own.
 */
#include "tovil_core/paragraph_json.h"

#include <gtest/gtest.h>

#include <utility>

#include "common/json/writer.h"
#include "tovil_core/link_json.h"

namespace tovil_core {
namespace {

// Opens and closes the outer object around the serializer, so an empty list gives
// {"paragraphs":[]}.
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
  // TextParagraph is built as poskey, text, links, offset, so the 3 comes out as "offset":3.
  EXPECT_EQ(paragraphs_json({TextParagraph{"k", "本文", {}, 3}}),
            R"({"paragraphs":[{"Text":{"poskey":"k","text":"本文","link_info_list":[],"offset":3}}]})");
}

TEST(ParagraphJson, TableWritesRowsAndCellNumbers) {
  CellGroup g;
  g.poskey = "t";
  Tr th;
  th.cell_type = CellType::Th;
  // Cell's numbers are offset, column_no, rowspan and colspan, in that order: 1, 2, 3, 4 in the
  // expected JSON.
  th.cell_list.push_back(Cell{"見出し", {}, 1, 2, 3, 4});
  g.tr_list.push_back(th);
  EXPECT_EQ(paragraphs_json({g}),
            R"({"paragraphs":[{"CellGroup":{"poskey":"t","tr_list":[{"cell_type":"Th","cell_list":[{"text":"見出し",)"
            R"("link_info_list":[],"offset":1,"column_no":2,"rowspan":3,"colspan":4}]}]}}]})");
}

TEST(ParagraphJson, LinksAreWrittenWithEveryKey) {
  Link l;
  l.link_type = LinkType::HouNm;
  // Only link_type is set, yet the output still holds every key, and the unset optional ones are
  // written as null.
  const std::string out = paragraphs_json({TextParagraph{"", "民法", {l}, 0}});
  EXPECT_NE(out.find(R"("link_info_list":[{"link_type":"HouNm","offset":0,)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("keisyo_link_index":null)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("error_info":null)"), std::string::npos) << out;
}

// Builds a two-character 民法 link with one component token at the same offset, so each link has a
// token list that is not empty.
Link link_at(uint64_t offset) {
  Link l;
  l.link_type = LinkType::HouNm;
  l.offset = offset;
  l.length = 2;
  l.hou_name = "民法";
  JbnTextToken t;
  t.offset = offset;
  push_comp_token(l, t);
  return l;
}

// Text paragraphs with and without links, a table whose cells carry links,
// an empty table: every shape the stepping writer has a position in.
std::vector<ParagraphContent> mixed_paragraphs() {
  std::vector<ParagraphContent> out;
  // Each "民法第N条、" is six characters, so the three links start at 0, 6 and 12.
  out.push_back(TextParagraph{"a", "民法第一条、民法第二条、民法第三条", {link_at(0), link_at(6), link_at(12)}, 0});
  out.push_back(TextParagraph{"b", "", {}, 18});
  CellGroup g;
  g.poskey = "t";
  Tr th;
  th.cell_type = CellType::Th;
  th.cell_list.push_back(Cell{"見出し", {}, 20, 1, 1, 1});
  th.cell_list.push_back(Cell{"民法民法", {link_at(23), link_at(25)}, 23, 2, 1, 1});
  g.tr_list.push_back(th);
  Tr td;
  td.cell_list.push_back(Cell{"民法", {link_at(27)}, 27, 1, 2, 1});
  g.tr_list.push_back(td);
  out.push_back(g);
  out.push_back(CellGroup{"e", {}});
  out.push_back(TextParagraph{"c", "民法", {link_at(29)}, 29});
  return out;
}

// Written in steps of every size, from one byte (a piece per head, link and
// end) to more than the whole: the pieces join to exactly the text written
// at once, and none runs past its bound by more than one link.
TEST(ParagraphJson, StepsJoinToTheWholeTextWhateverTheBound) {
  const std::string whole = paragraphs_json(mixed_paragraphs());
  std::string one_link;
  write_link_json(link_at(29), one_link);
  // A bound of 1 forces a piece for each step, and twice the whole size lets a single call finish
  // everything.
  for (const size_t until : {size_t{1}, size_t{40}, size_t{300}, size_t{1000}, whole.size() * 2}) {
    ParagraphsJsonSteps steps(mixed_paragraphs());
    std::string buffer;
    kovo::json::Writer w(buffer);
    w.begin_object();
    std::string joined;
    size_t pieces = 0;
    bool done = false;
    while (!done) {
      // A true return means the list is finished. Until then, the buffer holds the piece written
      // by this call.
      done = steps.write(w, until);
      if (!done) {
        // A piece can run past the bound by up to one link, plus 200 bytes of slack for heads and
        // ends.
        EXPECT_LE(buffer.size(), until + one_link.size() + 200) << until;
        // exchange moves the piece into joined and leaves the buffer empty, so the next check
        // measures only the new piece.
        joined += std::exchange(buffer, std::string());
        ++pieces;
      }
      // If write kept returning false without moving on, this cap on the piece count ends the
      // loop.
      ASSERT_LT(pieces, whole.size()) << "no progress at bound " << until;
    }
    // The output of the final, finishing call is still in the buffer, so it is appended only after
    // the object is closed.
    w.end_object();
    joined += buffer;
    EXPECT_EQ(joined, whole) << until;
    const size_t before = buffer.size();
    EXPECT_TRUE(steps.write(w, until)) << "a finished list stays finished";
    EXPECT_EQ(buffer.size(), before) << "and writes nothing more";
    if (until == 1) EXPECT_GT(pieces, 10u);
    if (until > whole.size()) EXPECT_EQ(pieces, 0u);
  }
}

TEST(ParagraphJson, StepsOfAnEmptyList) {
  // With no paragraphs, the first call finishes even at a bound of one byte.
  ParagraphsJsonSteps steps({});
  std::string out;
  kovo::json::Writer w(out);
  w.begin_object();
  EXPECT_TRUE(steps.write(w, 1));
  w.end_object();
  EXPECT_EQ(out, R"({"paragraphs":[]})");
}

}  // namespace
}  // namespace tovil_core
