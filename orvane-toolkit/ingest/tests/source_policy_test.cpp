/*
 * Tests that a source path is judged by where it finally leads rather than by how it was typed.
 * resolve_source follows links and ".." components and returns the resolved path together with a
 * verdict (Accepted, Warning or Rejected, plus a message constant), and the first test checks both
 * for each case in a table. The second test drives IngestFacade::ingest_file to show that
 * ingestion applies the same judgement: a link into /etc is refused, and a link to a markdown file
 * is read as that file. Each test works in its own per-process temporary folder.
 */
#include "orvane_ingest/source_policy.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "orvane_ingest/ingest.h"
#include "orvane_store_memory/memory_store.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Kind = SourcePathVerdict::Kind;

// The folder is keyed by process id and test name and emptied first, so leftovers from an earlier
// run cannot change the cases.
fs::path fresh_dir(const std::string& name) {
  auto dir = fs::temp_directory_path() / ("orvane-policy-" + std::to_string(::getpid())) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The temporary folder, then ".." up to the root, then `rest`.
fs::path through_dots(const fs::path& rest) {
  // Adding one ".." per component of the temp path's relative part climbs exactly to the root; for
  // example, "/tmp" has one component, so "/tmp/../etc" names "/etc" without starting with "/etc".
  const fs::path temp = fs::temp_directory_path();
  fs::path out = temp;
  for (const auto& component : temp.relative_path()) {
    (void)component;
    out /= "..";
  }
  return out / rest;
}

TEST(SourcePolicy, VerdictsFollowTheResolvedPath) {
  const fs::path dir = fresh_dir("resolve");
  // The links are made before the table so it can cover a link into a system folder and a dangling
  // link whose missing target still lies under /etc.
  fs::create_directory_symlink("/etc", dir / "etc-link");
  fs::create_symlink("/etc/kovo-absent.txt", dir / "dangling.txt");
  std::ofstream(dir / "mine.txt") << "x";
  fs::create_symlink(dir / "mine.txt", dir / "mine-link.txt");
  // Each case holds the path as typed, the entry kind, the expected resolved path, and the
  // expected verdict kind and message.
  struct Case {
    fs::path typed;
    SourceEntry entry;
    fs::path resolved;
    Kind kind;
    std::string_view message;
  } cases[] = {
      {"/etc", SourceEntry::Folder, "/etc", Kind::Rejected, kSystemDirectory},
      {through_dots("etc"), SourceEntry::Folder, "/etc", Kind::Rejected, kSystemDirectory},
      {dir / "etc-link", SourceEntry::Folder, "/etc", Kind::Rejected, kSystemDirectory},
      {dir / "etc-link" / "ssl", SourceEntry::Folder, "/etc/ssl", Kind::Rejected, kSystemDirectory},
      {dir, SourceEntry::Folder, fs::canonical(dir), Kind::Accepted, {}},
      {"relative-folder", SourceEntry::Folder, "relative-folder", Kind::Rejected, kRelativePath},
      {"\\\\server\\share", SourceEntry::Folder, "\\\\server\\share", Kind::Warning, kNetworkShare},
      {dir / "dangling.txt", SourceEntry::File, "/etc/kovo-absent.txt", Kind::Rejected, kSystemDirectory},
      {through_dots("etc/passwd"), SourceEntry::File, "/etc/passwd", Kind::Rejected, kSystemDirectory},
      {dir / "mine-link.txt", SourceEntry::File, fs::canonical(dir / "mine.txt"), Kind::Accepted, {}},
  };
  for (const auto& c : cases) {
    const ResolvedSource source = resolve_source(c.typed, c.entry);
    // Each check prints the typed path on failure so the failing case can be found.
    EXPECT_EQ(source.path, c.resolved) << c.typed;
    EXPECT_EQ(source.verdict.kind, c.kind) << c.typed;
    EXPECT_EQ(source.verdict.message, c.message) << c.typed;
  }
  // A relative file is taken against the working folder.
  const fs::path cwd = fs::current_path();
  // The working folder is process-wide, so it is changed only around the one call and restored at
  // once.
  fs::current_path(dir);
  const ResolvedSource relative = resolve_source("mine.txt", SourceEntry::File);
  fs::current_path(cwd);
  EXPECT_EQ(relative.path, fs::canonical(dir / "mine.txt"));
  EXPECT_EQ(relative.verdict.kind, Kind::Accepted);
}

TEST(SourcePolicy, IngestReadsAndJudgesWhereALinkLeads) {
  const fs::path dir = fresh_dir("ingest");
  fs::create_symlink("/etc/passwd", dir / "x.txt");
  std::ofstream(dir / "real.md") << "# 総則\n\n甲は乙に対し代金を支払う。\n";
  fs::create_symlink(dir / "real.md", dir / "alias");
  IngestFacade facade;
  facade.config.embedder = std::make_shared<DummyEmbedder>(4);
  auto store = MemoryStore::create();
  facade.config.store = store;
  facade.notebook_id = Uuid::random_v4();

  // The name ends in .txt but leads to /etc/passwd, so the policy refuses it before anything is
  // stored and the chunk count stays at zero.
  auto refused = facade.ingest_file(dir / "x.txt");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().show(), "file rejected by policy: system directory is not indexable");
  EXPECT_EQ(store->count_chunks(std::nullopt).value(), 0u);

  // "alias" has no extension; the Markdown kind comes from real.md, the file the link leads to.
  auto alias = facade.ingest_file(dir / "alias");
  ASSERT_TRUE(alias.ok()) << alias.error().show();
  ASSERT_TRUE(alias.value());
  EXPECT_EQ(alias.value()->kind, FileKind::Markdown);
  EXPECT_GT(alias.value()->chunks, 0u);
}

}  // namespace
}  // namespace orvane
