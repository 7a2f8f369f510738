/*
 * Tests the tovil session layer end to end: option defaults and date checks, loading a config and
 * its jurisdiction dictionaries through initialize_tovil, incremental parsing checked against
 * fresh whole parses, and the full-snapshot and patch syncs that keep per-session caches in a
 * TovilSessionStore. Events and ObserveEvents capture log events, so tests can count warnings and
 * see which session an eviction named. TempDir holds config and dictionary files for the length of
 * one test. real_store, chunk_lines, whole_parse and expect_same_results let each incremental
 * result be compared with a parse of the same chunks on a new cache. SyncFixture binds one store
 * to fixed send options, so a test can change a single option between calls.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "common/log/log.h"
#include "stand_in_parser.h"
#include "kovo_testing/eventually.h"
#include "statute_lines.h"
#include "tovil_core/incremental.h"
#include "tovil_core/paragraph_split.h"
#include "tovil_session/options.h"
#include "tovil_session/store.h"

namespace tovil_session {
namespace {

using tovil_core::ChunkInput;

// Keeps one entry per logged event, in arrival order, pairing its message with its session_id
// field; the id is empty when the event has no such field.
struct Events final : kovo::log::EventObserver {
  std::vector<std::pair<std::string, std::string>> seen;  // message, session_id
  void on_event(const kovo::log::EventView& e) override {
    std::string id;
    // If an event carried several session_id fields, the last one would win.
    for (const auto& f : e.fields)
      if (f.name == "session_id") id = f.value;
    seen.emplace_back(std::string(e.message), id);
  }
  // Counts exact message matches only, so a warning with extra words would not be counted.
  size_t count(std::string_view message) const {
    size_t n = 0;
    for (const auto& [m, id] : seen) n += m == message;
    return n;
  }
};

// Installs Events as the global observer for one scope and puts the previous observer back on
// destruction. `events` is declared first, so it already exists when `previous` is initialised by
// handing it to set_event_observer.
struct ObserveEvents {
  std::shared_ptr<Events> events = std::make_shared<Events>();
  std::shared_ptr<kovo::log::EventObserver> previous = kovo::log::set_event_observer(events);
  ~ObserveEvents() { kovo::log::set_event_observer(previous); }
};

// Reads the whole file as raw bytes; the tests use it for the dictionary config text.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TempDir {
 public:
  // mkdtemp replaces the trailing XXXXXX in the buffer in place, which `t.data()` allows because a
  // std::string buffer is writable. path_ is set only if the directory was created.
  TempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "tovil-session-XXXXXX").string();
    if (mkdtemp(t.data()) != nullptr) path_ = t;
  }
  // The error_code overload keeps the destructor from throwing while it removes the directory and
  // everything in it.
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Overwrites any file of the same name, so one test can rewrite vxq_config.json for each case;
  // returns the full path for initialize_tovil.
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return (path_ / name).string();
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Splices `config` into a JSON string without escaping it, so the caller must pass text that is
// already valid inside a JSON string. This is why trailing newlines are stripped from the config
// file first.
std::string init_json(const std::string& config, const std::string& codes) {
  return R"({"config":")" + config + R"(","jititai_list":[)" + codes + "]}";
}
// jtt("JP") gives {"jtt_cd":"JP","hourei_json_list":[]}: one jurisdiction entry with no laws.
std::string jtt(const std::string& code) { return R"({"jtt_cd":")" + code + R"(","hourei_json_list":[]})"; }

// ------------------------------------------------------------- options --

TEST(TovilOptions, StyleDefaults) {
  // An absent, empty or whitespace-only value (including the ideographic space U+3000) falls back
  // to "vertical". Any other value comes back as given, surrounding spaces included.
  EXPECT_EQ(default_jkg_style(std::nullopt), "vertical");
  EXPECT_EQ(default_jkg_style(""), "vertical");
  EXPECT_EQ(default_jkg_style(" \u3000 "), "vertical");
  EXPECT_EQ(default_jkg_style(" a "), " a ");
  EXPECT_EQ(default_jkg_style("horizontal"), "horizontal");
}

TEST(TovilOptions, DateCheck) {
  ObserveEvents log;
  // Only exactly seven ASCII digits pass. Too short, too long, a letter, and full-width digits are
  // each refused with one logged warning, hence the count of 4.
  EXPECT_EQ(check_naiyo_gz_ymd("5080401"), "5080401");
  EXPECT_EQ(check_naiyo_gz_ymd(std::nullopt), std::nullopt);
  for (const char* bad : {"508040", "50804011", "50a0401", "\uff15\uff10\uff18\uff10\uff14\uff10\uff11"})
    EXPECT_EQ(check_naiyo_gz_ymd(std::string(bad)), std::nullopt) << bad;
  EXPECT_EQ(log.events->count("ignoring invalid tovil naiyo_gz_ymd"), 4u);
  // With no date given, build_parse_options supplies its own seven-character date.
  const auto today = build_parse_options(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(today.naiyo_gz_ymd.size(), 7u);
  // An invalid date argument is dropped and treated like an absent one, so both calls end up with
  // the same date.
  EXPECT_EQ(build_parse_options(std::nullopt, "x", "508040").naiyo_gz_ymd, today.naiyo_gz_ymd);
}

TEST(TovilOptions, SingleTextParseGivesOneResult) {
  // Even empty text yields exactly one result, with no paragraphs. Each newline starts a new
  // paragraph, so "一\n二" gives 2.
  TovilParser parser(tovil_core::new_jurisdiction_table());
  auto empty = tovil_parse(parser, "", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_TRUE(empty[0].paragraphs.empty());
  auto two = tovil_parse(parser, "一\n二", std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(two[0].paragraphs.size(), 2u);
}

TEST(TovilOptions, SingleTextParseStopsOnItsFlag) {
  TovilParser parser(tovil_core::new_jurisdiction_table());
  // A flag that is already true cancels before any result is returned. A false flag changes
  // nothing.
  const std::atomic<bool> stop{true};
  EXPECT_THROW(tovil_parse(parser, "一\n二", std::nullopt, std::nullopt, std::nullopt, &stop), TovilParseCancelled);
  const std::atomic<bool> go{false};
  EXPECT_EQ(tovil_parse(parser, "一\n二", std::nullopt, std::nullopt, std::nullopt, &go)[0].paragraphs.size(), 2u);
}

// ------------------------------------------------------ initialisation --

TEST(TovilInit, ConfigPathFromEnvironment) {
  // The third argument 1 overwrites any existing value. An empty value is treated like an unset
  // one, and both fall back to a default path ending in /vxq_config.json.
  setenv("KOVO_TOVIL_CONFIG", "/x/y.json", 1);
  EXPECT_EQ(tovil_config_path(), "/x/y.json");
  setenv("KOVO_TOVIL_CONFIG", "", 1);
  EXPECT_TRUE(tovil_config_path().ends_with("/vxq_config.json"));
  unsetenv("KOVO_TOVIL_CONFIG");
  EXPECT_TRUE(tovil_config_path().ends_with("/vxq_config.json"));
}

// Every case rewrites the same config file and checks only the error prefix. Cases are ordered as
// the checks run: init params, config shape, jurisdiction code syntax, duplicates, dictionary
// access, then file type.
TEST(TovilInit, RefusalsInCheckOrder) {
  TempDir dir;
  // A directory named like a dictionary, so jurisdiction DIR gets past the access check and fails
  // the "not a file" check.
  std::filesystem::create_directory(dir.path() / "DIR.vxqd");
  struct Case {
    std::string json;
    std::string prefix;
  };
  // The first case lacks "config" and the second lacks the jurisdiction list. The array cases show
  // the file is read as both a tuple-like and a struct-like view. "ab_c-1" passes the code syntax
  // check (letters, underscore, hyphen, digits) but has no dictionary file.
  const Case cases[] = {
      {R"({"jititai_list":[{"jtt_cd":"JP"}]})", "Failed to parse tovil init params: "},
      {R"({"config":"x"})", "Failed to parse tovil config: "},
      // The array form fits the first view and not the second.
      {R"([[["JP"]]])", "Failed to parse tovil init params: [0]: invalid type: sequence, expected a string"},
      {R"([])", "Failed to parse tovil config: invalid length 0, expected struct TovilInitFile with 1 element"},
      {init_json("x", jtt("JP")) + " x", "Failed to parse tovil config: "},
      {init_json("x", jtt("J.P")), "Invalid tovil jurisdiction code: J.P"},
      {init_json("x", jtt("")), "Invalid tovil jurisdiction code: "},
      {init_json("x", jtt("J P")), "Invalid tovil jurisdiction code: J P"},
      {init_json("x", jtt("jp") + "," + jtt("jp")), "Duplicate tovil jurisdiction code: jp"},
      {init_json("x", jtt("ab_c-1")), "Failed to access tovil Dictionary v2 for jurisdiction ab_c-1 at "},
      {init_json("x", jtt("DIR")), "Tovil Dictionary v2 for jurisdiction DIR is not a file: "},
  };
  // ASSERT inside the loop stops at the first case that unexpectedly succeeds, and the message
  // names its JSON.
  for (const Case& c : cases) {
    auto r = initialize_tovil(dir.write("vxq_config.json", c.json));
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.json;
    EXPECT_TRUE(std::get<std::string>(r).starts_with(c.prefix)) << std::get<std::string>(r);
  }
  // A path that does not exist fails at reading, before any parsing.
  auto missing = initialize_tovil((dir.path() / "none.json").string());
  EXPECT_TRUE(std::get<std::string>(missing).starts_with("Failed to read tovil config: "));
  // An empty jurisdiction list passes every per-code check, so the bad config text itself is what
  // reaches dictionary initialisation and fails.
  auto bad_config = initialize_tovil(dir.write("vxq_config.json", init_json("not packed", "")));
  EXPECT_EQ(std::get<std::string>(bad_config).rfind("Failed to initialize tovil Dictionary v2: ", 0), 0u);
}

TEST(TovilInit, RealDictionaryLoads) {
  TempDir dir;
  std::filesystem::copy_file(TOVIL_JP_DICTIONARY, dir.path() / "JP.vxqd");
  std::string config = read_file(TOVIL_JP_CONFIG_TEXT);
  while (!config.empty() && (config.back() == '\n' || config.back() == '\r')) config.pop_back();
  // Text after the closing brace makes the file invalid JSON, so this must fail even with a good
  // dictionary.
  auto r = initialize_tovil(dir.write("vxq_config.json", init_json(config, jtt("JP")) + R"(, "extra":1)"));
  // An unknown key after the document is not JSON; inside it is ignored.
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  // substr(1) drops init_json's leading '{', so "extra" becomes the first key inside the object,
  // where unknown keys are ignored.
  auto ok = initialize_tovil(dir.write("vxq_config.json", R"({"extra":[1],)" + init_json(config, jtt("JP")).substr(1)));
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<TovilSessionStore>>(ok)) << std::get<std::string>(ok);
  auto& store = *std::get<std::unique_ptr<TovilSessionStore>>(ok);
  EXPECT_EQ(store.session_count(), 0u);
  // With the document's own law code, provisions get their position keys.
  auto keyed = tovil_parse(store.parser(), "第一条　この法律は\n第二条　前条", std::nullopt, std::string("129AC0000000089"),
                           std::nullopt);
  ASSERT_EQ(keyed[0].paragraphs.size(), 2u);
  const std::string first = std::get<tovil_core::TextParagraph>(keyed[0].paragraphs[0]).poskey;
  const std::string second = std::get<tovil_core::TextParagraph>(keyed[0].paragraphs[1]).poskey;
  EXPECT_FALSE(first.empty());
  EXPECT_NE(first, second);
  auto plain = tovil_parse(store.parser(), "第一条　この法律は", std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(std::get<tovil_core::TextParagraph>(plain[0].paragraphs[0]).poskey, "");
}

// A selective parse of some paragraphs gives what the whole-document parse
// gives for them, over whole real statutes.
TEST(TovilInit, SelectiveParseMatchesTheWholeParse) {
  // The same pattern as real_store, kept inline because this test needs only the parser.
  TempDir dir;
  std::filesystem::copy_file(TOVIL_JP_DICTIONARY, dir.path() / "JP.vxqd");
  std::string config = read_file(TOVIL_JP_CONFIG_TEXT);
  while (!config.empty() && (config.back() == '\n' || config.back() == '\r')) config.pop_back();
  auto ok = initialize_tovil(dir.write("vxq_config.json", init_json(config, jtt("JP"))));
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<TovilSessionStore>>(ok));
  const TovilParser& parser = std::get<std::unique_ptr<TovilSessionStore>>(ok)->parser();
  for (const char* statute : {"hasan-ho/416AC0000000075.xml", "shohisha-keiyaku-ho/412AC0000000061.xml"}) {
    const std::string text = tovil_test::statute_lines(
        tovil_test::read_file(std::filesystem::path(PROJECT_SOURCE_DIR) / "testdata" / "statutes" / statute));
    for (const std::optional<std::string>& hou_cd : {std::optional<std::string>(), std::optional<std::string>("X")}) {
      // The first DocumentOptions comes from the loop over hou_cd, with and without a law code.
      tovil_core::DocumentOptions options{0, hou_cd, 5080401};
      const std::vector<tovil_core::ParagraphContent> paragraphs = tovil_core::split_text_paragraphs(text);
      // Two preparations are needed because parse_whole takes ownership of its prepared document,
      // so the selective parse needs its own.
      const auto some_prepared = parser.prepare(options, paragraphs, {}, false);
      const auto whole = parser.parse_whole(parser.prepare(options, paragraphs, {}, false).document);
      ASSERT_EQ(whole.size(), paragraphs.size());
      // Ranges are (first, count) pairs, and the selected results come back concatenated in range
      // order. For example, {3, 5} maps some[0..4] to whole[3..7]. The second range needs at least
      // 80 paragraphs to stay inside `whole`.
      const std::vector<std::pair<size_t, size_t>> ranges = {{3, 5}, {paragraphs.size() / 2, 40}};
      const auto some = parser.parse_selected(*some_prepared.document, ranges);
      size_t k = 0;
      for (auto [first, count] : ranges)
        for (size_t i = first; i < first + count; ++i, ++k) {
          ASSERT_LT(k, some.size());
          const auto& a = std::get<tovil_core::TextParagraph>(whole[i]);
          const auto& b = std::get<tovil_core::TextParagraph>(some[k]);
          EXPECT_EQ(a.text, b.text);
          EXPECT_TRUE(a.link_info_list == b.link_info_list) << statute << " paragraph " << i << ": " << a.text;
        }
      EXPECT_EQ(k, some.size());
    }
  }
}

// ------------------------------------------------- incremental law links --

// A store over the real Japanese jurisdiction, kept in `dir`.
std::unique_ptr<TovilSessionStore> real_store(TempDir& dir) {
  // Returns nullptr rather than failing, so each caller asserts on it.
  std::filesystem::copy_file(TOVIL_JP_DICTIONARY, dir.path() / "JP.vxqd");
  std::string config = read_file(TOVIL_JP_CONFIG_TEXT);
  while (!config.empty() && (config.back() == '\n' || config.back() == '\r')) config.pop_back();
  auto ok = initialize_tovil(dir.write("vxq_config.json", init_json(config, jtt("JP"))));
  if (!std::holds_alternative<std::unique_ptr<TovilSessionStore>>(ok)) return nullptr;
  return std::move(std::get<std::unique_ptr<TovilSessionStore>>(ok));
}

std::vector<ChunkInput> chunk_lines(const std::vector<std::string>& lines, size_t per_chunk) {
  std::vector<ChunkInput> out;
  for (size_t i = 0; i < lines.size(); i += per_chunk) {
    std::string text;
    for (size_t k = i; k < std::min(lines.size(), i + per_chunk); ++k) text += (k == i ? "" : "\n") + lines[k];
    out.push_back({"c" + std::to_string(out.size()), std::move(text)});
  }
  return out;
}

// What a whole parse of the same chunks on a new cache gives.
std::vector<tovil_core::ChunkResult> whole_parse(const std::shared_ptr<const tovil_core::DocumentParser>& parser,
                                                 const std::optional<std::string>& hou_cd,
                                                 std::vector<ChunkInput> chunks) {
  // A new cache at revision 1 parses every chunk from scratch. This is the reference that
  // incremental results must equal.
  tovil_core::IncrementalCache fresh = tovil_core::new_incremental_cache(parser, "vertical", hou_cd, "5080401");
  auto out = tovil_core::parse_document_incremental(fresh, 1, std::move(chunks), std::nullopt);
  EXPECT_TRUE(out.ok());
  return tovil_core::collect_chunk_results(fresh);
}

void expect_same_results(const std::vector<tovil_core::ChunkResult>& got,
                         const std::vector<tovil_core::ChunkResult>& want, const std::string& label) {
  // Compares chunk counts, then paragraph counts per chunk, then each paragraph with
  // paragraph_equal.
  ASSERT_EQ(got.size(), want.size()) << label;
  for (size_t c = 0; c < got.size(); ++c) {
    ASSERT_EQ(got[c].second.size(), want[c].second.size()) << label << " chunk " << c;
    for (size_t k = 0; k < got[c].second.size(); ++k) {
      EXPECT_TRUE(tovil_core::paragraph_equal(got[c].second[k], want[c].second[k], true))
          << label << " chunk " << c << " paragraph " << k;
    }
  }
}

// The Civil Code's law code as its links carry it.
constexpr std::string_view kCivilCode = "H129101630089";

// Counts the links whose law code equals hou_cd. The paragraph must be a TextParagraph, or
// std::get throws.
size_t law_links_to(const tovil_core::ParagraphContent& p, std::string_view hou_cd) {
  size_t n = 0;
  for (const tovil_core::Link& l : std::get<tovil_core::TextParagraph>(p).link_info_list) n += l.hou_cd == hou_cd;
  return n;
}

// After a change to one paragraph, a sync reusing the cached preparations of
// every other paragraph gives exactly the links of a whole parse.
TEST(TovilIncremental, OneParagraphChangeGivesTheLinksOfAWholeParse) {
  TempDir dir;
  auto store = real_store(dir);
  ASSERT_NE(store, nullptr);
  const auto& parser = store->document_parser();
  struct Case {
    const char* statute;
    std::optional<std::string> hou_cd;
  };
  for (const Case& c : {Case{"hasan-ho/416AC0000000075.xml", std::nullopt},
                        Case{"hasan-ho/416AC0000000075.xml", std::string("416AC0000000075")},
                        Case{"shohisha-keiyaku-ho/412AC0000000061.xml", std::string("412AC0000000061")},
                        Case{"shakuchi-shakuya-ho/403AC0000000090.xml", std::nullopt}}) {
    const std::string label = std::string(c.statute) + (c.hou_cd ? " with its law code" : "");
    std::vector<std::string> lines;
    {
      std::istringstream in(tovil_test::statute_lines(tovil_test::read_file(
          std::filesystem::path(PROJECT_SOURCE_DIR) / "testdata" / "statutes" / c.statute)));
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    // More than 60 lines gives at least four 20-line chunks, so there is a middle chunk and
    // grown[1] exists.
    ASSERT_GT(lines.size(), 60u) << label;
    tovil_core::IncrementalCache cache = tovil_core::new_incremental_cache(parser, "vertical", c.hou_cd, "5080401");
    ASSERT_TRUE(tovil_core::parse_document_incremental(cache, 1, chunk_lines(lines, 20), std::nullopt).ok());
    // An article of the middle chunk now also names the Civil Code.
    size_t target = lines.size() / 2;
    // Searches forward from the middle for an article heading: a line that starts with 第 and
    // contains 条.
    while (target < lines.size() && !(lines[target].starts_with("第") && lines[target].find("条") != std::string::npos))
      ++target;
    ASSERT_LT(target, lines.size()) << label;
    const std::string original = lines[target];
    // Appending to a line keeps the line count, so only the chunk holding `target` differs and a
    // partial reparse is possible.
    lines[target] += "民法第九十条の規定を準用する。";
    auto out = tovil_core::parse_document_incremental(cache, 2, chunk_lines(lines, 20), std::nullopt);
    ASSERT_TRUE(out.ok()) << label;
    EXPECT_FALSE(out->stats.reparsed_document) << label;
    EXPECT_EQ(out->stats.reparsed_chunks, 1u) << label;
    ASSERT_EQ(out->changed.size(), 1u) << label;
    // Chunks hold 20 lines and each line is one paragraph, so target % 20 is its index within its
    // chunk. For example, target 67 is paragraph 7 of c3.
    const auto& changed = out->changed[0].second[target % 20];
    EXPECT_GE(law_links_to(changed, kCivilCode), 1u) << label << ": " << lines[target];
    expect_same_results(tovil_core::collect_chunk_results(cache), whole_parse(parser, c.hou_cd, chunk_lines(lines, 20)),
                        label);
    // A paragraph added to another chunk reshapes it: a whole parse, where
    // every other chunk takes its cached definitions and links.
    std::vector<ChunkInput> grown = chunk_lines(lines, 20);
    // The extra paragraph changes the chunk structure, which the test expects to force a
    // whole-document reparse.
    grown[1].text += "\n第百条　民法（明治二十九年法律第八十九号）及び商法の特例";
    out = tovil_core::parse_document_incremental(cache, 3, grown, std::nullopt);
    ASSERT_TRUE(out.ok()) << label;
    EXPECT_TRUE(out->stats.reparsed_document) << label;
    expect_same_results(tovil_core::collect_chunk_results(cache), whole_parse(parser, c.hou_cd, grown),
                        label + " after an insertion");
    // Restoring the original line at revision 4 must reproduce the whole parse of the untouched
    // text, with no stale links left over.
    lines[target] = original;
    out = tovil_core::parse_document_incremental(cache, 4, chunk_lines(lines, 20), std::nullopt);
    ASSERT_TRUE(out.ok()) << label;
    expect_same_results(tovil_core::collect_chunk_results(cache), whole_parse(parser, c.hou_cd, chunk_lines(lines, 20)),
                        label + " back to the original");
  }
}

// Changing an abbreviation definition re-links the paragraphs in its scope,
// though their own chunks did not change.
TEST(TovilIncremental, ChangedAbbreviationRelinksItsScope) {
  TempDir dir;
  auto store = real_store(dir);
  ASSERT_NE(store, nullptr);
  const auto& parser = store->document_parser();
  // Chunk a defines an abbreviation `name` for the Civil Code. Chunks b and c refer to 法 alone, so
  // whether they link depends on that definition.
  auto chunks = [](std::string_view name) {
    return std::vector<ChunkInput>{
        {"a", "第一条　この法律は、民法（明治二十九年法律第八十九号。以下「" + std::string(name) +
                  "」という。）の特例を定める。"},
        {"b", "第二条　法第九十条の規定は、適用しない。"},
        {"c", "第三条　契約については、法第九十五条の規定を準用する。\n第四条　この法律は、公布の日から施行する。"}};
  };
  tovil_core::IncrementalCache cache = tovil_core::new_incremental_cache(parser, "vertical", std::nullopt, "5080401");
  ASSERT_TRUE(tovil_core::parse_document_incremental(cache, 1, chunks("法"), std::nullopt).ok());
  // Reads the cache's current paragraphs directly, so it reflects the latest sync.
  auto links_of = [&](size_t chunk, size_t k) { return law_links_to(cache.chunks[chunk].paragraphs[k], kCivilCode); };
  ASSERT_GE(links_of(1, 0), 1u);
  ASSERT_GE(links_of(2, 0), 1u);
  // The abbreviation is now 旧法: 法 alone no longer names the Civil Code.
  auto out = tovil_core::parse_document_incremental(cache, 2, chunks("旧法"), std::nullopt);
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->stats.reparsed_document);
  EXPECT_TRUE(out->stats.context_changed);
  std::vector<std::string> ids;
  for (const auto& [id, paragraphs] : out->changed) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(links_of(1, 0), 0u);
  EXPECT_EQ(links_of(2, 0), 0u);
  expect_same_results(tovil_core::collect_chunk_results(cache), whole_parse(parser, std::nullopt, chunks("旧法")),
                      "旧法");
  // And back: the scope is linked again.
  out = tovil_core::parse_document_incremental(cache, 3, chunks("法"), std::nullopt);
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->stats.context_changed);
  EXPECT_GE(links_of(1, 0), 1u);
  EXPECT_GE(links_of(2, 0), 1u);
  expect_same_results(tovil_core::collect_chunk_results(cache), whole_parse(parser, std::nullopt, chunks("法")), "法");
  // A change elsewhere keeps the definition: only that chunk is parsed.
  auto edited = chunks("法");
  edited[2].text = "第三条　契約については、法第九十六条の規定を準用する。\n第四条　この法律は、公布の日から施行する。";
  out = tovil_core::parse_document_incremental(cache, 4, edited, std::nullopt);
  ASSERT_TRUE(out.ok());
  EXPECT_FALSE(out->stats.reparsed_document);
  EXPECT_EQ(out->stats.reparsed_chunks, 1u);
  expect_same_results(tovil_core::collect_chunk_results(cache), whole_parse(parser, std::nullopt, edited), "edited");
}

// ---------------------------------------------------------------- sync --

struct SyncFixture : ::testing::Test {
  // Every sync in the fixture shares this store and `options`. Tests change options fields in
  // place to trigger the option-change paths.
  TovilSessionStore store{std::make_shared<const TovilParser>(tovil_core::new_jurisdiction_table())};
  TovilSendOptions options{std::nullopt, std::nullopt, std::string("5080401")};

  // Three chunks, a, b and c; only the third text can vary, so changes are expected to show up in
  // chunk c alone.
  static std::vector<ChunkInput> chunks(std::string third = "三") {
    return {{"a", "一"}, {"b", "二"}, {"c", std::move(third)}};
  }
  // `known` is the revision the caller believes the session holds. `v` gives one version per
  // chunk; without it, the session keeps no source cache for patches.
  TovilSyncResult full(const std::string& id, uint64_t revision, std::optional<uint64_t> known,
                       std::vector<ChunkInput> c, std::optional<std::vector<uint64_t>> v) {
    return sync_full_snapshot(store, id, revision, known, std::move(c), std::move(v), options);
  }
  TovilSyncResult patch(const std::string& id, uint64_t revision, std::optional<uint64_t> known,
                        std::vector<TovilChunkPatch> changes, uint64_t count = 3) {
    return sync_patch(store, id, revision, known, std::move(changes), count, options);
  }
  // Reads the store's tick while holding the sessions lock.
  uint64_t tick() {
    auto lock = store.lock_sessions();
    return store.table().tick;
  }
};

// Records the error message as a test failure before std::get throws on an error result.
TovilSyncOutcome ok(const TovilSyncResult& r) {
  if (const auto* e = std::get_if<TovilSyncError>(&r)) ADD_FAILURE() << e->message;
  return std::get<TovilSyncOutcome>(r);
}
// Returns an empty error when the result succeeded, so the caller's message comparison fails
// instead of throwing.
TovilSyncError err(const TovilSyncResult& r) {
  EXPECT_TRUE(std::holds_alternative<TovilSyncError>(r));
  return std::holds_alternative<TovilSyncError>(r) ? std::get<TovilSyncError>(r) : TovilSyncError{};
}

TEST_F(SyncFixture, SessionIdRules) {
  // A 128-character id is accepted. 129 characters, empty, an underscore and a space are all
  // refused.
  EXPECT_EQ(ok(full(std::string(128, 'a'), 1, std::nullopt, chunks(), std::nullopt)).changed.size(), 3u);
  const uint64_t before = tick();
  for (const std::string& bad : {std::string(129, 'a'), std::string(), std::string("a_b"), std::string("a b")}) {
    const TovilSyncError e = err(full(bad, 1, std::nullopt, chunks(), std::nullopt));
    EXPECT_EQ(e.message, "invalid tovil session id");
    EXPECT_FALSE(e.full_snapshot_required);
    EXPECT_EQ(err(patch(bad, 1, std::nullopt, {})).message, "invalid tovil session id");
  }
  // An unchanged tick shows that refused ids are rejected before the session table is touched.
  EXPECT_EQ(tick(), before);
}

TEST_F(SyncFixture, EvictsTheLeastRecentlyUsedSession) {
  ObserveEvents log;
  // Fills the store with 32 sessions without any eviction being logged. Re-syncing s0 refreshes
  // it, which leaves s1 the least recently used.
  for (int i = 0; i < 32; ++i) ok(full("s" + std::to_string(i), 1, std::nullopt, chunks(), std::nullopt));
  ok(full("s0", 2, 1, chunks(), std::nullopt));  // s1 is now the oldest
  EXPECT_EQ(log.events->count("evicted least recently used tovil session"), 0u);
  // A 33rd session evicts exactly one session, s1, and the eviction event names it.
  ok(full("s32", 1, std::nullopt, chunks(), std::nullopt));
  EXPECT_EQ(store.session_count(), 32u);
  ASSERT_EQ(log.events->count("evicted least recently used tovil session"), 1u);
  EXPECT_EQ(log.events->seen.back().second, "s1");
  EXPECT_EQ(err(patch("s1", 2, 1, {})).message, "tovil session is missing; full snapshot required");
}

TEST_F(SyncFixture, RepeatedVersionedSnapshotIsACacheHit) {
  // The same versions with the right known revision are a hit with nothing changed and all 3
  // outputs reused. With no known revision, the hit is returned as a reset and every chunk is sent
  // again.
  const std::vector<uint64_t> v = {1, 1, 1};
  ok(full("d", 1, std::nullopt, chunks(), v));
  const TovilSyncOutcome known = ok(full("d", 1, 1, chunks(), v));
  EXPECT_TRUE(known.cache_hit);
  EXPECT_FALSE(known.reset);
  EXPECT_TRUE(known.changed.empty());
  EXPECT_EQ(known.stats.reused_output_chunks, 3u);
  const TovilSyncOutcome fresh = ok(full("d", 1, std::nullopt, chunks(), v));
  EXPECT_TRUE(fresh.cache_hit);
  EXPECT_TRUE(fresh.reset);
  EXPECT_EQ(fresh.changed.size(), 3u);
}

TEST_F(SyncFixture, ReusedVersionWithNewTextFallsBackToHashes) {
  ObserveEvents log;
  // Chunk c keeps version 1 but its text changes. The logged warning shows versions are not
  // trusted alone, and hashing finds that only c changed.
  ok(full("d", 1, std::nullopt, chunks(), std::vector<uint64_t>{1, 1, 1}));
  const TovilSyncOutcome out = ok(full("d", 2, 1, chunks("変"), std::vector<uint64_t>{1, 1, 1}));
  EXPECT_EQ(log.events->count("tovil full snapshot reused a version for different text; falling back to hash comparison"),
            1u);
  ASSERT_EQ(out.changed.size(), 1u);
  EXPECT_EQ(out.changed[0].first, "c");
}

// The checks in order: a missing session, then a session without a source cache (its snapshot had
// no versions), then a stale known revision. An absent known revision counts as stale too.
TEST_F(SyncFixture, PatchChecks) {
  EXPECT_EQ(err(patch("p", 1, std::nullopt, {})).message, "tovil session is missing; full snapshot required");
  ok(full("p", 1, std::nullopt, chunks(), std::nullopt));
  const TovilSyncError no_source = err(patch("p", 2, 1, {}));
  EXPECT_EQ(no_source.message, "tovil source cache is missing; full snapshot required");
  EXPECT_TRUE(no_source.full_snapshot_required);
  ok(full("p", 2, 1, chunks(), std::vector<uint64_t>{1, 1, 1}));
  EXPECT_EQ(err(patch("p", 3, 1, {})).message, "tovil revision is stale; full snapshot required");
  EXPECT_EQ(err(patch("p", 3, std::nullopt, {})).message, "tovil revision is stale; full snapshot required");
  // A chunk count of 4 against the cached 3 is a structure change.
  EXPECT_EQ(err(patch("p", 3, 2, {}, 4)).message, "tovil chunk structure changed; full snapshot required");
  const std::string structure = "tovil chunk patch does not match cached structure; full snapshot required";
  // Patches are {index, id, text, version}. Out-of-order indexes, an index past the end, and an id
  // that does not match its index are all refused.
  EXPECT_EQ(err(patch("p", 3, 2, {{2, "c", "x", 2}, {1, "b", "y", 2}})).message, structure);
  EXPECT_EQ(err(patch("p", 3, 2, {{3, "d", "x", 2}})).message, structure);
  EXPECT_EQ(err(patch("p", 3, 2, {{0, "b", "x", 2}})).message, structure);
  // Options must match the session's options exactly for a patch. Restoring them makes the next
  // patch acceptable.
  options.naiyo_gz_ymd = "5080402";
  EXPECT_EQ(err(patch("p", 3, 2, {})).message, "tovil options changed; full snapshot required");
  options.naiyo_gz_ymd = "5080401";
  const TovilSyncOutcome out = ok(patch("p", 3, 2, {{2, "c", "三三", 2}}));
  EXPECT_FALSE(out.reset);
  ASSERT_EQ(out.changed.size(), 1u);
  EXPECT_EQ(out.stats.reparsed_chunks, 1u);
  EXPECT_EQ(out.revision, 3u);
  // The source took the change: a repeat of the same document is a hit.
  EXPECT_TRUE(ok(full("p", 3, 3, chunks("三三"), std::vector<uint64_t>{1, 1, 2})).cache_hit);
  // An empty patch still advances the revision, to 4, with nothing changed.
  const TovilSyncOutcome empty = ok(patch("p", 4, 3, {}));
  EXPECT_TRUE(empty.changed.empty());
  EXPECT_EQ(empty.revision, 4u);
}

TEST_F(SyncFixture, FailedParseKeepsTheSource) {
  // A lower revision and a version list of the wrong length are both refused. The final hit at
  // revision 5 shows neither attempt altered the stored source.
  ok(full("f", 5, std::nullopt, chunks(), std::vector<uint64_t>{1, 1, 1}));
  EXPECT_EQ(err(full("f", 4, 5, chunks("x"), std::vector<uint64_t>{1, 1, 2})).message,
            "stale document revision: current=5, received=4");
  EXPECT_EQ(err(full("f", 6, 5, chunks(), std::vector<uint64_t>{1})).message,
            "chunk version count does not match input chunks");
  EXPECT_TRUE(ok(full("f", 5, 5, chunks(), std::vector<uint64_t>{1, 1, 1})).cache_hit);
}

TEST_F(SyncFixture, SnapshotWithOtherOptionsReplacesTheSession) {
  // Different options make the snapshot start a new session, which takes revision 1 even though
  // the old one was at 7; this is not reported as a reset.
  ok(full("o", 7, std::nullopt, chunks(), std::nullopt));
  options.jkg_style = "horizontal";
  const TovilSyncOutcome out = ok(full("o", 1, std::nullopt, chunks(), std::nullopt));
  EXPECT_FALSE(out.reset);
  EXPECT_EQ(out.revision, 1u);
}

// The real parser, whose caller leaves (sets the stop flag) once the
// document is prepared, while `leave` is set.
class LeavingParser final : public tovil_core::DocumentParser {
 public:
  tovil_core::Preparation prepare(const tovil_core::DocumentOptions& options,
                                  std::vector<tovil_core::ParagraphContent> paragraphs,
                                  const std::vector<tovil_core::ParagraphReuse>& reuse, bool shape) const override {
    tovil_core::Preparation out = real_.prepare(options, std::move(paragraphs), reuse, shape);
    // Comparing the stop pointer means only syncs given &flag are cancelled this way.
    if (leave && options.stop == &flag) flag = true;
    return out;
  }
  std::vector<tovil_core::ParagraphContent> parse_whole(
      std::unique_ptr<tovil_core::PreparedDocument> d) const override {
    return real_.parse_whole(std::move(d));
  }
  std::vector<tovil_core::ParagraphContent> parse_selected(
      const tovil_core::PreparedDocument& d, const std::vector<std::pair<size_t, size_t>>& ranges) const override {
    return real_.parse_selected(d, ranges);
  }

  // mutable because prepare is const yet must set it.
  mutable std::atomic<bool> flag{false};
  std::atomic<bool> leave{false};

 private:
  TovilParser real_{tovil_core::new_jurisdiction_table()};
};

TEST(TovilSyncCancel, ACancelledSyncLeavesItsSessionAsItWas) {
  auto leaving = std::make_shared<LeavingParser>();
  TovilSessionStore store(std::make_shared<const TovilParser>(tovil_core::new_jurisdiction_table()), leaving);
  const TovilSendOptions options{std::nullopt, std::nullopt, std::string("5080401")};
  ASSERT_TRUE(std::holds_alternative<TovilSyncOutcome>(sync_full_snapshot(
      store, "c", 1, std::nullopt, {{"a", "一"}, {"b", "二"}}, std::vector<uint64_t>{1, 1}, options, &leaving->flag)));
  // From here the next full snapshot prepares, finds the flag raised, and throws.
  leaving->leave = true;
  // The paragraph pass finds the flag set and gives up.
  EXPECT_THROW(sync_full_snapshot(store, "c", 2, 1, {{"a", "一"}, {"b", "三"}}, std::vector<uint64_t>{1, 2}, options,
                                  &leaving->flag),
               TovilParseCancelled);
  // A sync that comes with its flag already set gives up before parsing.
  EXPECT_THROW(sync_patch(store, "c", 2, 1, {{1, "b", "三", 2}}, 2, options, &leaving->flag), TovilParseCancelled);
  // Neither cancelled sync removed or added a session.
  EXPECT_EQ(store.session_count(), 1u);
  leaving->leave = false;
  leaving->flag = false;
  // Still at revision 1 with its source: the patch applies on top of it.
  const TovilSyncResult r = sync_patch(store, "c", 2, 1, {{1, "b", "三", 2}}, 2, options, &leaving->flag);
  ASSERT_TRUE(std::holds_alternative<TovilSyncOutcome>(r)) << std::get<TovilSyncError>(r).message;
  EXPECT_EQ(std::get<TovilSyncOutcome>(r).revision, 2u);
  ASSERT_EQ(std::get<TovilSyncOutcome>(r).changed.size(), 1u);
  EXPECT_EQ(std::get<TovilSyncOutcome>(r).changed[0].first, "b");
}

TEST(TovilSyncLocking, ALongParseHoldsOnlyItsOwnSession) {
  // The test relies on this parser setting `waiting` once it starts on the text "wait", holding
  // there until `open` is set, and setting `ended` when it finishes.
  auto gated = std::make_shared<tovil_test::StandInParser>();
  TovilSessionStore store(std::make_shared<const TovilParser>(tovil_core::new_jurisdiction_table()), gated);
  const TovilSendOptions options{std::nullopt, std::nullopt, std::string("5080401")};
  auto slow = std::async(std::launch::async, [&] {
    return sync_full_snapshot(store, "slow", 1, std::nullopt, {{"a", "wait"}}, std::nullopt, options);
  });
  // Polls for up to 20 seconds until the slow sync is inside its parse.
  ASSERT_TRUE(kovo::testing::eventually([&] { return gated->waiting.load(); }, std::chrono::seconds(20)));
  // A sync for another session completes while the slow one is parked, so the store is not locked
  // for the whole of a parse.
  const TovilSyncResult fast = sync_full_snapshot(store, "fast", 1, std::nullopt, {{"a", "一"}}, std::nullopt, options);
  EXPECT_TRUE(std::holds_alternative<TovilSyncOutcome>(fast));
  EXPECT_EQ(store.session_count(), 2u);
  // The other session was still in its parse when this one was answered.
  EXPECT_FALSE(gated->ended.load());
  // Releases the parked parse; slow.get() then joins the async task.
  gated->open = true;
  EXPECT_TRUE(std::holds_alternative<TovilSyncOutcome>(slow.get()));
}

// One holder at a time; a waiter gives up after its limit while the lock is
// held and gets it once it is released.
TEST(TovilSessionMutex, WaitersGiveUpOrGetTheLockOnceReleased) {
  // A second try_lock fails, including a timed one, while `held` owns the mutex.
  SessionMutex mutex;
  std::unique_lock<SessionMutex> held(mutex);
  EXPECT_FALSE(mutex.try_lock());
  EXPECT_FALSE(mutex.try_lock_for(std::chrono::milliseconds(10)));
  auto waiter = std::async(std::launch::async, [&] {
    std::unique_lock<SessionMutex> lock(mutex);
    return true;
  });
  // After 50 ms the waiter is still blocked, with no time limit of its own.
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  held.unlock();
  EXPECT_TRUE(waiter.get());
  // Once the waiter's lock is released at the end of its lambda, a timed try succeeds.
  EXPECT_TRUE(mutex.try_lock_for(std::chrono::milliseconds(10)));
  mutex.unlock();
}

TEST(TovilSyncThrow, ASyncThatThrowsDropsItsSession) {
  TovilSessionStore store(std::make_shared<const TovilParser>(tovil_core::new_jurisdiction_table()),
                          std::make_shared<const tovil_test::StandInParser>());
  const TovilSendOptions options{std::nullopt, std::nullopt, std::string("5080401")};
  ASSERT_TRUE(std::holds_alternative<TovilSyncOutcome>(sync_full_snapshot(
      store, "t", 1, std::nullopt, {{"a", "一"}, {"b", "二"}}, std::vector<uint64_t>{1, 1}, options)));
  // The test expects this parser to throw std::runtime_error on the patch text "!". The session is
  // then removed rather than kept in an unknown state.
  EXPECT_THROW(sync_patch(store, "t", 2, 1, {{1, "b", "!", 2}}, 2, options), std::runtime_error);
  EXPECT_EQ(store.session_count(), 0u);
  // With the session gone, even an empty patch is told a full snapshot is required.
  EXPECT_EQ(std::get<TovilSyncError>(sync_patch(store, "t", 2, 1, {}, 2, options)).message,
            "tovil session is missing; full snapshot required");
}

}  // namespace
}  // namespace tovil_session
