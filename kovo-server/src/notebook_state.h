#pragma once
// The shared state of the notebook routes, built once by the server start
// and shared by the router, every handler and the background engine build.
//
//   auto state = make_notebook_state(notebook::notebook_data_dir(), second_token,
//                                    notebook::model_hub_settings_from_environment());
//   auto error = try_install_notebook_engine(*state);   // one attempt of the background build
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "kovo_server/nonce.h"
#include "notebook/engine.h"
#include "notebook/models.h"
#include "notebook/registry.h"

namespace kovo_server {

inline constexpr std::string_view kNotebookTarget = "kovo_server::routes::notebook";

// Empty at start, filled once by the background build, never emptied. The
// lock is held only to copy or store the handle.
class NotebookEngineSlot {
 public:
  std::shared_ptr<notebook::NotebookEngine> get() const {
    std::shared_lock lock(mu_);
    return engine_;
  }
  void set(std::shared_ptr<notebook::NotebookEngine> engine) {
    std::unique_lock lock(mu_);
    engine_ = std::move(engine);
  }

 private:
  mutable std::shared_mutex mu_;
  std::shared_ptr<notebook::NotebookEngine> engine_;
};

struct NotebookState {
  std::filesystem::path data_dir;
  std::filesystem::path registry_path;  // data_dir / "registry.json"
  SharedToken nonce;
  std::shared_ptr<NotebookEngineSlot> engine = std::make_shared<NotebookEngineSlot>();
  std::shared_ptr<notebook::SharedRegistry> registry = std::make_shared<notebook::SharedRegistry>();
  std::shared_ptr<notebook::LocalModelManager> models;
  // Silence after which the answer stream sends a ":" comment frame.
  std::chrono::milliseconds keep_alive{15000};
};

// Loads "registry.json" of the data folder; a file that cannot be read is
// logged ("notebook: registry の読み込みに失敗。空で開始します") and the
// registry starts empty. The folder is not created.
notebook::NotebookRegistry load_notebook_state_registry(const std::filesystem::path& registry_path);

std::shared_ptr<NotebookState> make_notebook_state(const std::filesystem::path& data_dir, SharedToken nonce,
                                                   notebook::ModelHubSettings hub);

// One attempt of the background engine build (blocking; run it on the
// blocking pool): builds the engine the environment asks for and puts it in
// the slot. The failure text is what the retrying caller logs as `error`.
std::optional<std::string> try_install_notebook_engine(NotebookState& state);

}  // namespace kovo_server
