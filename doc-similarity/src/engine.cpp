/*
 * Wires a document-similarity engine around an SDK built from an embedder, a SQLite store and an
 * index cache, and serves two kinds of request on it: folder indexing and similarity search.
 * Indexing walks a policy-resolved folder, filters the files and feeds each one to the SDK,
 * reporting progress through an optional event callback. Similar-document search splits the input
 * text into bounded chunks, runs one search per chunk, and groups the hits per source into one
 * averaged score each. Hit sources are mapped back to local paths through a resolver that re-reads
 * the index cache's JSON file whenever its modification second changes, or to Box catalog records
 * otherwise.
 */
#include "doc_similarity/engine.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "common/json/reader.h"
#include "common/json/value.h"
#include "common/log/log.h"
#include "doc_similarity/box_catalog.h"
#include "doc_similarity/source_path.h"
#include "kovo_unicode/utf.h"
#include "orvane_core/text.h"
#include "orvane_embed_static_jp/static_embedder.h"
#include "orvane_parsers/parsed.h"
#include "orvane_store/fts_tokenizer.h"
#include "orvane_store_sqlite/sqlite_store.h"

namespace doc_similarity {
namespace fs = std::filesystem;

namespace {

// Fixed blend weight passed as alpha for every per-chunk search in similar_docs, in place of
// engine_search's default of 0.5.
constexpr float kSimilarAlpha = 0.7f;

// Reduces the file's write time to whole seconds since the epoch, so two writes in the same second
// compare equal; a time before the epoch yields nullopt without setting ec.
std::optional<std::int64_t> mtime_second(const fs::path& path, std::error_code& ec) {
  const auto t = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  const auto as_system = fs::file_time_type::clock::to_sys(t);
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(as_system.time_since_epoch()).count();
  if (secs < 0) return std::nullopt;
  return secs;
}

// Maps each source id to its path key, accepting an entry as either an object with "source_id" or
// a two-element array whose first item is the id; any bad entry or unparsable id discards the
// whole map, not just that entry.
std::unordered_map<orvane::Uuid, fs::path, orvane::UuidHash> parse_cache(std::string_view text) {
  std::unordered_map<orvane::Uuid, fs::path, orvane::UuidHash> out;
  kovo::json::Reader r(text);
  kovo::json::Value v;
  if (!r.read_value(v) || !r.finish() || !v.is_object()) return {};
  for (const auto& [key, entry] : v.as_object()) {
    const kovo::json::Value* id = nullptr;
    if (entry.is_object()) id = entry.find("source_id");
    if (entry.is_array() && entry.as_array().size() == 2) id = &entry.as_array()[0];
    if (!id || !id->is_string()) return {};
    auto uuid = orvane::Uuid::parse(id->as_string());
    if (!uuid) return {};
    out.emplace(*uuid, fs::path(key));
  }
  return out;
}

// Returns the lower-cased text after the last dot, e.g. "Report.DOCX" gives "docx"; a name with no
// dot or a leading-dot name such as ".env" gives an empty string, as does a non-UTF-8 extension.
std::string extension_of(const fs::path& file) {
  const std::string name = file.filename().native();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  const std::string ext = name.substr(dot + 1);
  return kovo::unicode::is_valid_utf8(ext) ? kovo::unicode::to_ascii_lower(ext) : std::string();
}

}  // namespace

// Returns an error string only for I/O failures; a missing cache file or an unknown id both give
// an empty optional path.
std::variant<std::optional<fs::path>, std::string> SourceResolver::resolve(const orvane::Uuid& source_id) {
  std::error_code ec;
  const auto status = fs::status(cache_path_, ec);
  // A missing file is not an error here; it falls through to clearing the loaded state so that a
  // later reappearance is read afresh.
  if (ec && ec != std::errc::no_such_file_or_directory) return ec.message();
  if (ec || !fs::exists(status)) {
    std::lock_guard lock(mu_);
    loaded_mtime_.reset();
    paths_.clear();
    return std::optional<fs::path>{};
  }
  const auto second = mtime_second(cache_path_, ec);
  if (ec) return ec.message();
  bool fresh;
  {
    std::lock_guard lock(mu_);
    // An empty map never counts as fresh, so a cache that parsed to nothing (or failed to parse)
    // is read again on every call.
    fresh = loaded_mtime_ == second && !paths_.empty();
  }
  // The file is read and parsed outside the lock; only the swap of the map and its timestamp is
  // done under it.
  if (!fresh) {
    std::ifstream in(cache_path_, std::ios::binary);
    if (!in) return std::string("cannot read ") + cache_path_.string();
    std::ostringstream text;
    text << in.rdbuf();
    auto paths = parse_cache(text.str());
    std::lock_guard lock(mu_);
    loaded_mtime_ = second;
    paths_ = std::move(paths);
  }
  // The lookup re-takes the lock because another caller may have replaced paths_ between the
  // reload and here.
  std::lock_guard lock(mu_);
  auto it = paths_.find(source_id);
  if (it == paths_.end()) return std::optional<fs::path>{};
  return std::optional<fs::path>(it->second);
}

// Works in two passes: first the recursive walk collects every eligible file and counts skips,
// then each collected file is ingested in walk order, so discovered equals the number of ingest
// attempts.
orvane::Result<DirectoryIngestSummary> ingest_directory(orvane::Sdk& sdk, const fs::path& folder,
                                                        const std::optional<std::vector<std::string>>& extensions,
                                                        const IngestEventSink& on_event) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return orvane::CoreError::other("not a directory: " + folder.string());
  // Extension filters are lower-cased once here to match extension_of's lower-cased output; an
  // empty optional means any extension is accepted.
  std::optional<std::vector<std::string>> wanted;
  if (extensions) {
    wanted.emplace();
    for (const std::string& e : *extensions) wanted->push_back(kovo::unicode::to_ascii_lower(e));
  }
  auto emit = [&](IngestEvent event) {
    if (on_event) on_event(event);
  };
  DirectoryIngestSummary summary;
  std::vector<fs::path> work;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  // The walk stops at the first iteration error without reporting it; files collected before that
  // point are still ingested.
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().native();
    // Names beginning with a dot, other than "." and "..", count as hidden; hidden directories are
    // not descended into.
    const bool hidden = name.size() > 1 && name[0] == '.' && name != ".." && kovo::unicode::is_valid_utf8(name);
    std::error_code type_ec;
    if (hidden) {
      if (entry.is_directory(type_ec)) it.disable_recursion_pending();
      continue;
    }
    // Symlinks and anything that is not a regular file are dropped silently, without a Skipped
    // event.
    if (entry.is_symlink(type_ec) || !entry.is_regular_file(type_ec)) continue;
    if (wanted && std::find(wanted->begin(), wanted->end(), extension_of(entry.path())) == wanted->end()) continue;
    const std::string& path_text = entry.path().native();
    if (!kovo::unicode::is_valid_utf8(path_text)) {
      ++summary.skipped;
      emit({IngestEvent::Kind::Skipped, entry.path(), 0, "non-utf8 path"});
      continue;
    }
    if (!orvane::file_kind_from_path(path_text)) {
      ++summary.skipped;
      emit({IngestEvent::Kind::Skipped, entry.path(), 0, "unsupported file type"});
      continue;
    }
    ++summary.discovered;
    work.push_back(entry.path());
  }
  for (const fs::path& file : work) {
    emit({IngestEvent::Kind::Started, file, 0, {}});
    auto result = sdk.ingest_file(file);
    // An error counts as failed; a successful call with an empty value counts as unchanged;
    // otherwise the file's chunk count is added to the summary.
    if (!result) {
      ++summary.failed;
      emit({IngestEvent::Kind::Failed, file, 0, result.error().show()});
    } else if (!result.value()) {
      ++summary.unchanged;
      emit({IngestEvent::Kind::Unchanged, file, 0, {}});
    } else {
      ++summary.ingested;
      summary.chunks += result.value()->chunks;
      emit({IngestEvent::Kind::Ingested, file, result.value()->chunks, {}});
    }
  }
  return summary;
}

