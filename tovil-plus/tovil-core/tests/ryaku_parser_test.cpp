// Abbreviation links of defined and external abbreviations, overlaps with
// the paragraph's links, and the definition record's JSON form.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "common/json/writer.h"
#include "link_test_util.h"
#include "tovil_core/link_json.h"
#include "tovil_core/ryaku_parser.h"

namespace tovil_core {
namespace {

// Config for jurisdiction "JP" with one jititai entry mapping a law code to {0, 2}, the entry
// FindJititaiEntry expects to get back.
Config jp_config() {
  Config c;
  c.jtt_cd = "JP";
  Jititai j;
  j.jtt_cd = "JP";
  j.hou_cd_gaibu_map["H129100010089"] = {0, 2};
  c.jititai_list.push_back(std::move(j));
  return c;
}

// Builds the definition through RyakuDefinition::create with paragraph 2 and jurisdiction "JP".
// create leaves ryaku_nm empty (see CreateCopiesTheCitation), so the name is set afterwards. The
// citation link's hou_cd and hou_name are what the matched links are expected to carry.
RyakuDefinition definition(std::string name, std::string hou_cd, std::string hou_name) {
  RyakuNmDef def;
  def.hou_name_idx = HouNameIdx{7, 0};
  Link l;
  l.link_type = LinkType::HouNmHatsurei;
  l.hou_cd = std::move(hou_cd);
  l.hou_name = std::move(hou_name);
  l.hou_sbt_name = "法律";
  l.poskey_from = "h:A:::0:";
  RyakuDefinition d = RyakuDefinition::create(2, "JP", def, l);
  d.ryaku_nm = std::move(name);
  return d;
}

GaibuRyaku external(std::string name, std::string hou_cd) {
  GaibuRyaku g;
  g.ryaku_nm = std::move(name);
  g.hou_cd = std::move(hou_cd);
  g.hou_nm = "民事訴訟法";
  g.jtt_cd = "JP";
  return g;
}

// Holds only offset, length and type, so span comparisons ignore every other link field; offsets
// and lengths count characters, not bytes.
struct Span {
  uint64_t offset, length;
  LinkType type;
  bool operator==(const Span&) const = default;
};
std::vector<Span> spans(const std::vector<Link>& links) {
  std::vector<Span> out;
  for (const Link& l : links) out.push_back({l.offset, l.length, l.link_type});
  return out;
}

constexpr LinkType kRyaku = LinkType::HouNmRyaku;

// In 法及び民訴法の規定, 法 is at 0, 及び at 1-2 and 民訴法 at 3-5. The definition 法 matches at 0 and again at 5
// inside 民訴法, and the external name matches at 3. Definition matches come first, then external
// ones, unsorted, and the 法 at 5 is kept though it lies inside 3..6.
TEST(RyakuParser, AppendsPerModeWhenTheParagraphHasNoLinks) {
  const Config config = jp_config();
  const RyakuDefinition civil = definition("法", "H129100010089", "民法");
  const GaibuRyaku civil_procedure = external("民訴法", "H408100010109");
  const LawKindTable kinds = {{"JP", {{"10001", "法律"}}}};
  std::vector<Link> links;
  ryaku_parser::parse(kinds, config, "法及び民訴法の規定", links, {&civil}, {&civil_procedure});
  EXPECT_EQ(spans(links), (std::vector<Span>{{0, 1, kRyaku}, {5, 1, kRyaku}, {3, 3, kRyaku}}));
  EXPECT_EQ(links[0].hou_cd, "H129100010089");
  EXPECT_EQ(links[0].hou_name, "民法");
  EXPECT_EQ(links[0].hou_sbt_name, "法律");
  EXPECT_EQ(links[0].jtt_cd, "JP");
  EXPECT_EQ(links[0].futekikaku, FutekikakuKind::None);
  EXPECT_EQ(links[2].hou_cd, "H408100010109");
  // The external link's kind name comes from the "JP" row of the kinds table, and its poskey_from
  // is the same string as the definition link's.
  EXPECT_EQ(links[2].hou_sbt_name, "法律");
  EXPECT_EQ(links[2].poskey_from, "h:A:::0:");
  // No law-kind entry for the jurisdiction: an empty kind name.
  std::vector<Link> bare;
  ryaku_parser::parse({}, config, "民訴法", bare, {}, {&civil_procedure});
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].hou_sbt_name, "");
}

