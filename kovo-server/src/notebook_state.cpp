/*
 * Builds the shared notebook state: the registry read from registry.json, the local model manager
 * and an empty engine slot. try_install_notebook_engine fills that slot after a successful build.
 */
#include "notebook_state.h"

#include "common/log/log.h"

namespace kovo_server {

notebook::NotebookRegistry load_notebook_state_registry(const std::filesystem::path& registry_path) {
  auto loaded = notebook::load_notebook_registry(registry_path);
  if (auto* error = std::get_if<notebook::NotebookError>(&loaded)) {
    kovo::log::event(kovo::log::Level::Error, kNotebookTarget, "notebook: registry の読み込みに失敗。空で開始します",
                     {{"error", error->show()}});
    // Any load error gives an empty registry instead of stopping start-up; the error is only
    // logged.
    return {};
  }
  return std::get<notebook::NotebookRegistry>(std::move(loaded));
}

std::shared_ptr<NotebookState> make_notebook_state(const std::filesystem::path& data_dir, SharedToken nonce,
                                                   notebook::ModelHubSettings hub) {
  auto state = std::make_shared<NotebookState>();
  state->data_dir = data_dir;
  state->registry_path = data_dir / "registry.json";
  state->nonce = std::move(nonce);
  // registry_path is set before this load reads it. The loaded registry goes into the
  // SharedRegistry that the member initializer created.
  state->registry->registry = load_notebook_state_registry(state->registry_path);
  state->models = notebook::open_local_model_manager(data_dir, std::move(hub));
  return state;
}

std::optional<std::string> try_install_notebook_engine(NotebookState& state) {
  auto built = notebook::build_notebook_engine_from_environment(state.data_dir, state.registry);
  // On failure the slot stays empty and the text goes back to the retrying caller for logging.
  if (auto* error = std::get_if<std::string>(&built)) return *error;
  state.engine->set(std::get<std::shared_ptr<notebook::NotebookEngine>>(std::move(built)));
  kovo::log::event(kovo::log::Level::Info, "kovo_server", "notebook: engine 準備完了 (バックグラウンド初期化)");
  return std::nullopt;
}

}  // namespace kovo_server