kovo::Result<DirectoryIngestSummary, EngineError> DocSimilarityEngine::index_folder(
    const fs::path& folder, std::optional<std::size_t>, std::optional<std::vector<std::string>> extensions,
    const IngestEventSink& on_event) {
  // The walk enters the resolved folder, the one the policy judged.
  const orvane::ResolvedSource source = orvane::resolve_source(folder, orvane::SourceEntry::Folder);
  // A rejected source stops the request before any directory is walked.
  if (source.verdict.kind == SourcePathVerdict::Kind::Rejected)
    return EngineError::policy(std::string(source.verdict.message));
  auto summary = ingest_directory(*sdk, source.path, extensions, on_event);
  if (!summary) return EngineError::sdk(summary.error().show());
  return summary.value();
}

std::optional<fs::path> DocSimilarityEngine::source_path(const orvane::Uuid& source_id) {
  if (!resolver) return std::nullopt;
  auto found = resolver->resolve(source_id);
  // A resolver error string is folded into nullopt, the same as an id with no cached path.
  if (auto* path = std::get_if<std::optional<fs::path>>(&found)) return *path;
  return std::nullopt;
}

// Prefers the local cache path; only when none is found does it consult the Box catalog, and a
// catalog error is logged and yields an otherwise empty result.
HitSource describe_hit_source(DocSimilarityEngine& engine, BoxCatalog* catalog, const orvane::Uuid& source_id,
                              std::string_view box_web_base) {
  HitSource out;
  if (auto path = engine.source_path(source_id)) {
    out.source_path = kovo::unicode::sanitize_utf8(path->native());
    return out;
  }
  if (!catalog) return out;
  auto found = catalog->find_by_source_id(source_id);
  if (!found.ok()) {
    kovo::log::event(kovo::log::Level::Warn, "kovo_server::routes::doc_similarity", "box catalog resolve failed",
                     {{"error", found.error().show(), true}});
    return out;
  }
  const auto& record = found.value();
  if (!record) return out;
  out.source_type = "box";
  out.box_file_id = record->box_file_id;
  // A record with an empty box_path gives just its name; otherwise the two are joined with a
  // slash.
  out.box_path = record->box_path.empty() ? record->name : record->box_path + "/" + record->name;
  const std::string& id = record->box_file_id;
  // The web link is built only for an all-digit id of 1 to 20 characters, e.g. "12345" gives base
  // + "/file/12345".
  if (!id.empty() && id.size() <= 20 && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
    out.box_web_link = std::string(box_web_base) + "/file/" + id;
  return out;
}

std::variant<std::shared_ptr<orvane::Embedder>, std::string> load_static_jp_embedder(const fs::path& model_dir,
                                                                                    std::size_t dim) {
  auto embedder = orvane::StaticJpEmbedder::load(model_dir);
  if (!embedder) return "embed: load static-jp: " + embedder.error().show();
  // A store whose vectors are narrower or wider than the model's would
  // fail every write and search later; refuse it at opening.
  if (embedder.value()->dim() != dim)
    return "store: open: vector dimension " + std::to_string(dim) + " does not match the model's " +
           std::to_string(embedder.value()->dim());
  return std::shared_ptr<orvane::Embedder>(embedder.value());
}

// Steps run in order: path check, store, index cache, SDK build, and only then the active-model
// save, so that metadata is written once every component has opened; the resolver reads the same
// cache path handed to the index cache.
std::variant<std::shared_ptr<DocSimilarityEngine>, std::string> open_doc_similarity_store_with(
    std::shared_ptr<orvane::Embedder> embedder, const fs::path& db_path, std::size_t dim, const fs::path& cache_path,
    const fs::path& model_meta_path, const ModelDescriptor& descriptor) {
  const std::string& db_text = db_path.native();
  // An embedded NUL is rejected too, since the path is passed on as text.
  if (!kovo::unicode::is_valid_utf8(db_text) || db_text.find('\0') != std::string::npos)
    return "store: open: path is not valid Unicode text";
  auto store = orvane::SqliteStore::open(db_text, dim, orvane::make_store_tokenizer());
  if (!store) return store.error().show();
  auto cache = orvane::IndexCache::open(cache_path);
  if (!cache) return cache.error().show();
  auto sdk = orvane::SdkBuilder{}
                 .with_embedder(std::move(embedder))
                 .with_store(store.value())
                 .with_index_cache(cache.value())
                 .build();
  if (!sdk) return sdk.error().show();
  if (auto error = save_active_model(model_meta_path, descriptor)) return "save active model: " + error->show();
  auto engine = std::make_shared<DocSimilarityEngine>();
  engine->sdk = sdk.value();
  engine->resolver = std::make_shared<SourceResolver>(cache_path);
  return engine;
}

std::variant<std::shared_ptr<DocSimilarityEngine>, std::string> open_doc_similarity_store(
    const fs::path& model_dir, const fs::path& db_path, std::size_t dim, const fs::path& cache_path,
    const fs::path& model_meta_path, const ModelDescriptor& descriptor) {
  auto embedder = load_static_jp_embedder(model_dir, dim);
  if (auto* error = std::get_if<std::string>(&embedder)) return std::move(*error);
  return open_doc_similarity_store_with(std::get<0>(std::move(embedder)), db_path, dim, cache_path, model_meta_path,
                                        descriptor);
}

// Turns off query rewriting, reranking and the fixed per-source cap, leaving the adaptive and
// automatic options on; alpha is clamped to 0..1 and defaults to 0.5 when unset.
kovo::Result<std::vector<orvane::SearchHit>, EngineError> engine_search(DocSimilarityEngine& engine,
                                                                        const EngineSearchParams& params) {
  orvane::SearchOptions options;
  options.k = params.top_k;
  options.rewrite_variants = 0;
  options.rerank_top = 0;
  options.per_source_cap = 0;
  options.alpha = params.alpha ? std::clamp(*params.alpha, 0.0f, 1.0f) : 0.5f;
  options.variant_weight = 0.7f;
  options.variant_caption_threshold = 0.0f;
  options.rerank_weight = 0.7f;
  options.adaptive_alpha = true;
  options.heading_boost_always = false;
  options.heading_boost_auto = true;
  options.auto_source_cap = true;
  options.query_term_boost = false;
  options.title_boost = false;
  options.recency_boost = false;
  auto hits = engine.sdk->search_with(params.query, options);
  if (!hits) return EngineError::sdk(hits.error().show());
  // Trims the results to top_k in case the SDK returns more than asked.
  if (hits.value().size() > params.top_k) hits.value().resize(params.top_k);
  return std::move(hits).value();
}

// Each line is trimmed and cut into pieces of at most max_chars characters; consecutive pieces are
// joined with newlines while the joined length fits, e.g. with max_chars 10 a 4-character chunk
// takes a 5-character piece (4+1+5=10) but not a further 1-character one.
std::vector<std::string> split_query_chunks(std::string_view text, std::size_t max_chars, std::size_t max_chunks) {
  if (max_chars == 0 || max_chunks == 0) return {};
  std::vector<std::string> chunks;
  std::string current;
  std::size_t current_len = 0;
  auto add_piece = [&](std::string_view piece, std::size_t len) {
    if (current.empty()) {
      current = piece;
      current_len = len;
    } else if (current_len + 1 + len <= max_chars) {
      current += '\n';
      current += piece;
      current_len += 1 + len;
    } else {
      chunks.push_back(std::move(current));
      current = std::string(piece);
      current_len = len;
    }
  };
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = kovo::unicode::trim_white_space(line);
    while (!line.empty()) {
      const std::string_view piece = orvane::take_chars(line, max_chars);
      add_piece(piece, orvane::char_count(piece));
      line.remove_prefix(piece.size());
    }
  }
  if (!current.empty()) chunks.push_back(std::move(current));
  // When there are too many chunks, max_chunks of them are picked evenly across the list, first
  // and last included: n=10 with max_chunks=4 picks indexes 0, 3, 6 and 9.
  if (chunks.size() <= max_chunks) return chunks;
  std::vector<std::string> spread;
  const std::size_t n = chunks.size();
  for (std::size_t i = 0; i < max_chunks; ++i)
    spread.push_back(chunks[max_chunks == 1 ? 0 : i * (n - 1) / (max_chunks - 1)]);
  return spread;
}