// In 法律及び法 the 法 at 0 is followed by 律, which the ryaku_nxt_link_del rule lists, so that link is
// marked LinkDel with delete_flg set yet is still returned; the 法 at 3 has no such follower and
// stays unmarked.
TEST(RyakuParser, UnqualifiedUsesAreMarkedDeleted) {
  Config config = jp_config();
  Futekikaku rules;
  rules.ryaku_nxt_link_del = TextLists{{"", "律"}};
  config.jititai_list[0].futekikaku = rules;
  const RyakuDefinition law = definition("法", "A", "民法");
  std::vector<Link> links;
  ryaku_parser::parse({}, config, "法律及び法", links, {&law}, {});
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].futekikaku, FutekikakuKind::LinkDel);
  EXPECT_TRUE(links[0].delete_flg);
  EXPECT_EQ(links[1].futekikaku, FutekikakuKind::None);
  EXPECT_FALSE(links[1].delete_flg);
}

// Both names start at 0. The shorter 法 comes first in the list and wins, giving one link of length
// 1 to code A and no match for 法施行令 at all.
TEST(RyakuParser, FirstDefinitionInListOrderWins) {
  const Config config = jp_config();
  const RyakuDefinition law = definition("法", "A", "民法");
  const RyakuDefinition order = definition("法施行令", "B", "民法施行令");
  std::vector<Link> links;
  ryaku_parser::parse({}, config, "法施行令", links, {&law, &order}, {});
  EXPECT_EQ(spans(links), (std::vector<Span>{{0, 1, kRyaku}}));
  EXPECT_EQ(links[0].hou_cd, "A");
}

// At each place the first definition in list order whose name starts there
// is taken, whatever the lengths, repeats and empty names of the list.
TEST(RyakuParser, FirstMatchingDefinitionOfGeneratedLists) {
  const Config config = jp_config();
  constexpr std::string_view kNames[] = {"法", "法律", "律", "", "法法", "令", "法律令"};
  constexpr std::string_view kText[] = {"法", "律", "令", "の"};
  // A fixed seed keeps the 2000 generated cases the same on every run.
  std::mt19937 rng(41);
  for (int round = 0; round < 2000; ++round) {
    std::vector<RyakuDefinition> defs;
    // Draws zero to five definitions, with repeats and with the empty name, which never matches.
    for (size_t n = rng() % 6; n > 0; --n) {
      defs.push_back(definition(std::string(kNames[rng() % std::size(kNames)]), std::to_string(defs.size()), "民法"));
    }
    std::vector<const RyakuDefinition*> list;
    for (const RyakuDefinition& d : defs) list.push_back(&d);
    std::string text;
    for (size_t n = rng() % 12; n > 0; --n) text += kText[rng() % std::size(kText)];
    // Every character of kText is one of three bytes.
    std::vector<std::pair<uint64_t, std::string>> want;
    // This is the reference model. From each position it takes the first definition in list order
    // whose non-empty name prefixes the rest, then jumps past that name; with no match it moves on
    // one character. hou_cd holds the definition's list index, so both sides name which one was
    // taken.
    for (size_t pos = 0; pos < text.size();) {
      auto d = std::find_if(defs.begin(), defs.end(), [&](const RyakuDefinition& x) {
        return !x.ryaku_nm.empty() && std::string_view(text).substr(pos).starts_with(x.ryaku_nm);
      });
      if (d == defs.end()) {
        pos += 3;
        continue;
      }
      // pos / 3 turns the byte position into the character offset the parser reports; for example,
      // byte 6 is character 2.
      want.emplace_back(pos / 3, d->link.hou_cd);
      pos += d->ryaku_nm.size();
    }
    std::vector<std::pair<uint64_t, std::string>> got;
    // Runs Definition mode alone; its matches are compared in order with the model's.
    for (const Link& l : ryaku_parser::match_abbreviations(ryaku_parser::MatchMode::Definition, {}, config, text, {},
                                                           list, {})) {
      got.emplace_back(l.offset, l.hou_cd);
    }
    EXPECT_EQ(got, want) << text;
  }
}

// In 「法」及び法 the 法 at 1 sits inside the quotation and is skipped, leaving the one at 5. In 法「法 the
// quotation never closes, and the 法 after it at 2 is skipped too.
TEST(RyakuParser, QuotationsAndLawNumberSpansAreSkipped) {
  const Config config = jp_config();
  const RyakuDefinition law = definition("法", "A", "民法");
  std::vector<Link> quoted;
  ryaku_parser::parse({}, config, "「法」及び法", quoted, {&law}, {});
  EXPECT_EQ(spans(quoted), (std::vector<Span>{{5, 1, kRyaku}}));
  std::vector<Link> unclosed;
  ryaku_parser::parse({}, config, "法「法", unclosed, {&law}, {});
  EXPECT_EQ(spans(unclosed), (std::vector<Span>{{0, 1, kRyaku}}));

  // An existing HouNmHatsurei link covers 民法（法）, characters 0..5. The matches at 1 and 3 inside it
  // are dropped, and only the 法 at 5 is added after it.
  Link numbered;
  numbered.link_type = LinkType::HouNmHatsurei;
  numbered.offset = 0;
  numbered.length = 5;
  std::vector<Link> links = {numbered};
  ryaku_parser::parse({}, config, "民法（法）法", links, {&law}, {});
  EXPECT_EQ(spans(links), (std::vector<Span>{{0, 5, LinkType::HouNmHatsurei}, {5, 1, kRyaku}}));
}

