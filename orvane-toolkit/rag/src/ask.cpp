/*
 * Answers a question with numbered sources. When enabled, it classifies the intent, then picks
 * passages by browsing the store (summary or compare) or by the full search stages otherwise, and
 * numbers each passage inside a source tag in the prompt. The model's answer streams to the
 * caller. With citation retry on and at least one source, the answer is also recorded as it
 * streams. If it holds no [N] marker, a marker line is streamed and the model runs again with the
 * strict prompt addition, both attempts landing in one buffer. The citations of that buffer are
 * then checked, and a warning is logged when at least half are unsupported.
 */
#include <cstdio>

#include "common/log/log.h"
#include "orvane_core/text.h"
#include "orvane_rag/citation.h"
#include "orvane_rag/sdk.h"

namespace orvane {
namespace {

constexpr std::string_view kLogTarget = "orvane_sdk";
// Share of unsupported citations at which the faithfulness warning is logged; 2 unsupported of 4
// gives 0.50, which reaches it.
constexpr float kGateRatio = 0.5f;

// Text of an intent for the debug log only; a summary without a topic shows "None", and compare
// sources are joined by ", ".
std::string describe(const Intent& intent) {
  if (auto* s = std::get_if<IntentSummary>(&intent)) return "Summary { topic: " + s->topic.value_or("None") + " }";
  if (auto* c = std::get_if<IntentCompare>(&intent)) {
    std::string out = "Compare { sources: [";
    for (std::size_t i = 0; i < c->sources.size(); ++i) out += (i ? ", " : "") + c->sources[i];
    return out + "] }";
  }
  return std::holds_alternative<IntentLookup>(intent) ? "Lookup" : "Smalltalk";
}

// Browsed chunks carry no search score, so each hit gets 1.0 and the store's order is kept.
std::vector<SearchHit> browsed_hits(std::vector<Chunk> chunks) {
  std::vector<SearchHit> hits;
  hits.reserve(chunks.size());
  for (Chunk& chunk : chunks) {
    SearchHit hit;
    hit.chunk = std::move(chunk);
    hit.score = 1.0f;
    hits.push_back(std::move(hit));
  }
  return hits;
}

// Appends every piece to the answer buffer and forwards it to the stream.
struct Recording {
  std::mutex buffer_mu;
  std::string buffer;
  std::mutex stream_mu;
  std::shared_ptr<TextSink> stream;