// Averages each source's best semantic score per chunk list over all n lists, so a source missing
// from a list adds zero for it: with n=3 and bests of 0.8 and 0.5 in two lists the mean is 1.3/3,
// about 0.43.
std::vector<SimilarDocHit> group_similar_docs(const std::vector<std::vector<QueryChunkHit>>& per_chunk) {
  struct Acc {
    std::string best_snippet, first_snippet;
    std::optional<float> best_semantic;
    std::size_t matched = 0;
    float semantic_sum = 0;
  };
  const std::size_t n = per_chunk.size();
  if (n == 0) return {};
  std::vector<orvane::Uuid> order;
  std::unordered_map<orvane::Uuid, Acc, orvane::UuidHash> accs;
  for (const auto& list : per_chunk) {
    // Tracks, for this list alone, each source's highest clamped score, so several hits of one
    // source in one list count once toward matched.
    std::vector<std::pair<orvane::Uuid, std::optional<float>>> best;  // per list, in first-seen order
    for (const QueryChunkHit& hit : list) {
      std::optional<float> s;
      if (hit.semantic) s = std::clamp(*hit.semantic, 0.0f, 1.0f);
      auto it = std::find_if(best.begin(), best.end(), [&](const auto& b) { return b.first == hit.source_id; });
      if (it == best.end()) it = best.insert(best.end(), {hit.source_id, std::nullopt});
      if (s && (!it->second || *s > *it->second)) it->second = s;
      auto [acc, fresh] = accs.try_emplace(hit.source_id);
      if (fresh) order.push_back(hit.source_id);
      // The first snippet seen is kept as a fallback for sources whose hits carry no semantic
      // score.
      if (acc->second.first_snippet.empty()) acc->second.first_snippet = hit.text;
      if (s && (!acc->second.best_semantic || *s > *acc->second.best_semantic)) {
        acc->second.best_semantic = s;
        acc->second.best_snippet = hit.text;
      }
    }
    for (const auto& [id, score] : best) {
      Acc& acc = accs.at(id);
      acc.matched += 1;
      acc.semantic_sum += score.value_or(0.0f);
    }
  }
  std::vector<SimilarDocHit> out;
  for (const orvane::Uuid& id : order) {
    Acc& acc = accs.at(id);
    out.push_back({acc.best_snippet.empty() ? acc.first_snippet : acc.best_snippet, std::nullopt, acc.best_semantic, id,
                   acc.matched, n, acc.semantic_sum / static_cast<float>(n)});
  }
  // Orders by descending score, then by more matched chunks, then by source id bytes so ties come
  // out in a fixed order.
  std::stable_sort(out.begin(), out.end(), [](const SimilarDocHit& a, const SimilarDocHit& b) {
    if (a.score > b.score) return true;
    if (a.score < b.score) return false;
    if (a.matched_chunks != b.matched_chunks) return a.matched_chunks > b.matched_chunks;
    return a.source_id.bytes < b.source_id.bytes;
  });
  return out;
}