// Each case puts one existing link against a match in 法律第五条 (法 0, 律 1, 第 2, 五 3, 条 4). The
// outcomes follow the rules traced in drop_overlaps_one_at_a_time: a contained match goes, a
// longer one replaces the link, and an equal-length one replaces a link of another type but not an
// abbreviation.
TEST(RyakuParser, OverlapsWithExistingLinks) {
  const Config config = jp_config();
  auto existing = [](uint64_t offset, uint64_t length, LinkType type) {
    return testing::link_of(type, offset, length);
  };
  struct Case {
    const char* what;
    std::string name;
    Link present;
    std::vector<Span> want;
  };
  const Case cases[] = {
      {"inside an existing link", "法", existing(0, 2, LinkType::HouNm), {{0, 2, LinkType::HouNm}}},
      {"same span", "法律", existing(0, 2, LinkType::HouNm), {{0, 2, LinkType::HouNm}}},
      {"longer, starting inside", "律第五", existing(0, 2, LinkType::HouNm), {{1, 3, kRyaku}}},
      {"as long, starting inside", "律第", existing(0, 2, LinkType::HouNmOther), {{1, 2, kRyaku}}},
      {"as long, over an abbreviation", "律第", existing(0, 2, kRyaku), {{0, 2, kRyaku}}},
      {"shorter, starting inside", "律", existing(0, 3, LinkType::HouNmOther), {{0, 3, LinkType::HouNmOther}}},
  };
  for (const Case& c : cases) {
    const RyakuDefinition d = definition(c.name, "A", "民法");
    std::vector<Link> links = {c.present};
    ryaku_parser::parse({}, config, "法律第五条", links, {&d}, {});
    EXPECT_EQ(spans(links), c.want) << c.what;
  }
  // Nothing matched: the list is left as it was, unsorted.
  std::vector<Link> unsorted = {existing(3, 1, LinkType::HouNm), existing(0, 1, LinkType::HouNm)};
  // 刑法 does not occur in the text, so no match is made.
  const RyakuDefinition none = definition("刑法", "A", "刑法");
  ryaku_parser::parse({}, config, "法律第五条", unsorted, {&none}, {});
  EXPECT_EQ(unsorted[0].offset, 3u);
}

// The sweep as it erased each dropped link at once.
void drop_overlaps_one_at_a_time(std::vector<Link>& links) {
  // Walks the pairs from the back; after either erase, the survivor is compared with its next left
  // neighbour. The i < links.size() test ends the loop at once on an empty list, where size() - 1
  // wraps to the largest size_t. The links must be sorted by offset.
  for (size_t i = links.size() - 1; i >= 1 && i < links.size(); --i) {
    const Link& left = links[i - 1];
    const Link& right = links[i];
    const uint64_t left_end = left.offset + left.length;
    if (right.offset >= left_end) continue;
    bool drop_right;
    // A right link ending inside the left one is dropped. Otherwise the right runs past the left's
    // end and the shorter of the two goes. At equal or greater left length, an abbreviation on the
    // left wins, and a non-abbreviation on the left survives unless the right is an abbreviation.
    if (right.offset + right.length <= left_end) {
      drop_right = true;
    } else if (left.length < right.length) {
      drop_right = false;
    } else if (left.link_type == LinkType::HouNmRyaku) {
      drop_right = true;
    } else {
      drop_right = right.link_type != LinkType::HouNmRyaku;
    }
    links.erase(links.begin() + static_cast<std::ptrdiff_t>(drop_right ? i : i - 1));
  }
}

