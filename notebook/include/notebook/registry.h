// The notebook registry: the notebooks, in creation order, and the source
// files added to each, kept in "registry.json" under the notebook data
// directory and rewritten whole (temporary file, then rename) after every
// change.
//
// The operations that change a NotebookRegistry are called with the mutex of
// its SharedRegistry held; load and save are plain file operations.
//
//   auto loaded = notebook::load_notebook_registry(dir / "registry.json");
//   auto meta = notebook::create_notebook(registry, "  契約書  ");   // name "契約書"
//   if (auto err = notebook::save_notebook_registry(registry, path)) report(err->show());
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "notebook/errors.h"
#include "orvane_core/uuid.h"
#include "orvane_rag/scoring.h"

namespace notebook {

struct SourceMeta {
  std::string path;  // as the add-source route received it; the key within a notebook
  std::string title;
  std::uint64_t chunks = 0;
  std::optional<orvane::Uuid> source_id;
  std::int64_t created_at_ms = 0;  // 0: not recorded
};

struct NotebookMeta {
  orvane::Uuid id;
  std::string name;
  std::vector<SourceMeta> sources;
};

struct NotebookRegistry {
  std::vector<NotebookMeta> notebooks;
};

// The registry as the router state and the engine's source lookup share it.
struct SharedRegistry {
  std::mutex mu;
  NotebookRegistry registry;
};

// "NOTEBOOK_DATA_DIR" when set and valid Unicode, else the temporary folder
// joined with "kovo-notebook". Not created here.
std::filesystem::path notebook_data_dir();

// An empty registry when nothing (or a folder) is at `path`.
std::variant<NotebookRegistry, NotebookError> load_notebook_registry(const std::filesystem::path& path);
// The file's text from a registry, and the registry from a text.
std::string notebook_registry_json(const NotebookRegistry& registry);
std::variant<NotebookRegistry, NotebookError> parse_notebook_registry(std::string_view text);
// A registry file already at `path` that cannot be read is first renamed
// to "registry.json.unreadable-<uuid>", so a save never destroys it.
std::optional<NotebookError> save_notebook_registry(const NotebookRegistry& registry,
                                                    const std::filesystem::path& path);

std::variant<NotebookMeta, NotebookError> create_notebook(NotebookRegistry& registry, std::string_view name);
bool remove_notebook(NotebookRegistry& registry, const orvane::Uuid& id);
bool upsert_source(NotebookRegistry& registry, const orvane::Uuid& id, SourceMeta source);

// Names sources by id for the retrieval facade: title and time of the first
// record with that source id, over all notebooks. Takes the registry mutex,
// so it must not be called with that mutex held.
class SourceMetaLookup final : public orvane::SourceInfo {
 public:
  explicit SourceMetaLookup(std::shared_ptr<SharedRegistry> registry) : registry_(std::move(registry)) {}
  std::optional<std::pair<std::string, std::int64_t>> lookup(const orvane::Uuid& source_id) const override;

 private:
  std::shared_ptr<SharedRegistry> registry_;
};

}  // namespace notebook
