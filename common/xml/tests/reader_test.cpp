/*
 * Drives a Reader with an Events recorder that writes each event as one line, feeding text in
 * pieces of chosen sizes. It checks that the events do not depend on where pieces are cut, that
 * faults read exactly as Document::parse reports them, and that an event can end the read through
 * Reader::stop.
 */
#include "kovo_xml/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kovo::xml {
namespace {

// Writes the events as one line each: "<uri|local a=1>", "</local>", "text".
struct Trace : Events {
  std::vector<std::string> lines;
  Reader* reader = nullptr;
  std::string stop_at;
  void start(const StartTag& tag) override {
    std::string line = "<" + std::string(tag.name().uri) + "|" + std::string(tag.name().local);
    if (auto a = tag.attribute_by_local_name("a")) line += " a=" + std::string(*a);
    lines.push_back(line + ">");
    if (tag.name().local == stop_at) reader->stop("enough");
  }
  void end(const Name& name) override { lines.push_back("</" + std::string(name.local) + ">"); }
  void text(std::string_view piece) override {
    // Consecutive text pieces join into the open quoted line, inserted before its closing quote,
    // so the trace does not depend on how expat splits text.
    if (!lines.empty() && lines.back().front() == '"') {
      lines.back().insert(lines.back().size() - 1, piece);
    } else {
      lines.push_back("\"" + std::string(piece) + "\"");
    }
  }
};

// Feeds the text in slices of `piece` bytes, stops at the first false, and then sends an empty
// final piece if all went well.
std::vector<std::string> read_in_pieces(const std::string& text, std::size_t piece, std::string* error = nullptr) {
  Trace trace;
  Reader reader(trace);
  trace.reader = &reader;
  bool sound = true;
  for (std::size_t at = 0; sound && at < text.size(); at += piece)
    sound = reader.feed(std::string_view(text).substr(at, piece), false);
  if (sound) sound = reader.feed({}, true);
  if (error) *error = sound ? "" : reader.error();
  return trace.lines;
}

TEST(XmlReader, EventsDoNotDependOnWhereThePiecesEnd) {
  const std::string text = "<?xml version='1.0'?><r:root xmlns:r='urn:r' xmlns:q='urn:q' q:a='1'>"
                           "<r:child a='2'>x &amp; y</r:child><empty/>tail</r:root>";
  // The root shows a=1 because attribute_by_local_name ignores the q namespace.
  const std::vector<std::string> expected = {"<urn:r|root a=1>", "<urn:r|child a=2>", "\"x & y\"", "</child>",
                                             "<|empty>",         "</empty>",          "\"tail\"",  "</root>"};
  // One byte, seven bytes and the whole text in one piece must give the same events.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, text.size()}) {
    std::string error;
    EXPECT_EQ(read_in_pieces(text, piece, &error), expected) << piece;
    EXPECT_EQ(error, "");
  }
}

// The reader refuses what the tree refuses, in the same words.
TEST(XmlReader, FaultsReadAsTheTreeReportsThem) {
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<a>";
  // The 300 unclosed levels pass the default limit of 256, and the empty text has no element at
  // all.
  const std::string cases[] = {
      "<root><row>1</row><row>2",
      "<root><a></b></root>",
      "<!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;</r>",
      deep,
      "",
  };
  for (const std::string& text : cases) {
    std::string error;
    read_in_pieces(text, 5, &error);
    auto tree = Document::parse(text);
    ASSERT_FALSE(tree.ok()) << text;
    EXPECT_EQ(error, tree.error()) << text;
  }
}

TEST(XmlReader, AnEventCanEndTheRead) {
  Trace trace;
  Reader reader(trace);
  trace.reader = &reader;
  trace.stop_at = "b";
  EXPECT_FALSE(reader.feed("<r><a/><b/><c/>", false));
  // The error is the stop reason followed by the position expat had reached.
  EXPECT_EQ(reader.error(), "enough at line 1, column 12");
  // No event after "<b>" reaches the trace, not even b's end.
  EXPECT_EQ(trace.lines, (std::vector<std::string>{"<|r>", "<|a>", "</a>", "<|b>"}));
  // Once stopped, the reader refuses further text.
  EXPECT_FALSE(reader.feed("</r>", true));
}

}  // namespace
}  // namespace kovo::xml
