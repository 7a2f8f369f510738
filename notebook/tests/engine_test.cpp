/*
 * Tests the notebook engine end to end through its free functions. The fallback engine keeps
 * chunks in memory and answers with the development stub. The static Japanese engine keeps a
 * SQLite database and a cache JSON per notebook under its data folder. Ingest calls are checked
 * for file and folder refusals: extensions, special files, links, system directories, names
 * swapped while open, the text budget and broken worksheets. The environment variables that pick
 * the engine are covered last. Each test uses its own TempFolder, and ok unwraps an EngineResult.
 */
#include "notebook/engine.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>

#include "kovo_fs_testing/swap_on_open.h"
#include "orvane_ingest/source_policy.h"
#include "orvane_ingest_testing/char_model.h"
#include "orvane_parsers/parsed.h"
#include "temp_folder.h"

namespace notebook {
namespace {

namespace fs = std::filesystem;
using kovo_server::testing::TempFolder;

// A fixed notebook id, so the per-notebook file names checked below ("notebook-<id>.sqlite",
// "-cache.json") can be spelled out.
const orvane::Uuid kNotebook = *orvane::Uuid::parse("6f9619ff-8b86-4d11-b42d-00c04fc964ff");

template <class T>
const T& ok(const EngineResult<T>& r) {
  // On an error this records a non-fatal failure with the error text. The std::get below then
  // throws bad_variant_access, which ends the test as an exception instead of letting it read an
  // empty value.
  if (auto* e = std::get_if<NotebookEngineError>(&r)) ADD_FAILURE() << e->show();
  return std::get<T>(r);
}

TEST(NotebookEngineErrors, DisplayTexts) {
  EXPECT_EQ(NotebookEngineError::toolkit("x").show(), "orvane: x");
  EXPECT_EQ(NotebookEngineError::file_rejected("file not found").show(), "file rejected: file not found");
  EXPECT_EQ(NotebookEngineError::folder_rejected("y").show(), "folder rejected: y");
  EXPECT_EQ(NotebookEngineError::llm_not_configured().show(),
            "ローカル LLM が構成されていません (NOTEBOOK_LLM_GGUF_PATH 未設定 または feature local-llm 無効)");
  EXPECT_EQ(NotebookError::io("e").show(), "io: e");
  EXPECT_EQ(NotebookError::json("e").show(), "json: e");
}

TEST(NotebookEngineSettings, DimensionAndCaptionSwitch) {
  // A null or empty value falls back to 1024. A leading plus is accepted, so "+256" gives 256.
  // Negatives and trailing junk ("-1", "12x") also fall back to 1024.
  EXPECT_EQ(parse_vector_dim(nullptr), 1024u);
  EXPECT_EQ(parse_vector_dim(""), 1024u);
  EXPECT_EQ(parse_vector_dim("+256"), 256u);
  EXPECT_EQ(parse_vector_dim("64"), 64u);
  EXPECT_EQ(parse_vector_dim("-1"), 1024u);
  EXPECT_EQ(parse_vector_dim("12x"), 1024u);
  // Only the exact text "true", in any case, or "1" disables captions. "yes", "0", the empty text
  // and "true " with a trailing space leave them on.
  for (const char* on : {"true", "TRUE", "tRuE", "1"}) EXPECT_TRUE(caption_enrichment_disabled(on)) << on;
  for (const char* off : {"yes", "0", "", "true "}) EXPECT_FALSE(caption_enrichment_disabled(off)) << off;
  EXPECT_FALSE(caption_enrichment_disabled(nullptr));
}

TEST(NotebookEngine, FallbackEngineIngestsInMemoryAndAnswersWithTheStub) {
  TempFolder dir("nb-engine");
  const auto file = dir.write("契約.md", "# 契約\n\n第一条 甲は乙に対し、目的物を引き渡す。\n");
  auto engine = new_fallback_engine(std::make_shared<SharedRegistry>());
  // The fallback engine starts with its LLM slot already filled. The answer prefix checked below
  // shows that it is the development stub.
  ASSERT_TRUE(engine->llm_slot->has_llm());
  const auto outcome = ok(ingest_notebook_source(*engine, kNotebook, file));
  EXPECT_GT(outcome.chunks, 0u);
  EXPECT_TRUE(outcome.source_id);
  EXPECT_FALSE(outcome.unchanged);
  auto sdk = ok(open_notebook_store(*engine, kNotebook));
  // Opening the same notebook twice yields the same facade pointer, so the facade is kept per
  // notebook.
  EXPECT_EQ(sdk.get(), ok(open_notebook_store(*engine, kNotebook)).get());
  std::string answer;
  auto sink = std::make_shared<orvane::TextSink>([&](std::string p) { answer += p; });
  auto cited = sdk->ask_with_citations(orvane::AskOptions{}, "目的物の引渡し", sink);
  ASSERT_TRUE(cited) << cited.error().show();
  // The pieces streamed into the sink are joined in answer. The stub's prefix shows that the stub
  // produced the text.
  EXPECT_TRUE(answer.starts_with("(開発スタブ応答)")) << answer;
  // Deleting forgets the in-memory chunks and writes nothing.
  EXPECT_FALSE(delete_notebook_files(*engine, kNotebook));
  auto fresh = ok(open_notebook_store(*engine, kNotebook));
  // After the delete, a new open builds a new facade instead of reusing the old one.
  EXPECT_NE(fresh.get(), sdk.get());
  // The folder still holds only the one source file that was written, so nothing was written next
  // to it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(NotebookEngine, SourceChecksComeBeforeTheStore) {
  TempFolder dir("nb-engine");
  auto engine = new_fallback_engine(std::make_shared<SharedRegistry>());
  // Each case gives a file name, whether to create it first, and the refusal text that is
  // expected.
  struct Case {
    std::string name;
    bool create;
    std::string error;
  } cases[] = {
      {"missing.md", false, "file rejected: file not found"},
      {"noext", true, "file rejected: extension not allowed"},
      {".md", true, "file rejected: extension not allowed"},
      {"a.markdown", true, "file rejected: extension not allowed"},
      {"a.txt.gz", true, "file rejected: extension not allowed"},
  };
  for (const auto& c : cases) {
    const fs::path path = c.create ? dir.write(c.name, "text") : dir.path() / c.name;
    auto r = ingest_notebook_source(*engine, kNotebook, path);
    ASSERT_TRUE(std::holds_alternative<NotebookEngineError>(r)) << c.name;
    EXPECT_EQ(std::get<NotebookEngineError>(r).show(), c.error);
  }
  // Something is there that is no file to read: the reply says so.
  const fs::path fifo = dir.path() / "pipe.txt";
  // The pipe and the socket carry accepted extensions (.txt, .md), so their refusal can only come
  // from the file-type check.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path socket_path = dir.path() / "socket.md";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path has a fixed size. This check keeps the strcpy below inside it.
  ASSERT_LT(socket_path.native().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A directory and a device are refused with the same "not a regular file" text as the pipe and
  // the socket.
  for (const fs::path& special : {fifo, socket_path, dir.path(), fs::path("/dev/null")}) {
    auto r = ingest_notebook_source(*engine, kNotebook, special);
    ASSERT_TRUE(std::holds_alternative<NotebookEngineError>(r)) << special;
    EXPECT_EQ(std::get<NotebookEngineError>(r).show(), "file rejected: not a regular file") << special;
  }
  ::close(listener);
  // An upper-case extension such as ".TXT" is accepted, so the extension check ignores case.
  const auto upper = dir.write("UPPER.TXT", "本文です。");
  EXPECT_GT(ok(ingest_notebook_source(*engine, kNotebook, upper)).chunks, 0u);
}

TEST(NotebookEngine, WalkSkipsHiddenNamesAndLinksAndKeepsAcceptedExtensions) {
  TempFolder dir("nb-walk");
  dir.write("a.DOCX", "x");
  dir.write("b.md", "x");
  dir.write("c.markdown", "x");
  dir.write("d.gz", "x");
  dir.write(".hidden.md", "x");
  dir.write(".dir/e.md", "x");
  dir.write("sub/f.txt", "x");
  // This link points back to the root. Following it would make the walk recurse without end, so
  // the walk must not follow links.
  fs::create_directory_symlink(dir.path(), dir.path() / "sub" / "loop");
  // This is a link to an accepted regular file, and it is still left out of the walk.
  fs::create_symlink(dir.path() / "b.md", dir.path() / "link.md");
  std::vector<fs::path> files;
  // The walk reports success as a result that tests false and appends the paths it finds to files.
  ASSERT_FALSE(collect_source_files(dir.path(), files));
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(fs::relative(f, dir.path()).string());
  std::sort(names.begin(), names.end());
  // ".DOCX" is kept, regardless of case. ".markdown" and ".gz" are refused by extension. The
  // hidden file, everything under the hidden folder and both links are skipped.
  EXPECT_EQ(names, (std::vector<std::string>{"a.DOCX", "b.md", "sub/f.txt"}));
  std::vector<fs::path> none;
  auto error = collect_source_files(dir.path() / "nope", none);
  ASSERT_TRUE(error);
  // A folder that does not exist gives an error whose text starts with "orvane: read dir ".
  EXPECT_TRUE(error->show().starts_with("orvane: read dir ")) << error->show();
}

TEST(NotebookEngine, FolderIngestCapsAtOneHundredFilesInPathOrder) {
  TempFolder dir("nb-folder");
  for (int i = 0; i < 103; ++i) {
    char name[32];
    // Three-digit zero padding makes name order match number order: f000 through f102.
    std::snprintf(name, sizeof name, "f%03d.txt", i);
    dir.write(name, "条文 " + std::to_string(i));
  }
  auto engine = new_fallback_engine(std::make_shared<SharedRegistry>());
  const auto folder = ok(ingest_notebook_folder(*engine, kNotebook, dir.path()));
  // Of the 103 files, the first 100 in path order are ingested, and the last three (f100 to f102)
  // are only counted in skipped.
  ASSERT_EQ(folder.files.size(), 100u);
  EXPECT_EQ(folder.skipped, 3u);
  EXPECT_EQ(folder.files.front().first.filename(), "f000.txt");
  EXPECT_EQ(folder.files.back().first.filename(), "f099.txt");
  // A relatively named folder that does not exist is refused as not found.
  auto relative = ingest_notebook_folder(*engine, kNotebook, "relative-folder");
  EXPECT_EQ(std::get<NotebookEngineError>(relative).show(), "folder rejected: directory not found");
}

// "/tmp/../etc" typed out from the temporary folder: it walks up to the
// root and names /etc without being /etc as text.
fs::path etc_reached_through_dots() {
  // Takes one ".." per component of the temp path. With "/tmp", relative_path is "tmp", so the
  // result is "/tmp/../etc".
  const fs::path temp = fs::temp_directory_path();
  fs::path out = temp;
  for (const auto& component : temp.relative_path()) {
    (void)component;
    out /= "..";
  }
  return out / "etc";
}

TEST(NotebookEngine, FolderPolicyIsDecidedOnTheResolvedPath) {
  TempFolder dir("nb-policy");
  fs::create_directory_symlink("/etc", dir.path() / "etc-link");
  auto engine = new_fallback_engine(std::make_shared<SharedRegistry>());
  // These are three spellings of /etc: literal, through "..", and through a link. Each one is
  // refused, so the system-directory check runs on the resolved path.
  for (const fs::path& folder : {fs::path("/etc"), etc_reached_through_dots(), dir.path() / "etc-link"}) {
    auto r = ingest_notebook_folder(*engine, kNotebook, folder);
    ASSERT_TRUE(std::holds_alternative<NotebookEngineError>(r)) << folder;
    EXPECT_EQ(std::get<NotebookEngineError>(r).show(), "folder rejected: system directory is not indexable");
  }
  // A link to an ordinary folder is walked where it leads.
  dir.write("real/a.txt", "甲は乙に対し代金を支払う。");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "real-link");
  // The link resolves to an ordinary folder, so its one file is ingested there.
  const auto folder = ok(ingest_notebook_folder(*engine, kNotebook, dir.path() / "real-link"));
  ASSERT_EQ(folder.files.size(), 1u);
  EXPECT_GT(ok(folder.files[0].second).chunks, 0u);
}

TEST(NotebookEngine, FileLinksAreJudgedByTheFileTheyReach) {
  TempFolder dir("nb-file-link");
  // x.txt reaches /etc/passwd and notes.txt reaches "notes". Both targets lack an accepted
  // extension, so both are refused by extension even though the link names end in ".txt".
  fs::create_symlink("/etc/passwd", dir.path() / "x.txt");
  dir.write("notes", "甲は乙に対し代金を支払う。");
  fs::create_symlink(dir.path() / "notes", dir.path() / "notes.txt");
  dir.write("real.md", "# 総則\n\n甲は乙に対し代金を支払う。\n");
  // "alias" has no extension, but its target real.md does, so it is ingested.
  fs::create_symlink(dir.path() / "real.md", dir.path() / "alias");
  auto engine = new_fallback_engine(std::make_shared<SharedRegistry>());
  struct Case {
    const char* name;
    std::string error;  // empty: ingested
  } cases[] = {
      {"x.txt", "file rejected: extension not allowed"},
      {"notes.txt", "file rejected: extension not allowed"},
      {"alias", ""},
  };
  for (const auto& c : cases) {
    auto r = ingest_notebook_source(*engine, kNotebook, dir.path() / c.name);
    if (c.error.empty()) {
      EXPECT_GT(ok(r).chunks, 0u) << c.name;
    } else {
      ASSERT_TRUE(std::holds_alternative<NotebookEngineError>(r)) << c.name;
      EXPECT_EQ(std::get<NotebookEngineError>(r).show(), c.error) << c.name;
    }
  }
  // With an accepted extension at both ends, the policy still judges the
  // target: a text file below /etc is a system file.
  auto shadowed = orvane::resolve_source(dir.path() / "x.txt", orvane::SourceEntry::File);
  EXPECT_EQ(shadowed.path, "/etc/passwd");
  EXPECT_EQ(shadowed.verdict.message, orvane::kSystemDirectory);
}

TEST(NotebookEngine, ASourceSwappedForALinkStoresOnlyWhatWasOpenedAndJudged) {
  using kovo::fs::OpenStage;
  using kovo::fs::testing::SwapOnOpen;
  TempFolder dir("nb-swap");
  const auto file = dir.write("docs/notes.txt", "甲は乙に対し目的物を引き渡す。");
  const auto secret = dir.write("elsewhere/secret.txt", "外部の秘密の本文");
  auto engine = new_fallback_engine(std::make_shared<SharedRegistry>());
  // Holding the store from the facade's ingest config lets the test read the stored text back
  // later.
  auto store = ok(open_notebook_store(*engine, kNotebook))->ingest_config().store;
  // Joins every stored text piece of the outcome's source, so the test can compare it with the
  // file contents.
  auto stored = [&](const IngestOutcome& outcome) {
    std::string all;
    for (const auto& text : store->source_text(*outcome.source_id).value()) all += text;
    return all;
  };
  {
    // Once open, the name turns into a link out of the folder.
    SwapOnOpen swap(file, secret, OpenStage::Opened);
    const auto outcome = ok(ingest_notebook_source(*engine, kNotebook, file));
    ASSERT_TRUE(swap.swapped());
    // The stored text is the original file's, not the secret's. What was opened is what was
    // stored.
    EXPECT_EQ(stored(outcome), "甲は乙に対し目的物を引き渡す。");
  }
  // Just before the open, after any look at the name, it turns into a link
  // to a system file: the file opened is judged, and refused.
  const auto other = dir.write("docs/more.txt", "乙は代金を支払う。");
  std::vector<std::pair<fs::path, EngineResult<IngestOutcome>>> files;
  {
    SwapOnOpen swap(other, "/etc/passwd", OpenStage::BeforeOpen);
    // docs now holds notes.txt, which the first block turned into a link, and more.txt, which this
    // swap turns into a link to /etc/passwd once the walk has seen the name.
    files = ok(ingest_notebook_folder(*engine, kNotebook, dir.path() / "docs")).files;
    ASSERT_TRUE(swap.swapped());
  }
  ASSERT_EQ(files.size(), 1u);  // notes.txt is a link now, and left out
  EXPECT_EQ(files[0].first.filename(), "more.txt");
  ASSERT_TRUE(std::holds_alternative<NotebookEngineError>(files[0].second));
  // The opened target, /etc/passwd, has no accepted extension, so the refusal reads as an
  // extension refusal.
  EXPECT_EQ(std::get<NotebookEngineError>(files[0].second).show(), "file rejected: extension not allowed");
  // Only the notes.txt source from the first block is in the store. The refused file added
  // nothing.
  EXPECT_EQ(store->count_sources(kNotebook).value(), 1u);
}

TEST(NotebookEngine, AFileBeyondTheBudgetFailsAloneInItsFolder) {
  TempFolder dir("nb-budget");
  const std::string line(1000, 'a');
  {
    std::ofstream big(dir.path() / "big.txt", std::ios::binary);
    // kept counts only the 1000 'a' bytes of each line, not the blank-line separators. The loop
    // runs while kept <= the limit, so the letters alone end up past kMaxExtractedTextBytes.
    for (std::uint64_t kept = 0; kept <= orvane::kMaxExtractedTextBytes; kept += line.size())
      big << line << "\n\n";
  }
  dir.write("small.txt", "甲は乙に対し代金を支払う。");
  auto engine = new_fallback_engine(std::make_shared<SharedRegistry>());
  const auto folder = ok(ingest_notebook_folder(*engine, kNotebook, dir.path()));
  // big.txt comes before small.txt in path order. Only big.txt fails, with the 32 MiB text, and
  // small.txt is still ingested.
  ASSERT_EQ(folder.files.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<NotebookEngineError>(folder.files[0].second));
  EXPECT_EQ(std::get<NotebookEngineError>(folder.files[0].second).show(),
            "orvane: parse: the file yields more than 32 MiB of text, the limit for one file");
  EXPECT_GT(ok(folder.files[1].second).chunks, 0u);
}

// A worksheet cut short after ten good rows fails its file with the
// reader's reason, as every other broken file does, and the folder's other
// files go in.
TEST(NotebookEngine, AWorksheetThatDoesNotParseFailsItsFile) {
  TempFolder dir("nb-cut-sheet");
  // KOVO_TESTDATA_DIR can point at the test data. Otherwise the relative "testdata" folder is
  // used.
  const char* testdata = std::getenv("KOVO_TESTDATA_DIR");
  // The copy gets a Japanese name. Its UTF-8 first byte is above every ASCII byte, so it sorts
  // after small.txt, which is why it is files[1] below.
  fs::copy_file(fs::path(testdata ? testdata : "testdata") / "workbooks" / "cut-sheet.xlsx", dir.path() / "名簿.xlsx");
  dir.write("small.txt", "甲は乙に対し代金を支払う。");
  auto engine = new_fallback_engine(std::make_shared<SharedRegistry>());
  const auto folder = ok(ingest_notebook_folder(*engine, kNotebook, dir.path()));
  ASSERT_EQ(folder.files.size(), 2u);
  EXPECT_GT(ok(folder.files[0].second).chunks, 0u);
  ASSERT_TRUE(std::holds_alternative<NotebookEngineError>(folder.files[1].second));
  EXPECT_EQ(std::get<NotebookEngineError>(folder.files[1].second).show(),
            "orvane: parse: xlsx: xl/worksheets/sheet1.xml: XML error: no element found at line 1, column 1664");
}

TEST(NotebookEngine, StaticEngineKeepsOneDatabasePerNotebookAndDeletesItsFiles) {
  TempFolder dir("nb-static");
  const fs::path model = dir.path() / "model";
  orvane::testing::write_char_model(model, {"甲は乙に対し目的物を引き渡す。", "賃料は毎月末日に支払う。"}, 16);
  const fs::path data = dir.path() / "data";
  // The 16 here is the same value that was passed to write_char_model above.
  auto built = new_static_jp_engine(model, data, 16, nullptr);
  auto engine = ok(built);
  // Unlike the fallback engine, the static engine starts with an empty LLM slot.
  EXPECT_FALSE(engine->llm_slot->has_llm());
  // Building the engine creates the data folder.
  EXPECT_TRUE(fs::is_directory(data));
  const auto file = dir.write("docs/a.txt", "甲は乙に対し目的物を引き渡す。");
  // Two first opens at once give one facade.
  auto first = std::async(std::launch::async, [&] { return open_notebook_store(*engine, kNotebook); });
  auto second = std::async(std::launch::async, [&] { return open_notebook_store(*engine, kNotebook); });
  auto a = first.get();
  auto b = second.get();
  // Two opens racing on separate threads get one facade, so the first open of a notebook is
  // serialised.
  EXPECT_EQ(ok(a).get(), ok(b).get());
  EXPECT_GT(ok(ingest_notebook_source(*engine, kNotebook, file)).chunks, 0u);
  // Ingesting the same unchanged file again reports unchanged.
  EXPECT_TRUE(ok(ingest_notebook_source(*engine, kNotebook, file)).unchanged);
  const fs::path db = data / ("notebook-" + kNotebook.to_string() + ".sqlite");
  EXPECT_TRUE(fs::exists(db));
  EXPECT_TRUE(fs::exists(data / ("notebook-" + kNotebook.to_string() + "-cache.json")));
  // Overwrites both results with an error so the test no longer holds facade pointers before the
  // files are deleted.
  a = EngineResult<std::shared_ptr<orvane::Sdk>>(NotebookEngineError::toolkit(""));
  b = a;
  EXPECT_FALSE(delete_notebook_files(*engine, kNotebook));
  EXPECT_FALSE(fs::exists(db));
  EXPECT_FALSE(fs::exists(data / ("notebook-" + kNotebook.to_string() + "-cache.json")));
  // A notebook never opened has nothing to delete.
  EXPECT_FALSE(delete_notebook_files(*engine, orvane::Uuid::random_v4()));
}

TEST(NotebookEngine, StaticEngineWithAByteLevelBpeTokenizer) {
  TempFolder dir("nb-static");
  const fs::path model = dir.path() / "model";
  orvane::testing::write_char_model(model, {"甲は乙に対し目的物を引き渡す。", "賃料は毎月末日に支払う。"}, 16,
                                    orvane::testing::CharTokenizer::kByteLevelBpe);
  auto engine = ok(new_static_jp_engine(model, dir.path() / "data", 16, nullptr));
  const auto file = dir.write("docs/a.txt", "甲は乙に対し目的物を引き渡す。\n\n賃料は毎月末日に支払う。");
  EXPECT_GT(ok(ingest_notebook_source(*engine, kNotebook, file)).chunks, 0u);
  auto sdk = ok(open_notebook_store(*engine, kNotebook));
  // Asks for up to 3 hits with no extra filter. The top hit must contain the query word.
  auto hits = sdk->search("賃料", 3, std::nullopt).value();
  ASSERT_FALSE(hits.empty());
  EXPECT_NE(hits[0].chunk.text.find("賃料"), std::string::npos);
}

TEST(NotebookEngine, StaticEngineFailsWithoutATokenizer) {
  TempFolder dir("nb-static");
  // The folder holds no tokenizer.json, so loading fails with the message below.
  auto built = new_static_jp_engine(dir.path() / "empty-model", dir.path() / "data", 16, nullptr);
  ASSERT_TRUE(std::holds_alternative<NotebookEngineError>(built));
  const std::string text = std::get<NotebookEngineError>(built).show();
  EXPECT_TRUE(text.starts_with("orvane: load static-jp: ")) << text;
  EXPECT_EQ(text, "orvane: load static-jp: embed: tokenizer.json: No such file or directory");
}

TEST(NotebookEngine, UnreadableCacheFileFailsTheOpenAndBrokenOneIsEmpty) {
  TempFolder dir("nb-static");
  const fs::path model = dir.path() / "model";
  orvane::testing::write_char_model(model, {"甲乙丙"}, 8);
  auto engine = ok(new_static_jp_engine(model, dir.path() / "data", 8, nullptr));
  const auto other = orvane::Uuid::random_v4();
  // A directory sits where the cache file belongs. Opening that notebook fails with an "orvane: "
  // error.
  fs::create_directories(dir.path() / "data" / ("notebook-" + other.to_string() + "-cache.json"));
  auto opened = open_notebook_store(*engine, other);
  ASSERT_TRUE(std::holds_alternative<NotebookEngineError>(opened));
  EXPECT_TRUE(std::get<NotebookEngineError>(opened).show().starts_with("orvane: ")) ;
  // A cache file with broken JSON does not fail the open. The notebook opens as if the cache were
  // empty.
  std::ofstream(dir.path() / "data" / ("notebook-" + kNotebook.to_string() + "-cache.json")) << "{not json";
  EXPECT_TRUE(std::holds_alternative<std::shared_ptr<orvane::Sdk>>(open_notebook_store(*engine, kNotebook)));
}

// Restores an environment variable when the test ends.
class EnvGuard {
 public:
  // The old value is saved only if the variable was set. A null value unsets the variable for the
  // guard's lifetime.
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Puts back the saved value, or unsets a variable that was not set before.
  ~EnvGuard() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // The name is stored as given, not copied, so it must outlive the guard. The tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(NotebookEngineStartup, EnvironmentChoosesTheEngine) {
  TempFolder dir("nb-env");
  auto registry = std::make_shared<SharedRegistry>();
  {
    EnvGuard model("DOC_SIMILARITY_MODEL_DIR", nullptr);
    // With no model folder, the fallback engine is built: no data folder, the stub LLM in its
    // slot, and nothing created on disk.
    auto built = build_notebook_engine_from_environment(dir.path() / "data", registry);
    auto engine = std::get<std::shared_ptr<NotebookEngine>>(built);
    EXPECT_FALSE(engine->data_dir);
    EXPECT_TRUE(engine->llm_slot->has_llm());
    EXPECT_FALSE(fs::exists(dir.path() / "data"));
  }
  {
    EnvGuard model("DOC_SIMILARITY_MODEL_DIR", (dir.path() / "no-model").c_str());
    // A model folder without a tokenizer gives a plain string error with a "static-jp init failed:
    // " prefix.
    auto built = build_notebook_engine_from_environment(dir.path() / "data", registry);
    ASSERT_TRUE(std::holds_alternative<std::string>(built));
    EXPECT_EQ(std::get<std::string>(built),
              "static-jp init failed: orvane: load static-jp: embed: tokenizer.json: No such file or directory");
  }
  orvane::testing::write_char_model(dir.path() / "model", {"甲乙丙丁"}, 16);
  EnvGuard model("DOC_SIMILARITY_MODEL_DIR", (dir.path() / "model").c_str());
  // "+16" is parsed as 16, as in parse_vector_dim. The guards restore the variables in reverse
  // order when their scopes end.
  EnvGuard dim("DOC_SIMILARITY_DIM", "+16");
  {
    EnvGuard caption("NOTEBOOK_DISABLE_CAPTION_ENRICHMENT", "TRUE");
    auto engine = std::get<std::shared_ptr<NotebookEngine>>(
        build_notebook_engine_from_environment(dir.path() / "data", registry));
    EXPECT_EQ(engine->vector_dim, 16u);
    EXPECT_FALSE(engine->caption_enrichment);
    EXPECT_TRUE(engine->source_lookup);
    EXPECT_FALSE(engine->llm_slot->has_llm());
    EXPECT_EQ(engine->data_dir, dir.path() / "data");
  }
  // "yes" is not one of the values that disable captions, so caption enrichment stays on.
  EnvGuard caption("NOTEBOOK_DISABLE_CAPTION_ENRICHMENT", "yes");
  auto engine = std::get<std::shared_ptr<NotebookEngine>>(
      build_notebook_engine_from_environment(dir.path() / "data", registry));
  EXPECT_TRUE(engine->caption_enrichment);
}

}  // namespace
}  // namespace notebook
