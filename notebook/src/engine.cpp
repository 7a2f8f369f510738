/*
 * Builds the notebook engine, opens one search store per notebook, and feeds files and folders
 * into those stores. An engine is built in one of two ways: from the environment, with a static
 * embedder loaded from a model folder and stores kept on disk under a data dir, or as a fallback
 * with a stub generator and no loaded embedder. open_notebook_store builds each notebook's store
 * once and caches it in engine.stores under stores_mu, so later ingests reuse it;
 * delete_notebook_files drops that cached store before it removes the files. Folder ingest
 * resolves and judges the folder, walks it for files with accepted extensions, and sends each file
 * through the per-file ingest in path order.
 */
#include "notebook/engine.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "common/log/log.h"
#include "kovo_unicode/utf.h"
#include "orvane_embed_static_jp/static_embedder.h"
#include "orvane_ingest/ingest.h"
#include "orvane_ingest/source_policy.h"
#include "orvane_rag/query_rewriter.h"
#include "orvane_store/fts_tokenizer.h"
#include "orvane_store_sqlite/sqlite_store.h"

namespace notebook {

namespace fs = std::filesystem;

namespace {

// Log target used for every start-up event written here.
constexpr std::string_view kStartTarget = "kovo_server";

// Each notebook has its own database named from its id, notebook-<id>.sqlite in dir;
// delete_notebook_files also removes its -wal and -shm companions.
fs::path database_path(const fs::path& dir, const orvane::Uuid& id) {
  return dir / ("notebook-" + id.to_string() + ".sqlite");
}

// The index cache JSON sits beside the database and carries the same id.
fs::path cache_path(const fs::path& dir, const orvane::Uuid& id) {
  return dir / ("notebook-" + id.to_string() + "-cache.json");
}

// The text after the last "." of a name; none for "x", ".x" and "..".
std::string lower_extension(const fs::path& path) {
  // Only the file name is looked at, so a dot in a parent folder never counts as an extension.
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  // dot == 0 covers hidden names like .x, which have no extension; .. has its last dot at index 1,
  // so it is ruled out by name.
  if (dot == std::string::npos || dot == 0 || name == "..") return {};
  std::string ext = name.substr(dot + 1);
  // An extension that is not valid UTF-8 counts as none, so it never matches.
  if (!kovo::unicode::is_valid_utf8(ext)) return {};
  // Only ASCII letters are lowered: Report.PDF gives pdf, while non-ASCII letters stay as they
  // are.
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

// True only when the lowered extension is non-empty and appears in accepted; the comparison is
// exact, so entries in accepted must be lower case.
bool accepted_extension(const fs::path& path, const std::vector<std::string>& accepted) {
  const std::string ext = lower_extension(path);
  return !ext.empty() && std::find(accepted.begin(), accepted.end(), ext) != accepted.end();
}

// Walks folder depth first and appends files with accepted extensions to files. visited is shared
// by every level of recursion, so kMostWalkedEntries bounds the whole tree, not each folder. The
// first error stops the walk and is returned; files found before it stay in files.
std::optional<NotebookEngineError> walk(const fs::path& folder, const std::vector<std::string>& accepted,
                                        std::vector<fs::path>& files, std::size_t& visited) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return NotebookEngineError::toolkit("read dir " + folder.string() + ": " + ec.message());
  // increment(ec) reports failures through ec instead of throwing, so each step's error is checked
  // by hand.
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return NotebookEngineError::toolkit("read entry: " + ec.message());
    // The count is taken before the hidden-name and link checks, so skipped entries also use up
    // the limit.
    if (++visited > kMostWalkedEntries)
      return NotebookEngineError::toolkit("read dir " + folder.string() + ": more than " +
                                          std::to_string(kMostWalkedEntries) + " entries");
    const fs::path& path = it->path();
    // Files and folders whose names start with a dot are skipped, and nothing under a hidden
    // folder is visited.
    if (path.filename().string().starts_with('.')) continue;
    // symlink_status looks at the entry itself, not at its target, so links are seen as links and
    // skipped: the walk never follows one out of the tree or into a loop.
    const auto status = fs::symlink_status(path, ec);
    if (ec) return NotebookEngineError::toolkit("stat " + path.string() + ": " + ec.message());
    if (fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      // Recursion depth follows folder depth, and an error from any level ends the whole walk.
      if (auto error = walk(path, accepted, files, visited)) return error;
      continue;
    }
    if (accepted_extension(path, accepted)) files.push_back(path);
  }
  // If the last increment fails and the loop condition ends the loop, the error is only seen here.
  if (ec) return NotebookEngineError::toolkit("read entry: " + ec.message());
  return std::nullopt;
}

// A link is judged by the file it reaches: a notes.txt pointing at
// /etc/shadow has no accepted extension, and one pointing into /etc is a
// system file.
std::optional<NotebookEngineError> judge_source(const fs::path& reached, const orvane::SourcePathVerdict& verdict) {
  // The extension is judged on reached, the resolved path, not on the name the caller gave. It is
  // checked before the policy verdict, so a wrong extension is the reason reported.
  if (!accepted_extension(reached, default_source_extensions()))
    return NotebookEngineError::file_rejected("extension not allowed");
  // Any verdict other than Rejected passes.
  if (verdict.kind == orvane::SourcePathVerdict::Kind::Rejected)
    return NotebookEngineError::file_rejected(std::string(verdict.message));
  return std::nullopt;
}

}  // namespace

