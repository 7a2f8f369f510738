/*
 * Exercises search_folders end to end on temporary directory trees built with TempDir and the
 * document helpers from fixtures.h. The tests cover collecting files by depth, extension, hidden
 * and lock-file rules and exclude globs; reading plain text and Office documents; filtering by
 * modification time and exclude keywords; and reporting the first match's lines. Others pin
 * whole-search errors, the result order under one and many TBB threads, and cancellation through
 * the atomic flag passed to every call.
 */
#include "rgo/search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tbb/global_control.h>
#include <unistd.h>

#include <algorithm>
#include <latch>
#include <set>
#include <thread>

#include "fixtures.h"

namespace rgo {
namespace {

using rgo_test::TempDir;
namespace fs = std::filesystem;

// Baseline options: a depth of 1 reaches only the files directly inside a given folder, the four
// supported extensions are enabled, and hidden entries are skipped.
SearchOptions defaults() {
  SearchOptions o;
  o.max_depth = 1;
  o.extensions = {"docx", "xlsx", "pptx", "txt"};
  o.skip_hidden = true;
  return o;
}

// Runs a search with a flag that is never raised; on a SearchError it records a non-fatal failure
// with the message and cause and returns an empty outcome, so the caller's checks fail instead of
// crashing.
SearchOutcome run_ok(std::string_view pattern, const std::vector<fs::path>& paths, const SearchOptions& o) {
  std::atomic<bool> cancel{false};
  auto result = search_folders(pattern, paths, o, cancel);
  if (auto* error = std::get_if<SearchError>(&result)) {
    ADD_FAILURE() << search_error_message(*error) << " / " << error->cause;
    return {};
  }
  return std::move(std::get<SearchOutcome>(result));
}

// A set drops order and duplicates, so tests using it check only which names were reported.
std::set<std::string> file_names(const SearchOutcome& outcome) {
  std::set<std::string> names;
  for (const auto& m : outcome.matches) names.insert(m.path.filename().string());
  return names;
}

TEST(SearchErrors, FailuresOfTheWholeSearch) {
  TempDir dir;
  dir.write("a.txt", "x");
  struct Case {
    const char* name;
    std::vector<std::string> extensions;
    std::vector<std::string> exclude_folders;
    std::string pattern;
    SearchErrorKind kind;
    const char* message;
  };
  // The unsupported extension is named as given, without lowering its case; a malformed exclude
  // glob surfaces as a collection failure, and a pattern that is not valid UTF-8 as a regex
  // failure.
  const Case cases[] = {
      {"unsupported", {"txt", "doc", "xls"}, {}, "x", SearchErrorKind::UnsupportedExtension,
       "Unsupported extension: doc"},
      {"unsupported_keeps_case", {"Doc"}, {}, "x", SearchErrorKind::UnsupportedExtension,
       "Unsupported extension: Doc"},
      {"bad_glob", {"txt"}, {"**/[abc"}, "x", SearchErrorKind::CollectFiles, "Failed to collect files"},
      {"bad_pattern", {"txt"}, {}, "\xFF", SearchErrorKind::Regex, "Failed to build regex"},
  };
  for (const Case& c : cases) {
    SearchOptions o = defaults();
    o.extensions = c.extensions;
    o.exclude_folders = c.exclude_folders;
    std::atomic<bool> cancel{false};
    auto result = search_folders(c.pattern, {dir.path()}, o, cancel);
    ASSERT_TRUE(std::holds_alternative<SearchError>(result)) << c.name;
    const auto& error = std::get<SearchError>(result);
    EXPECT_EQ(error.kind, c.kind) << c.name;
    EXPECT_EQ(search_error_message(error), c.message) << c.name;
  }
}

TEST(SearchFiles, ReportsMatchesAbsentMatchesAndReadErrorsInWalkOrder) {
  TempDir dir;
  dir.write("hit.txt", "前文\n本契\n約書の条項");
  dir.write("miss.txt", "nothing here");
  dir.write("sjis.txt", "\x8C\x5F\x96\xF1\x8F\x91");  // 契約書 in Shift_JIS
  dir.write("doc.docx", rgo_test::docx_with_paragraphs({"本契", "約書"}));
  dir.write("book.xlsx", rgo_test::xlsx_with_shared_strings({"契約書"}));
  dir.write("deck.pptx", rgo_test::pptx_with_paragraphs({"契約", "書"}));
  dir.write("ignored.pdf", "契約書");
  const auto outcome = run_ok("契約書", {dir.path()}, defaults());

  // The file that cannot be loaded appears only in read_errors, not among the matches.
  ASSERT_EQ(outcome.read_errors.size(), 1u);
  EXPECT_EQ(document_read_error_message(outcome.read_errors[0]),
            "Failed to load file: " + (dir.path() / "sjis.txt").string());
  std::map<std::string, std::optional<std::vector<std::string>>> found;
  for (const auto& m : outcome.matches) {
    found[m.path.filename().string()] =
        m.first_match ? std::optional(m.first_match->lines) : std::nullopt;
    EXPECT_TRUE(m.modified_at.has_value());
  }
  using Lines = std::vector<std::string>;
  // Five entries: every readable file with a supported extension, miss.txt included with no first
  // match; the .pdf lies outside the extension list.
  EXPECT_EQ(found.size(), 5u);
  EXPECT_EQ(found["hit.txt"], (Lines{"本契", "約書の条項"}));
  EXPECT_EQ(found["miss.txt"], std::nullopt);
  EXPECT_EQ(found["doc.docx"], (Lines{"本契", "", "約書"}));
  EXPECT_EQ(found["book.xlsx"], (Lines{"契約書"}));
  EXPECT_EQ(found["deck.pptx"], (Lines{"契約", "書"}));
}

TEST(SearchFiles, LineFeedIsCrossedButNotALoneCarriageReturn) {
  TempDir dir;
  dir.write("lf.txt", "a\nb");
  dir.write("crlf.txt", "a\r\nb");
  dir.write("cr.txt", "a\rb");
  dir.write("space.txt", "a b");
  const auto outcome = run_ok("ab", {dir.path()}, defaults());
  std::map<std::string, bool> hit;
  for (const auto& m : outcome.matches) hit[m.path.filename().string()] = m.first_match.has_value();
  EXPECT_EQ(hit, (std::map<std::string, bool>{{"lf.txt", true}, {"crlf.txt", true}, {"cr.txt", false},
                                               {"space.txt", false}}));
}

TEST(SearchCollect, LockFilesHiddenEntriesAndExcludedFoldersAreSkipped) {
  TempDir dir;
  dir.write("keep.docx", rgo_test::docx_with_paragraphs({"x"}));
  dir.write("~$keep.docx", "lock");
  dir.write(".~keep.docx", "owner");
  dir.write("~$folder/inside.txt", "x");
  dir.write(".hidden.txt", "x");
  dir.write(".hidden/inside.txt", "x");
  dir.write("Archive/old.txt", "x");
  dir.write("sub/deep.txt", "x");
  dir.write("sub/archive/older.txt", "x");
  SearchOptions o = defaults();
  o.max_depth = 5;
  o.exclude_folders = {"**/archive"};
  EXPECT_EQ(file_names(run_ok("x", {dir.path()}, o)), (std::set<std::string>{"keep.docx", "deep.txt"}));

  o.skip_hidden = false;
  // With skip_hidden off, the dot-named file and folder contents are reported, while both lock
  // files stay skipped.
  EXPECT_EQ(file_names(run_ok("x", {dir.path()}, o)),
            (std::set<std::string>{"keep.docx", "deep.txt", ".hidden.txt", "inside.txt"}));

  // "archive" alone must equal the whole path, which never happens below a root.
  o.skip_hidden = true;
  o.exclude_folders = {"archive"};
  EXPECT_EQ(file_names(run_ok("x", {dir.path()}, o)),
            (std::set<std::string>{"keep.docx", "deep.txt", "old.txt", "older.txt"}));
}

// A root given by the caller is walked even though its name starts with a dot, but hidden entries
// below it are still skipped.
TEST(SearchCollect, HiddenRootIsWalked) {
  TempDir dir;
  dir.write(".root/a.txt", "x");
  dir.write(".root/.inner/b.txt", "x");
  SearchOptions o = defaults();
  o.max_depth = 3;
  EXPECT_EQ(file_names(run_ok("x", {dir.path() / ".root"}, o)), (std::set<std::string>{"a.txt"}));
}

TEST(SearchCollect, DepthExtensionsAndGivenFiles) {
  TempDir dir;
  const auto top = dir.write("top.txt", "x");
  dir.write("Report.DOCX", rgo_test::docx_with_paragraphs({"x"}));
  dir.write("l1/mid.txt", "x");
  dir.write("l1/l2/low.txt", "x");
  struct Case {
    std::uint64_t depth;
    std::vector<std::string> extensions;
    std::vector<fs::path> paths;
    std::set<std::string> expected;
  };
  // Depth 0 on a folder finds nothing while a file given directly is still taken; each extra level
  // reaches one more layer of folders, extensions match regardless of case, an empty extension
  // list selects nothing, and a path that does not exist yields neither matches nor an error.
  const Case cases[] = {
      {0, {"txt"}, {dir.path()}, {}},
      {0, {"txt"}, {top}, {"top.txt"}},
      {0, {"docx"}, {top}, {}},
      {1, {"txt"}, {dir.path()}, {"top.txt"}},
      {2, {"txt"}, {dir.path()}, {"top.txt", "mid.txt"}},
      {9, {"txt"}, {dir.path()}, {"top.txt", "mid.txt", "low.txt"}},
      {1, {"DOCX"}, {dir.path()}, {"Report.DOCX"}},
      {1, {}, {dir.path()}, {}},
      {1, {"txt"}, {dir.path() / "does-not-exist"}, {}},
  };
  for (const Case& c : cases) {
    SearchOptions o = defaults();
    o.max_depth = c.depth;
    o.extensions = c.extensions;
    EXPECT_EQ(file_names(run_ok("x", c.paths, o)), c.expected) << "depth " << c.depth;
  }
}

TEST(SearchCollect, LinksFifosAndRepeatedRoots) {
  TempDir dir;
  const auto real = dir.write("real.txt", "x");
  fs::create_symlink(real, dir.path() / "link.txt");
  fs::create_directory_symlink(dir.path(), dir.path() / "loop");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.txt").c_str(), 0600), 0);
  SearchOptions o = defaults();
  o.max_depth = 10;
  // The file link and the loop back to the folder are not reported, and the FIFO is neither read
  // nor listed as an error; real.txt is reached once through the folder and once as a given path.
  const auto outcome = run_ok("x", {dir.path(), real}, o);
  ASSERT_EQ(outcome.matches.size(), 2u);  // collected once per given path
  EXPECT_EQ(outcome.matches[0].path, real);
  EXPECT_EQ(outcome.matches[1].path, real);
  EXPECT_TRUE(outcome.read_errors.empty());
}

TEST(SearchFilter, ModifiedAfterIsInclusive) {
  TempDir dir;
  const auto file = dir.write("a.txt", "x");
  rgo_test::set_mtime(file, 1'700'000'000);
  // The bound is in seconds and a file modified exactly at it is kept; a negative bound keeps the
  // file too.
  for (const auto& [bound, kept] : std::vector<std::pair<std::int64_t, bool>>{
           {1'699'999'999, true}, {1'700'000'000, true}, {1'700'000'001, false}, {-5, true}}) {
    SearchOptions o = defaults();
    o.modified_after = bound;
    const auto outcome = run_ok("x", {dir.path()}, o);
    ASSERT_EQ(outcome.matches.size(), kept ? 1u : 0u) << bound;
    if (kept) {
      EXPECT_EQ(outcome.matches[0].modified_at, 1'700'000'000u);
    }
  }
}

TEST(SearchFilter, ExcludeKeywordsFollowCaseSetting) {
  TempDir dir;
  dir.write("old.txt", "this clause is obsolete");
  dir.write("new.txt", "this clause is current");
  struct Case {
    bool case_insensitive;
    std::vector<std::string> keywords;
    std::set<std::string> expected;
  };
  // A file holding an exclude keyword is dropped entirely, the keyword being compared under the
  // pattern's case setting; files where "Clause" is not found case-sensitively are still listed,
  // only without a first match.
  const Case cases[] = {
      {false, {"OBSOLETE"}, {"old.txt", "new.txt"}},
      {true, {"OBSOLETE"}, {"new.txt"}},
      {false, {"obsolete"}, {"new.txt"}},
      {false, {""}, {}},  // the empty keyword is in every text
  };
  for (const Case& c : cases) {
    SearchOptions o = defaults();
    o.case_insensitive = c.case_insensitive;
    o.exclude_keywords = c.keywords;
    EXPECT_EQ(file_names(run_ok("Clause", {dir.path()}, o)), c.expected);
  }
}

TEST(SearchFilter, EmptyPatternReportsFirstLine) {
  TempDir dir;
  dir.write("a.txt", "first\nsecond");
  dir.write("empty.txt", "");
  const auto outcome = run_ok("", {dir.path()}, defaults());
  // Both files match the empty pattern, and the empty file reports a single empty line.
  ASSERT_EQ(outcome.matches.size(), 2u);
  for (const auto& m : outcome.matches) {
    ASSERT_TRUE(m.first_match);
    EXPECT_EQ(m.first_match->lines,
              std::vector<std::string>{m.path.filename() == "a.txt" ? "first" : ""});
  }
}

// Matches first, then read errors marked with "error:", so one vector captures the order of both
// lists.
std::vector<std::string> result_paths(const SearchOutcome& outcome) {
  std::vector<std::string> paths;
  for (const auto& m : outcome.matches) paths.push_back(m.path.string());
  for (const auto& e : outcome.read_errors) paths.push_back("error:" + e.path.string());
  return paths;
}

TEST(SearchOrder, SameOrderWithOneAndManyThreads) {
  TempDir dir;
  for (int f = 0; f < 8; ++f) {
    for (int i = 0; i < 40; ++i) {
      const std::string name = "d" + std::to_string(f) + "/f" + std::to_string(i);
      // Varying sizes so that workers finish out of order.
      dir.write(name + ".txt", std::string(static_cast<std::size_t>((i * 7919) % 20000), 'y') + "needle");
      // Every fifth file gets a companion whose bytes the search fails to load.
      if (i % 5 == 0) dir.write(name + "_bad.txt", "\xFF\xFE");
    }
  }
  SearchOptions o = defaults();
  o.max_depth = 3;
  std::vector<std::string> single;
  {
    // TBB is held to one thread only while this scope lives, giving the reference order.
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    single = result_paths(run_ok("needle", {dir.path()}, o));
  }
  // 8 folders × 40 files give 320 matches, plus 8 failing companions per folder (i = 0, 5, ...,
  // 35), which make 64 read errors.
  ASSERT_EQ(single.size(), 8u * 40u + 8u * 8u);
  // With up to eight threads, each of five rounds must reproduce the single-thread order exactly.
  tbb::global_control many(tbb::global_control::max_allowed_parallelism, 8);
  for (int round = 0; round < 5; ++round) {
    EXPECT_EQ(result_paths(run_ok("needle", {dir.path()}, o)), single) << round;
  }
}

TEST(SearchCancel, FlagSetBeforeTheCall) {
  TempDir dir;
  dir.write("a.txt", "x");
  std::atomic<bool> cancel{true};
  auto result = search_folders("x", {dir.path()}, defaults(), cancel);
  ASSERT_TRUE(std::holds_alternative<SearchError>(result));
  // A flag already raised ends the search with the cancelled error instead of a result.
  EXPECT_EQ(search_error_message(std::get<SearchError>(result)), "Operation cancelled");
}

TEST(SearchCancel, FlagSetWhileRunningEndsCancelled) {
  TempDir dir;
  for (int i = 0; i < 3000; ++i) dir.write("d" + std::to_string(i % 30) + "/f" + std::to_string(i) + ".txt", "text");
  SearchOptions o = defaults();
  o.max_depth = 2;
  // The flag is raised as soon as the search thread is about to start; a
  // round in which the whole search got done first proves nothing and runs
  // again. A search that never looks at the flag finishes every round.
  bool saw_cancel = false;
  for (int round = 0; round < 20 && !saw_cancel; ++round) {
    std::atomic<bool> cancel{false};
    // The latch lets the main thread raise the flag only once the searcher thread has started.
    std::latch starting(1);
    // Starts as an outcome, so a round that finishes before seeing the flag leaves no error and
    // the loop tries again.
    SearchResult result = SearchOutcome{};
    std::thread searcher([&] {
      starting.count_down();
      result = search_folders("x", {dir.path()}, o, cancel);
    });
    starting.wait();
    cancel = true;
    searcher.join();
    if (auto* error = std::get_if<SearchError>(&result)) {
      EXPECT_EQ(error->kind, SearchErrorKind::Cancelled);
      saw_cancel = true;
    }
  }
  EXPECT_TRUE(saw_cancel);
}

}  // namespace
}  // namespace rgo
