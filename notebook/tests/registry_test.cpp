/*
 * Tests the notebook registry across its whole path: parsing JSON text into a NotebookRegistry,
 * writing it back as indented JSON, loading from and saving to a file, editing it with
 * create_notebook, upsert_source and remove_notebook, and reading it through SourceMetaLookup.
 * Save and load are tied together by a round trip, in which the reloaded registry must serialize
 * to exactly the same text as the one that was saved.
 */
#include "notebook/registry.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_folder.h"

namespace notebook {
namespace {

using kovo_server::testing::TempFolder;

const orvane::Uuid kSource = *orvane::Uuid::parse("1b4e28ba-2fa1-41d2-883f-0016d3cca427");

// A missing path and a path that is a directory both load as an empty registry, not an error, and
// loading never creates the file.
TEST(NotebookRegistry, MissingFileOrFolderIsAnEmptyRegistry) {
  TempFolder dir("nb-reg");
  auto missing = load_notebook_registry(dir.path() / "registry.json");
  ASSERT_TRUE(std::holds_alternative<NotebookRegistry>(missing));
  EXPECT_TRUE(std::get<NotebookRegistry>(missing).notebooks.empty());
  std::filesystem::create_directories(dir.path() / "folder.json");
  auto folder = load_notebook_registry(dir.path() / "folder.json");
  ASSERT_TRUE(std::holds_alternative<NotebookRegistry>(folder));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "registry.json"));
}

TEST(NotebookRegistry, BrokenFilesAreJsonErrors) {
  // Each text breaks the format in a different way: blank input, a notebook without "sources", a
  // repeated key, an id that is not a UUID, trailing text after the object, and a negative chunk
  // count.
  const char* cases[] = {
      "   ",
      R"({"notebooks":[{"id":"1b4e28ba-2fa1-41d2-883f-0016d3cca427","name":"a"}]})",
      R"({"notebooks":[],"notebooks":[]})",
      R"({"notebooks":[{"id":"not-a-uuid","name":"a","sources":[]}]})",
      R"({"notebooks":[]} x)",
      R"({"notebooks":[{"id":"1b4e28ba-2fa1-41d2-883f-0016d3cca427","name":"a","sources":[{"path":"p","title":"t","chunks":-1}]}]})",
  };
  for (const char* text : cases) {
    auto parsed = parse_notebook_registry(text);
    ASSERT_TRUE(std::holds_alternative<NotebookError>(parsed)) << text;
    EXPECT_TRUE(std::get<NotebookError>(parsed).show().starts_with("json: ")) << text;
  }
}

// Unknown keys at every level are accepted and dropped on output. The braced upper-case id comes
// back lower-case without braces. A source without sourceId or createdAtMs gets none and 0, which
// are written back as null and 0.
TEST(NotebookRegistry, OptionalSourceFieldsDefaultAndAreWrittenBack) {
  auto parsed = parse_notebook_registry(
      R"({"extra":1,"notebooks":[{"id":"{1B4E28BA-2FA1-41D2-883F-0016D3CCA427}","name":"契約","x":[],
          "sources":[{"path":"C:\\a.docx","title":"a.docx","chunks":3,"more":{}}]}]})");
  ASSERT_TRUE(std::holds_alternative<NotebookRegistry>(parsed)) << std::get<NotebookError>(parsed).show();
  const auto& reg = std::get<NotebookRegistry>(parsed);
  ASSERT_EQ(reg.notebooks.size(), 1u);
  EXPECT_FALSE(reg.notebooks[0].sources[0].source_id);
  EXPECT_EQ(reg.notebooks[0].sources[0].created_at_ms, 0);
  EXPECT_EQ(notebook_registry_json(reg),
            "{\n  \"notebooks\": [\n    {\n      \"id\": \"1b4e28ba-2fa1-41d2-883f-0016d3cca427\",\n"
            "      \"name\": \"契約\",\n      \"sources\": [\n        {\n          \"path\": \"C:\\\\a.docx\",\n"
            "          \"title\": \"a.docx\",\n          \"chunks\": 3,\n          \"sourceId\": null,\n"
            "          \"createdAtMs\": 0\n        }\n      ]\n    }\n  ]\n}");
}

TEST(NotebookRegistry, EmptyRegistryAndRoundTripThroughTheFile) {
  // An empty registry still writes its "notebooks" key, with an empty array.
  EXPECT_EQ(notebook_registry_json({}), "{\n  \"notebooks\": []\n}");
  TempFolder dir("nb-reg");
  const auto path = dir.path() / "new" / "sub" / "registry.json";
  NotebookRegistry reg;
  // The name is trimmed on creation, so the surrounding spaces and tab are gone from the reloaded
  // name.
  auto created = create_notebook(reg, "  ノート\t");
  ASSERT_TRUE(std::holds_alternative<NotebookMeta>(created));
  const auto id = std::get<NotebookMeta>(created).id;
  ASSERT_TRUE(upsert_source(reg, id, {"/d/a.md", "a.md", 2, kSource, -5}));
  // save_notebook_registry returns an optional error, so false means success; it creates the
  // missing "new/sub" folders first.
  ASSERT_FALSE(save_notebook_registry(reg, path));
  // The write goes through a sibling ".tmp" file, which must not be left behind after a successful
  // save.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "new" / "sub" / "registry.json.tmp"));
  auto loaded = load_notebook_registry(path);
  ASSERT_TRUE(std::holds_alternative<NotebookRegistry>(loaded));
  const auto& back = std::get<NotebookRegistry>(loaded);
  ASSERT_EQ(back.notebooks.size(), 1u);
  EXPECT_EQ(back.notebooks[0].name, "ノート");
  EXPECT_EQ(back.notebooks[0].sources[0].source_id, kSource);
  EXPECT_EQ(back.notebooks[0].sources[0].created_at_ms, -5);
  EXPECT_EQ(notebook_registry_json(back), notebook_registry_json(reg));
}