TEST(RyakuParser, DropOverlapsKeepsWhatErasingOneAtATimeKept) {
  auto link = [](uint64_t offset, uint64_t length, LinkType type, std::string tag) {
    Link l = testing::link_of(type, offset, length);
    l.hou_name = std::move(tag);
    return l;
  };
  // The survivor of a pair meets the next left neighbour: c lies inside b,
  // b inside a; d overlaps nothing.
  std::vector<Link> chain = {link(0, 6, LinkType::HouNm, "a"), link(2, 3, kRyaku, "b"), link(3, 1, kRyaku, "c"),
                             link(6, 1, LinkType::HouNm, "d")};
  // Trace: at i=3, d starts at 6, past c's end at 4, so it is kept. At i=2, c (3..4) ends inside b
  // (2..5) and is dropped. At i=1, b ends inside a (0..6) and is dropped, leaving a and d.
  ryaku_parser::drop_overlaps(chain);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0].hou_name, "a");
  EXPECT_EQ(chain[1].hou_name, "d");

  std::mt19937 rng(41);
  constexpr LinkType kTypes[] = {kRyaku, LinkType::HouNm, LinkType::HouNmHatsurei};
  // Builds random lists of up to 13 links, with offsets 0..23 and lengths 0..6 including empty
  // links, stable-sorted by offset as the sweep needs. hou_name carries each link's original
  // index, so survivors are compared by identity.
  for (int round = 0; round < 3000; ++round) {
    std::vector<Link> links;
    for (size_t n = rng() % 14; n > 0; --n) {
      links.push_back(link(rng() % 24, rng() % 7, kTypes[rng() % 3], std::to_string(links.size())));
    }
    std::stable_sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.offset < b.offset; });
    std::vector<Link> want = links;
    drop_overlaps_one_at_a_time(want);
    ryaku_parser::drop_overlaps(links);
    ASSERT_EQ(links.size(), want.size()) << round;
    for (size_t i = 0; i < links.size(); ++i) EXPECT_EQ(links[i].hou_name, want[i].hou_name) << round;
  }
}

TEST(RyakuDefinitionJson, WritesTheRecordInOrder) {
  RyakuDefinition d = definition("法", "A", "民法");
  std::string link_json;
  write_link_json(d.link, link_json);
  std::string out;
  kovo::json::Writer w(out);
  serialize_ryaku_definition(d, w);
  // Keys come out in the fixed order paragraph_idx, jtt_cd, hou_name_idx, ryaku_nm, scope_info,
  // link. hou_name_idx is an object of hourei and houname, scope_info is a default None scope, and
  // link is embedded exactly as write_link_json writes it.
  EXPECT_EQ(out, "{\"paragraph_idx\":2,\"jtt_cd\":\"JP\",\"hou_name_idx\":{\"hourei\":7,\"houname\":0},"
                 "\"ryaku_nm\":\"法\",\"scope_info\":{\"scope_type\":\"None\",\"scope_list\":[],\"error_message\":\"\"},"
                 "\"link\":" + link_json + "}");
  // With hou_name_idx emptied, the key is still written, as null.
  d.hou_name_idx.reset();
  out.clear();
  kovo::json::Writer w2(out);
  serialize_ryaku_definition(d, w2);
  EXPECT_NE(out.find("\"hou_name_idx\":null,"), std::string::npos);
}

TEST(RyakuDefinitionJson, CreateCopiesTheCitation) {
  RyakuNmDef def;
  def.ryaku_nm = "法";
  def.define_kind = 1;
  def.hou_name_idx = HouNameIdx{3, 1};
  Link l;
  l.hou_cd = "X";
  // create copies the paragraph index, hou_name_idx and link, yet leaves ryaku_nm empty even
  // though the RyakuNmDef has one, and starts with a None scope.
  const RyakuDefinition d = RyakuDefinition::create(9, "JP", def, l);
  EXPECT_EQ(d.paragraph_idx, 9u);
  EXPECT_EQ(d.hou_name_idx, (HouNameIdx{3, 1}));
  EXPECT_EQ(d.ryaku_nm, "");
  EXPECT_EQ(d.scope_info.scope_type, ScopeType::None);
  EXPECT_EQ(d.link.hou_cd, "X");
}

TEST(FindJititaiEntry, LooksUpTheOwnLawCode) {
  const Config config = jp_config();
  const LawKindTable kinds;
  // The entry is found through the Config's own jtt_cd and the law code; the kinds pointer and the
  // date number pass into the result untouched.
  JititaiEntryRef hit = find_jititai_entry(config, std::string("H129100010089"), &kinds, 5081217);
  ASSERT_NE(hit.entry, nullptr);
  EXPECT_EQ(*hit.entry, (std::vector<uint64_t>{0, 2}));
  EXPECT_EQ(hit.kinds, &kinds);
  EXPECT_EQ(hit.naiyo_gz_ymd, 5081217u);
  // An unknown code, no code, or a jtt_cd with no jititai in the list each give a null entry.
  EXPECT_EQ(find_jititai_entry(config, std::string("nope"), &kinds, 0).entry, nullptr);
  EXPECT_EQ(find_jititai_entry(config, std::nullopt, &kinds, 0).entry, nullptr);
  Config other = config;
  other.jtt_cd = "XX";
  EXPECT_EQ(find_jititai_entry(other, std::string("H129100010089"), &kinds, 0).entry, nullptr);
}

}  // namespace
}  // namespace tovil_core
