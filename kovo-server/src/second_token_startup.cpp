/*
 * Prepares the document-similarity state at start-up. The configuration file and Box catalog paths
 * come from environment variables, with names in the system temporary directory as the fallback.
 * prepare_doc_similarity loads the configuration first. It then runs settle_box_catalog before
 * BoxCatalog::open, so a catalog built for an older model is deleted before it is opened. It also
 * stores the second token, the engine builder and the rebuild preparer in the shared state. Each
 * failure along the way is logged, and start-up continues with a default configuration or no
 * catalog.
 */
#include "second_token_startup.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/log/log.h"
#include "engine_init.h"
#include "orvane_core/uuid.h"

namespace kovo_server {

namespace {

constexpr std::string_view kTarget = "kovo_server";

std::filesystem::path temp_dir() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  // When temp_directory_path reports an error, "/tmp" is used instead.
  return ec ? std::filesystem::path("/tmp") : dir;
}

// The Box catalog goes when the index it describes was built with another model.
void settle_box_catalog(const std::filesystem::path& catalog) {
  auto model_dir = unicode_env("DOC_SIMILARITY_MODEL_DIR");
  auto meta_path = unicode_env("DOC_SIMILARITY_MODEL_META_PATH");
  // Without both variables there is nothing to compare against, so the catalog is kept.
  if (!model_dir || !meta_path) return;
  const auto descriptor = static_jp_model_descriptor(*model_dir, doc_similarity_dim());
  auto changed = doc_similarity::active_model_changed(*meta_path, descriptor);
  // If the comparison itself fails, the catalog is kept rather than deleted, and the error is
  // logged.
  if (auto* error = std::get_if<std::string>(&changed)) {
    kovo::log::event(kovo::log::Level::Error, kTarget, "model bump 判定に失敗 (box catalog は保持)",
                     {{"error", *error, true}});
    return;
  }
  if (!std::get<bool>(changed)) return;
  const std::string base = catalog.native();
  kovo::log::event(kovo::log::Level::Warn, kTarget, "doc-similarity: model bump につき box catalog も削除します",
                   {{"path", base, true}});
  // The catalog file and the SQLite companions next to it ("-wal" and "-shm" appended to its name)
  // are removed; a file that is already absent is not an error.
  for (const std::string& file : {base, base + "-wal", base + "-shm"}) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
      kovo::log::event(kovo::log::Level::Error, kTarget, "box catalog 削除に失敗",
                       {{"error", ec.message(), true}, {"path", file, true}});
  }
}

void warn_unreadable_config(const std::filesystem::path& path, const std::string& error, const std::string& kept_as) {
  kovo::log::event(kovo::log::Level::Warn, kTarget,
                   "doc-similarity: configuration file unreadable; starting with the default configuration",
                   {{"error", error, true}, {"path", path.native(), true}, {"kept_as", kept_as, true}});
}

// A file that does not load is moved aside, not left to be overwritten by
// the next save: the user's sources in it can still be recovered by hand.
// Something there that is no regular file (a folder) loads as no file at
// all, yet every save would fail on it; it is named and left where it is.
doc_similarity::IndexConfig load_start_config(const std::filesystem::path& path) {
  using std::filesystem::file_type;
  std::error_code status_ec;
  const file_type type = std::filesystem::status(path, status_ec).type();
  // A directory at the path, for example, gives the EISDIR message as the reason; the file is not
  // moved, and the default configuration is returned. A status error has its own message.
  if (type != file_type::not_found && type != file_type::regular) {
    std::string why = "not a regular file";
    if (status_ec) why = status_ec.message();
    else if (type == file_type::directory) why = std::strerror(EISDIR);
    warn_unreadable_config(path, doc_similarity::ConfigError{doc_similarity::ConfigError::Kind::Io, why}.show(),
                           "(not moved: " + why + ")");
    return {};
  }
  auto loaded = doc_similarity::load_index_config(path);
  if (loaded.ok()) return std::move(loaded.value());
  // For example, config.json becomes config.json.unreadable-<random v4 uuid>, so each unreadable
  // copy kept aside gets its own name.
  std::filesystem::path aside = path;
  aside += ".unreadable-" + orvane::Uuid::random_v4().to_string();
  std::error_code ec;
  std::filesystem::rename(path, aside, ec);
  // If the rename fails, the file stays where it is, and kept_as records why.
  warn_unreadable_config(path, loaded.error().show(), ec ? "(not moved: " + ec.message() + ")" : aside.native());
  return {};
}

}  // namespace

std::filesystem::path doc_similarity_config_path() {
  if (auto value = unicode_env("DOC_SIMILARITY_CONFIG_PATH")) return *value;
  return temp_dir() / "kovo-doc-similarity-config.json";
}

std::filesystem::path box_catalog_path() {
  // Order: an explicit non-empty catalog path; otherwise beside the document database (for
  // /data/docs.sqlite that is /data/box-catalog.sqlite); otherwise the temporary directory. A bare
  // database file name has an empty parent and falls through to the last case.
  if (auto value = unicode_env("DOC_SIMILARITY_BOX_CATALOG_PATH"); value && !value->empty()) return *value;
  if (auto db = unicode_env("DOC_SIMILARITY_DB_PATH")) {
    std::filesystem::path parent = std::filesystem::path(*db).parent_path();
    if (!parent.empty()) return parent / "box-catalog.sqlite";
  }
  return temp_dir() / "kovo-doc-similarity-box-catalog.sqlite";
}

SharedDocSimilarityState prepare_doc_similarity(SharedToken second_token) {
  auto state = std::make_shared<DocSimilarityState>();
  state->nonce = std::move(second_token);
  state->config_path = doc_similarity_config_path();
  state->config = load_start_config(state->config_path);
  const std::filesystem::path catalog = box_catalog_path();
  // This must come before the open below, so that after a model change the catalog is opened
  // fresh, not as the stale one.
  settle_box_catalog(catalog);
  auto opened = doc_similarity::BoxCatalog::open(catalog);
  if (opened.ok()) {
    state->box_catalog = std::move(opened.value());
  } else {
    kovo::log::event(kovo::log::Level::Error, "kovo_server::routes::doc_similarity",
                     "box catalog open failed — Box ソース機能を無効化します",
                     {{"error", opened.error().show(), true},
                      {"path", catalog.native(), true}});
  }
  // Stored as callables and invoked later by whatever builds or rebuilds the engine.
  state->engine_builder = build_doc_similarity_engine;
  state->rebuild_preparer = prepare_doc_similarity_rebuild;
  return state;
}

}  // namespace kovo_server