// A file that does not parse is renamed aside under a "registry.json.unreadable-" prefix with its
// content unchanged, so saving never silently overwrites it.
TEST(NotebookRegistry, SavingOverAnUnreadableFileKeepsItAside) {
  TempFolder dir("nb-reg");
  const auto path = dir.write("registry.json", "{broken");
  NotebookRegistry reg;
  ASSERT_FALSE(save_notebook_registry(reg, path));
  int aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().filename().string().starts_with("registry.json.unreadable-")) {
      ++aside;
      std::ifstream in(entry.path());
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(text, "{broken");
    }
  }
  EXPECT_EQ(aside, 1);
  // A readable file is simply replaced.
  ASSERT_FALSE(save_notebook_registry(reg, path));
  int count = 0;
  // Two entries: the new registry.json and the one file set aside by the first save; the second
  // save made no new copy.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++count;
  EXPECT_EQ(count, 2);
}

TEST(NotebookRegistry, SaveFailureIsAnIoError) {
  TempFolder dir("nb-reg");
  dir.write("file", "x");
  // The parent "file" is a regular file, so no folder can be made there and the error text starts
  // with "io: ".
  auto error = save_notebook_registry({}, dir.path() / "file" / "registry.json");
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->show().starts_with("io: "));
}

TEST(NotebookRegistry, CreateRefusesBlankNames) {
  NotebookRegistry reg;
  for (const char* name : {"", "   ", "\t\t", "\u3000\u3000 "}) {
    auto created = create_notebook(reg, name);
    ASSERT_TRUE(std::holds_alternative<NotebookError>(created));
    EXPECT_EQ(std::get<NotebookError>(created).show(), "notebook name must not be empty");
  }
  EXPECT_TRUE(reg.notebooks.empty());
  auto a = std::get<NotebookMeta>(create_notebook(reg, "x"));
  auto b = std::get<NotebookMeta>(create_notebook(reg, "x"));
  EXPECT_NE(a.id, b.id);
  // Index 14 of the canonical text is the UUID version digit, so '4' shows a random version-4 id;
  // two notebooks with the same name still get distinct ids.
  EXPECT_EQ(a.id.to_string()[14], '4');
}

TEST(NotebookRegistry, UpsertKeepsOneRecordPerPathAndEarlierIdAndTime) {
  NotebookRegistry reg;
  const auto id = std::get<NotebookMeta>(create_notebook(reg, "n")).id;
  ASSERT_TRUE(upsert_source(reg, id, {"p", "t", 4, kSource, 1000}));
  ASSERT_TRUE(upsert_source(reg, id, {"q", "u", 1, std::nullopt, 0}));
  // The second upsert at path "p" replaces the title and chunk count, but keeps the earlier source
  // id and time because the new record carries none and 0. The record keeps its first position,
  // and the count stays at 2.
  ASSERT_TRUE(upsert_source(reg, id, {"p", "t2", 0, std::nullopt, 0}));
  const auto& sources = reg.notebooks[0].sources;
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].title, "t2");
  EXPECT_EQ(sources[0].chunks, 0u);
  EXPECT_EQ(sources[0].source_id, kSource);
  EXPECT_EQ(sources[0].created_at_ms, 1000);
  // kSource is not a notebook id, so upsert and remove both report false and change nothing.
  EXPECT_FALSE(upsert_source(reg, kSource, {"p", "t", 1, std::nullopt, 0}));
  EXPECT_FALSE(remove_notebook(reg, kSource));
  EXPECT_TRUE(remove_notebook(reg, id));
  EXPECT_TRUE(reg.notebooks.empty());
}

// Both notebooks hold kSource; the lookup returns the title and time of the record in the earlier
// notebook, ("first", 7).
TEST(NotebookRegistry, SourceLookupFindsTheFirstRecordById) {
  auto shared = std::make_shared<SharedRegistry>();
  const auto a = std::get<NotebookMeta>(create_notebook(shared->registry, "a")).id;
  const auto b = std::get<NotebookMeta>(create_notebook(shared->registry, "b")).id;
  upsert_source(shared->registry, a, {"x", "first", 1, kSource, 7});
  upsert_source(shared->registry, b, {"y", "second", 1, kSource, 8});
  SourceMetaLookup lookup(shared);
  auto found = lookup.lookup(kSource);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first, "first");
  EXPECT_EQ(found->second, 7);
  EXPECT_FALSE(lookup.lookup(orvane::Uuid::random_v4()));
}

}  // namespace
}  // namespace notebook