  void forward(const std::string& piece) {
    std::lock_guard lock(stream_mu);
    (*stream)(piece);
  }
  void record(const std::string& piece) {
    std::lock_guard lock(buffer_mu);
    buffer += piece;
  }
  std::string text() {
    std::lock_guard lock(buffer_mu);
    return buffer;
  }
  // The lambda holds a shared_ptr to the Recording, so the buffer and stream stay alive as long as
  // the model keeps the sink, even when it calls from its own thread.
  std::shared_ptr<TextSink> sink(const std::shared_ptr<Recording>& self) {
    return std::make_shared<TextSink>([self](std::string piece) {
      self->record(piece);
      self->forward(piece);
    });
  }
};

}  // namespace

const std::string_view kAskSystemPrompt =
    "あなたは厳密な参考文献付きアシスタントです。<source>に無い情報は答えず、引用を [1][2] の形式で付けてください。";
const std::string_view kAskStrictAddition =
    "\n\n重要: 回答には必ず参考資料の番号 ([1] [2] ...) を [N] 形式で引用すること。引用無しの回答は許可されない。"
    "資料に該当が無ければその旨を述べた上で、最低 1 つの [N] で根拠を示す。";
const std::string_view kRegenMarker = "\n\n---\n[出典付きで再生成]\n\n";

Result<std::vector<SearchHit>> Sdk::ask_with_citations(const AskOptions& options, std::string_view question,
                                                       std::shared_ptr<TextSink> stream) {
  const std::string query = nfkc(question);
  if (!llm_) return CoreError::llm("no LLM configured (call with_llm_*)");
  std::optional<Intent> intent;
  if (options.use_intent && intent_classifier_) {
    auto classified = intent_classifier_->classify(query);
    if (classified) {
      intent = classified.value();
    } else {
      kovo::log::event(kovo::log::Level::Warn, kLogTarget,
                       "intent classify failed: " + classified.error().show() + "; falling back to hybrid");
    }
  }
  // Starts as an empty list; every branch below replaces it.
  Result<std::vector<SearchHit>> retrieved = std::vector<SearchHit>{};
  const auto* summary = intent ? std::get_if<IntentSummary>(&*intent) : nullptr;
  // A summary with no topic or an empty one browses the whole scope; a summary with a topic
  // browses only matching chunks.
  if (summary && (!summary->topic || summary->topic->empty())) {
    auto chunks = store_->browse(scope(), options.search.k);
    retrieved = chunks ? Result<std::vector<SearchHit>>(browsed_hits(std::move(chunks).value())) : chunks.error();
  } else if (summary) {
    auto chunks = store_->browse_matching(scope(), options.search.k, *summary->topic);
    retrieved = chunks ? Result<std::vector<SearchHit>>(browsed_hits(std::move(chunks).value())) : chunks.error();
  } else if (intent && std::holds_alternative<IntentCompare>(*intent)) {
    // A comparison browses half of k, but at least 2: k=6 gives 3, and k=3 gives 3/2=1, raised to
    // 2.
    auto chunks = store_->browse(scope(), std::max<std::size_t>(2, options.search.k / 2));
    retrieved = chunks ? Result<std::vector<SearchHit>>(browsed_hits(std::move(chunks).value())) : chunks.error();
  } else {
    // No intent, Lookup, Smalltalk and a failed classification all take the full search, given the
    // already NFKC-normalised query.
    retrieved = search_stages(query, options.search);
  }
  if (!retrieved) return retrieved.error();
  std::vector<SearchHit> sources = std::move(retrieved).value();
  if (intent) {
    kovo::log::event(kovo::log::Level::Debug, kLogTarget,
                     "ask: intent=" + describe(*intent) + ", hits=" + std::to_string(sources.size()));
  }
  std::string context;
  // Ids start at 1, so marker [1] refers to sources[0], as citation_stats expects.
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (i > 0) context += "\n";
    context += "<source id=" + std::to_string(i + 1) + ">" + sources[i].chunk.text + "</source>";
  }
  const std::string system = options.system_prompt ? *options.system_prompt : std::string(kAskSystemPrompt);
  LlmRequest request{system, {}, "質問: " + query + "\n\n参考:\n" + context, options.max_tokens, options.temperature};
  // Without retry, or with nothing to cite, the answer goes straight to the caller's sink and is
  // never checked.
  if (!options.citation_retry || sources.empty()) {
    Status done = llm_->generate(request, stream);
    if (!done) return done.error();
    return sources;
  }
  auto recording = std::make_shared<Recording>();
  recording->stream = std::move(stream);
  if (Status done = llm_->generate(request, recording->sink(recording)); !done) return done.error();
  const std::string first = recording->text();
  // Any marker is enough to accept the first answer, supported or not.
  if (citation_stats(first, sources).total > 0) return sources;
  kovo::log::event(kovo::log::Level::Info, kLogTarget,
                   "no_citation_retry: 初回応答に [N] marker 無し (hits=" + std::to_string(sources.size()) +
                       ", len=" + std::to_string(char_count(first)) + "); 厳格 prompt で再生成");
  // The marker is both streamed and recorded, so the buffer mirrors what the caller saw; the check
  // below reads the whole buffer, first answer included.
  recording->forward(std::string(kRegenMarker));
  recording->record(std::string(kRegenMarker));
  request.system_prompt = system + std::string(kAskStrictAddition);
  if (Status done = llm_->generate(request, recording->sink(recording)); !done) return done.error();
  const CitationStats stats = citation_stats(recording->text(), sources);
  // A retry that still cites nothing logs nothing here, which also keeps the ratio from dividing
  // by zero.
  if (stats.total > 0) {
    const float ratio = static_cast<float>(stats.unsupported) / static_cast<float>(stats.total);
    if (ratio >= kGateRatio) {
      char shown[32];
      std::snprintf(shown, sizeof shown, "%.2f", static_cast<double>(ratio));
      kovo::log::event(kovo::log::Level::Warn, kLogTarget,
                       std::string("citation faithfulness gate: unsupported_ratio=") + shown + " (total=" +
                           std::to_string(stats.total) + ", unsupported=" + std::to_string(stats.unsupported) +
                           "); answer may contain hallucinated citations");
    }
  }
  // The sources are returned even when the gate warned.
  return sources;
}

}  // namespace orvane