std::variant<std::vector<SimilarDocHit>, std::string> similar_docs(DocSimilarityEngine& engine, std::string_view text,
                                                                   const SimilarDocsOptions& options) {
  std::vector<std::vector<QueryChunkHit>> per_chunk;
  // Any single chunk search that fails aborts the whole request with its error text.
  for (const std::string& query : split_query_chunks(text, options.query_chunk_chars, options.max_query_chunks)) {
    auto hits = engine_search(engine, {kSimilarAlpha, options.per_chunk_k, query});
    if (!hits.ok()) return hits.error().show();
    auto& list = per_chunk.emplace_back();
    for (orvane::SearchHit& h : hits.value())
      list.push_back({std::move(h.chunk.text), h.vector_score, h.chunk.source_id});
  }
  std::vector<SimilarDocHit> docs = group_similar_docs(per_chunk);
  // Paths are looked up before exclusion so that the requesting document itself can be dropped by
  // a case-insensitive path match; hits without a known path are never excluded.
  for (SimilarDocHit& d : docs) d.source_path = engine.source_path(d.source_id);
  if (options.exclude_path) {
    std::erase_if(docs, [&](const SimilarDocHit& d) {
      return d.source_path && same_path_ignoring_case(options.exclude_path, d.source_path);
    });
  }
  if (docs.size() > options.limit) docs.resize(options.limit);
  return docs;
}

}  // namespace doc_similarity