// Lower case, to match what lower_extension returns; used both by the folder walk and by per-file
// judging.
std::vector<std::string> default_source_extensions() { return {"docx", "xlsx", "pptx", "md", "txt", "pdf"}; }

// Builds a disk-backed engine in four steps: create data_dir, check the model files, load the
// embedder, fill a fresh engine. llm may be null; it is wrapped in an LlmSwap either way, so a
// generator can be set later. vector_dim is only stored here and is used when each notebook's
// store is opened.
EngineResult<std::shared_ptr<NotebookEngine>> new_static_jp_engine(const fs::path& model_dir, const fs::path& data_dir,
                                                                   std::size_t vector_dim,
                                                                   std::shared_ptr<orvane::Llm> llm) {
  auto slot = std::make_shared<LlmSwap>(std::move(llm));
  std::error_code ec;
  // create_directories gives no error when the folder already exists.
  fs::create_directories(data_dir, ec);
  if (ec) return NotebookEngineError::toolkit("create data dir " + data_dir.string() + ": " + ec.message());
  // The two files are looked for first so the failure names the one missing.
  if (std::ifstream probe(model_dir / "tokenizer.json", std::ios::binary); !probe) {
    return NotebookEngineError::toolkit("load static-jp: embed: tokenizer.json: " +
                                        std::error_code(errno, std::generic_category()).message());
  }
  // Either layout is accepted: the weights under 0_StaticEmbedding, or at the top of model_dir.
  if (!fs::is_regular_file(model_dir / "0_StaticEmbedding" / "model.safetensors", ec) &&
      !fs::is_regular_file(model_dir / "model.safetensors", ec)) {
    return NotebookEngineError::toolkit("load static-jp: embed: model.safetensors not found");
  }
  auto embedder = orvane::StaticJpEmbedder::load(model_dir);
  if (!embedder) return NotebookEngineError::toolkit("load static-jp: " + embedder.error().show());
  auto engine = std::make_shared<NotebookEngine>();
  engine->data_dir = data_dir;
  engine->vector_dim = vector_dim;
  engine->embedder = embedder.value();
  engine->llm_slot = std::move(slot);
  return engine;
}

// No embedder is set, so open_notebook_store falls back to a DummyEmbedder, and the stub generator
// fills the slot. Source titles and dates come from registry, as they do for the disk engine.
std::shared_ptr<NotebookEngine> new_fallback_engine(std::shared_ptr<SharedRegistry> registry) {
  auto engine = std::make_shared<NotebookEngine>();
  engine->llm_slot = std::make_shared<LlmSwap>(development_stub());
  engine->source_lookup = std::make_shared<SourceMetaLookup>(std::move(registry));
  return engine;
}

