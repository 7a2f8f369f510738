#pragma once
// The state of the document-similarity routes, built once at start-up and
// shared (std::shared_ptr) by the router, every handler and the index jobs.
// Members carry their own locks; lock order: `config_save_mu` before
// `config_mu`, `config_mu` before the job registry's lock, `keepers_mu`
// before the registry's and a keeper's own.
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "common/result/result.h"
#include "doc_similarity/box_catalog.h"
#include "doc_similarity/box_indexer.h"
#include "doc_similarity/config.h"
#include "doc_similarity/jobs.h"
#include "doc_similarity/wipe.h"
#include "kovo_server/nonce.h"

namespace kovo_server {

// Why the engine builder gave no engine.
struct EngineBuildError {
  enum class Kind { ForceWipeUnsupported, BuildFailed };
  Kind kind = Kind::BuildFailed;
  std::string text;  // BuildFailed only
  std::string show() const {
    if (kind == Kind::ForceWipeUnsupported)
      return "force-wipe requested but engine flavor does not support persistent wipe (env vars missing or "
             "feature embed-static-jp disabled)";
    return "engine build failed: " + text;
  }
};

using EngineBuildResult = kovo::Result<std::shared_ptr<doc_similarity::DocSimilarityEngine>, EngineBuildError>;
// build(force_wipe). Blocking; any thread.
using EngineBuilder = std::function<EngineBuildResult(bool force_wipe)>;
// The second half of a full wipe's rebuild (see prepare_doc_similarity_rebuild).
using RebuildStep = std::function<EngineBuildResult()>;
using RebuildPreparer = std::function<kovo::Result<RebuildStep, EngineBuildError>()>;

struct DocSimilarityState {
  std::filesystem::path config_path;
  SharedToken nonce;
  doc_similarity::EngineSlot engine;
  EngineBuilder engine_builder;
  RebuildPreparer rebuild_preparer;
  // Starts the background engine task again; called when a full wipe has
  // closed the old engine but could not open the new one. Empty: nothing
  // is started (the engine then comes with the next successful wipe).
  std::function<void()> restart_engine_task;
  // Serialises engine builds: the start-up build and a full wipe never work
  // on the index files at the same time.
  std::mutex build_mu;

  // Held across a configuration save and the update that follows it, so
  // saves are applied in the order they reach the file; readers only take
  // `config_mu`, never waiting for the disk.
  std::mutex config_save_mu;
  std::mutex config_mu;
  doc_similarity::IndexConfig config;

  std::shared_ptr<doc_similarity::JobRegistry> jobs = std::make_shared<doc_similarity::JobRegistry>();
  std::shared_ptr<doc_similarity::BoxCatalog> box_catalog;  // absent: Box sources disabled

  std::mutex keepers_mu;
  std::map<std::string, std::shared_ptr<doc_similarity::BoxTokenKeeper>> box_token_keepers;

  std::atomic<bool> box_auth_required{false};

  // Settings of the Box side, read where the Parts say; kept here so tests
  // can point them at a loopback stand-in.
  std::string box_web_base = "https://app.box.com";
  std::string default_box_token_url = "https://api.box.com/oauth2/token";
};

using SharedDocSimilarityState = std::shared_ptr<DocSimilarityState>;

}  // namespace kovo_server
