/*
 * Checks the pull reader by flattening its events into a compact string and comparing that string
 * with expected output, and checks how read_unsigned accepts or rejects decimal text. collect
 * keeps calling next() until End or Error, so each expected string records both the events
 * produced and the exact error text that stops reading.
 */
#include "pull_reader.h"

#include <gtest/gtest.h>

namespace ooxml_parser {
namespace {

std::string collect(std::string_view xml) {
  PullReader reader(xml);
  PullEvent ev;
  std::string out;
  // The guard caps reading at 1000 events, so a reader that never reaches End or Error makes
  // collect return partial output instead of hanging.
  for (int guard = 0; guard < 1000; ++guard) {
    reader.next(ev);
    switch (ev.kind) {
      case PullEventKind::StartTag: out += "<" + std::string(ev.name); break;
      case PullEventKind::EmptyTag: out += "<" + std::string(ev.name) + "/"; break;
      case PullEventKind::EndTag: out += "</" + std::string(ev.name); break;
      case PullEventKind::End: return out + "|end";
      case PullEventKind::Error: return out + "|" + ev.error;
    }
    // raw_value is printed, so entity references stay as written: y="&amp;" appears as y=&amp; in
    // the expected string.
    for (const auto& a : ev.attributes) out += " " + std::string(a.name) + "=" + std::string(a.raw_value);
    out += ">";
  }
  return out;
}

TEST(PullReader, EventsAndFaults) {
  struct Case { std::string_view xml; std::string_view expected; };
  const Case cases[] = {
      {"<?xml version='1.0'?><!-- c --><a x='1' y=\"&amp;\"><b/>text<![CDATA[<z>]]></a>",
       "<a x=1 y=&amp;><b/></a>|end"},
      {"<a><b></c></a>", "<a><b>|Expecting </b> found </c>"},
      {"</a>", "|Unexpected closing tag </a>"},
      {"<a><b", "<a>|Unexpected EOF during reading Element"},
      {"<a><!-- open", "<a>|Unexpected EOF during reading comment"},
      {"<a x='1", "|Unexpected EOF during reading Quote"},
      {"<a></ >", "<a>|Unexpected token ' '"},
      {"<a><b>", "<a><b>|end"},  // elements left open are not an error
      {"<a bad x=1 ok='2'/>", "<a/ ok=2>|end"},
      {"<!DOCTYPE a [<!ENTITY e 'v'>]><a/>", "<a/>|end"},
  };
  for (const auto& c : cases) EXPECT_EQ(collect(c.xml), c.expected) << c.xml;
}

TEST(PullReader, UnsignedNumbers) {
  struct Case { std::string_view text; bool ok; uint32_t value; };
  // The upper bound is exact: 4294967295 fits and 4294967296 fails. A leading '+' is accepted,
  // while '-', an empty string, a lone sign, a leading space and trailing letters are all
  // rejected.
  const Case cases[] = {{"0", true, 0}, {"+12", true, 12}, {"4294967295", true, 4294967295u},
                        {"4294967296", false, 0}, {"-1", false, 0}, {"", false, 0}, {"+", false, 0},
                        {" 1", false, 0}, {"1a", false, 0}};
  for (const auto& c : cases) {
    uint32_t v = 0;
    EXPECT_EQ(read_unsigned(c.text, v), c.ok) << c.text;
    // The value is compared only on success, because nothing is asserted about v after a rejected
    // input.
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

}  // namespace
}  // namespace ooxml_parser