// Reads a vector width from text. Null, empty text, a sign other than one leading +, trailing
// characters or a value too large for size_t all give kDefaultVectorDim. For example, +384 gives
// 384, while 384x and -1 give the default; 0 is returned as is.
std::size_t parse_vector_dim(const char* value) {
  if (value == nullptr) return kDefaultVectorDim;
  std::string_view text(value);
  // from_chars does not accept a leading +, so one is removed here; ++5 still fails.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::size_t dim = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), dim);
  // end must reach the end of the text, so a number followed by other characters is refused.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return kDefaultVectorDim;
  return dim;
}

// True only for 1, or for true in any letter case; yes, 0, or true with surrounding spaces give
// false.
bool caption_enrichment_disabled(const char* value) {
  if (value == nullptr) return false;
  std::string text(value);
  if (text == "1") return true;
  // Only four-character text can spell true, so lowering is done only for text of that length.
  if (text.size() != 4) return false;
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text == "true";
}

// Returns an engine, or a message when the model folder is set but loading fails. When
// DOC_SIMILARITY_MODEL_DIR is missing or not valid UTF-8, the fallback engine is returned instead
// of an error. The static-jp engine is built with an empty generator slot.
std::variant<std::shared_ptr<NotebookEngine>, std::string> build_notebook_engine_from_environment(
    const fs::path& data_dir, std::shared_ptr<SharedRegistry> registry) {
  const char* model_dir = std::getenv("DOC_SIMILARITY_MODEL_DIR");
  if (model_dir == nullptr || !kovo::unicode::is_valid_utf8(model_dir)) {
    kovo::log::event(kovo::log::Level::Warn, kStartTarget, "notebook: falling back to dummy engine (test/dev mode)");
    return new_fallback_engine(std::move(registry));
  }
  const char* dim_text = std::getenv("DOC_SIMILARITY_DIM");
  // A width that is not valid UTF-8 falls back to kDefaultVectorDim, as does any text
  // parse_vector_dim refuses.
  const std::size_t dim =
      dim_text != nullptr && kovo::unicode::is_valid_utf8(dim_text) ? parse_vector_dim(dim_text) : kDefaultVectorDim;
  kovo::log::event(kovo::log::Level::Warn, kStartTarget, "notebook: feature local-llm 無効ビルドのため ask (ローカル LLM) は無効");
  auto built = new_static_jp_engine(model_dir, data_dir, dim, nullptr);
  // The engine error is flattened to text because this function returns a plain string on failure.
  if (auto* error = std::get_if<NotebookEngineError>(&built)) return "static-jp init failed: " + error->show();
  auto engine = std::get<std::shared_ptr<NotebookEngine>>(std::move(built));
  const char* caption = std::getenv("NOTEBOOK_DISABLE_CAPTION_ENRICHMENT");
  // Caption enrichment stays on unless the variable says 1 or true; the variable is read only
  // after the engine is built.
  if (caption != nullptr && kovo::unicode::is_valid_utf8(caption) && caption_enrichment_disabled(caption))
    engine->caption_enrichment = false;
  kovo::log::event(kovo::log::Level::Warn, kStartTarget, "notebook: feature local-ocr 無効ビルドのためスキャン PDF の OCR は無効");
  kovo::log::event(kovo::log::Level::Warn, kStartTarget, "notebook: feature provence 無効ビルドのため CE rerank は無効");
  // The lookup reads the shared registry under its lock on every call, so later changes to the
  // registry are seen.
  engine->source_lookup = std::make_shared<SourceMetaLookup>(std::move(registry));
  kovo::log::event(kovo::log::Level::Info, kStartTarget,
                   "notebook: static-jp engine initialized (dim=" + std::to_string(dim) + ")");
  return engine;
}

// Returns the notebook's cached store, or builds one and caches it. The whole build runs under
// stores_mu, so two callers with the same id cannot build two stores over one database; other ids
// wait while one is being opened.
EngineResult<std::shared_ptr<orvane::Sdk>> open_notebook_store(NotebookEngine& engine, const orvane::Uuid& id) {
  std::lock_guard lock(engine.stores_mu);
  if (auto it = engine.stores.find(id); it != engine.stores.end()) return it->second;
  std::shared_ptr<orvane::Embedder> embedder = engine.embedder;
  // Without a loaded embedder, a DummyEmbedder of dummy_dim is used.
  if (!embedder) embedder = std::make_shared<orvane::DummyEmbedder>(engine.dummy_dim);
  orvane::SdkBuilder builder = orvane::SdkBuilder{}.with_notebook(id).with_embedder(embedder);
  // With no data dir, the store lives in memory and has no index cache, so nothing outlasts the
  // process.
  if (!engine.data_dir) {
    builder = std::move(builder).with_memory_store();
  } else {
    const fs::path db = database_path(*engine.data_dir, id);
    const std::string& db_text = db.native();
    // The path is handed on as text, so a data dir that is not valid UTF-8 cannot be opened.
    if (!kovo::unicode::is_valid_utf8(db_text))
      return NotebookEngineError::toolkit("store: open: path is not valid Unicode text");
    // Opening also sets the schema up for the configured width.
    auto store = orvane::SqliteStore::open(db_text, engine.vector_dim, orvane::make_store_tokenizer());
    if (!store) return NotebookEngineError::toolkit(store.error().show());
    // The index cache opens after the store. If it fails, the store just opened is dropped and
    // nothing is cached, so the next call tries again.
    auto cache = orvane::IndexCache::open(cache_path(*engine.data_dir, id));
    if (!cache) return NotebookEngineError::toolkit(cache.error().show());
    builder = std::move(builder).with_store(store.value()).with_index_cache(cache.value());
  }
  // The query rewriter shares the same LlmSwap slot, so a generator set later reaches both it and
  // the store.
  if (engine.llm_slot) {
    builder = std::move(builder)
                  .with_llm_handle(engine.llm_slot)
                  .with_query_rewriter(std::make_shared<orvane::LlmQueryRewriter>(engine.llm_slot,
                                                                                  std::vector<std::string>{}));
  }
  if (engine.source_lookup) builder = std::move(builder).with_source_info(engine.source_lookup);
  if (engine.caption_enrichment) builder = std::move(builder).with_builtin_thesaurus();
  auto sdk = std::move(builder).build();
  if (!sdk) return NotebookEngineError::toolkit(sdk.error().show());
  // The store is cached only after a successful build, so an id whose build failed is retried on
  // the next call.
  engine.stores[id] = sdk.value();
  return sdk.value();
}

// Drops the cached store, then removes the database, its -wal and -shm files and the cache file.
// The lock is released before any file work. Missing files are skipped; the first removal that
// fails is returned, and the files after it are left.
std::optional<NotebookEngineError> delete_notebook_files(NotebookEngine& engine, const orvane::Uuid& id) {
  {
    std::lock_guard lock(engine.stores_mu);
    engine.stores.erase(id);
  }
  if (!engine.data_dir) return std::nullopt;
  const fs::path db = database_path(*engine.data_dir, id);
  const fs::path paths[] = {db, fs::path(db.native() + "-wal"), fs::path(db.native() + "-shm"),
                            cache_path(*engine.data_dir, id)};
  for (const fs::path& path : paths) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    // symlink_status does not follow links, so a link at one of these names is removed itself. An
    // entry whose status cannot be read is skipped like a missing one.
    if (ec || !fs::exists(status)) continue;  // nothing there
    fs::remove(path, ec);
    if (ec) return NotebookEngineError::toolkit("remove " + path.string() + ": " + ec.message());
  }
  return std::nullopt;
}

// visited starts at zero on each call, so the entry limit applies per folder ingest.
std::optional<NotebookEngineError> collect_source_files(const fs::path& folder, std::vector<fs::path>& files) {
  std::size_t visited = 0;
  return walk(folder, default_source_extensions(), files, visited);
}

// Ingests one file into the notebook's store. When the open fails, the reason is chosen in this
// order: not a regular file, not found, refused by extension or policy, then the raw open error.
// On success it returns the chunk count and source id; when the store gives no report, it returns
// zero chunks with the flag set.
EngineResult<IngestOutcome> ingest_notebook_source(NotebookEngine& engine, const orvane::Uuid& id,
                                                   const fs::path& path) {
  // Opened once: the policy judges the file the descriptor reaches and the
  // parser reads that descriptor, so a name swapped for a link after the
  // judging is never read.
  auto opened = orvane::open_source_file(path);
  if (auto* failed = std::get_if<orvane::UnopenedSource>(&opened)) {
    // The reason given is the true one: a pipe, a socket or a device is
    // there but is no file to read.
    std::error_code ec;
    // fs::status follows links, so a link to a pipe also counts as not a regular file.
    const fs::file_status status = fs::status(path, ec);
    if (failed->error.kind == kovo::fs::OpenErrorKind::NotRegular ||
        (fs::exists(status) && !fs::is_regular_file(status)))
      return NotebookEngineError::file_rejected("not a regular file");
    // Also reached when fs::status itself fails, since that leaves a status that does not exist.
    if (!fs::is_regular_file(status)) return NotebookEngineError::file_rejected("file not found");
    // A regular file that still failed to open is judged by name, so a refused extension or path
    // is reported before the raw open error.
    if (auto rejected = judge_source(failed->by_name.path, failed->by_name.verdict)) return *rejected;
    return NotebookEngineError::toolkit(orvane::CoreError::io(failed->error.message).show());
  }
  const orvane::OpenedSource& source = std::get<orvane::OpenedSource>(opened);
  // This verdict concerns the file the opened descriptor reaches, not the name given.
  if (auto rejected = judge_source(source.path, source.verdict)) return *rejected;
  auto store = open_notebook_store(engine, id);
  if (auto* error = std::get_if<NotebookEngineError>(&store)) return *error;
  // path is kept for the record, while the content is read from source.
  auto report = std::get<std::shared_ptr<orvane::Sdk>>(store)->ingest_opened(path, source);
  if (!report) return NotebookEngineError::toolkit(report.error().show());
  // A missing report without an error yields zero chunks, no source id and the flag set.
  if (!report.value()) return IngestOutcome{0, std::nullopt, true};
  return IngestOutcome{report.value()->chunks, report.value()->source_id, false};
}

// Ingests every accepted file under a folder. A folder refusal comes before any file is read. Each
// file's error is kept in the result instead of ending the run, so one bad file does not stop the
// rest.
EngineResult<FolderIngest> ingest_notebook_folder(NotebookEngine& engine, const orvane::Uuid& id,
                                                  const fs::path& folder) {
  std::error_code ec;
  // A failed status check counts as not found.
  if (!fs::is_directory(folder, ec)) return NotebookEngineError::folder_rejected("directory not found");
  // The walk enters the resolved folder, the one the policy judged.
  const orvane::ResolvedSource source = orvane::resolve_source(folder, orvane::SourceEntry::Folder);
  if (source.verdict.kind == orvane::SourcePathVerdict::Kind::Rejected)
    return NotebookEngineError::folder_rejected(std::string(source.verdict.message));
  std::vector<fs::path> files;
  if (auto error = collect_source_files(source.path, files)) return *error;
  // Sorting keeps the same files under kMostFilesPerFolder on every run: the first ones in path
  // order. For example, with a limit of 500 and 520 files found, 500 are ingested and skipped is
  // 20.
  std::stable_sort(files.begin(), files.end());
  FolderIngest out;
  if (files.size() > kMostFilesPerFolder) {
    out.skipped = files.size() - kMostFilesPerFolder;
    files.resize(kMostFilesPerFolder);
  }
  for (fs::path& file : files) {
    // Each file goes through the full per-file path, including its own open and policy check.
    auto outcome = ingest_notebook_source(engine, id, file);
    out.files.emplace_back(std::move(file), std::move(outcome));
  }
  return out;
}

}  // namespace notebook
