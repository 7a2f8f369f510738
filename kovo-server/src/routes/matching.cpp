/*
 * Aligns the articles of two Word XML packages. Each package is parsed and chunked into articles,
 * each article's text is embedded with the similarity engine, and the two lists are aligned
 * against a similarity threshold into matched, deleted and inserted rows written as JSON. The
 * route coroutine parses the JSON body and opens a log span carrying both XML sizes. Once the
 * engine is serving, it runs the whole chain on the blocking pool. Each stage reports failure as a
 * MatchingReply with a status and a plain-text body, and the first failing stage ends the chain.
 * Only replies with status 200 go out as JSON.
 */
#include "routes/matching.h"

#include <utility>
#include <variant>
#include <vector>

#include "common/json/writer.h"
#include "common/log/log.h"
#include "common/log/span.h"
#include "docx_chunker/chunk.h"
#include "http/json_body.h"
#include "http/responses.h"
#include "matching/alignment.h"
#include "ooxml_parser/parse.h"
#include "routes/doc_similarity.h"
#include "routes/ooxml.h"
#include "run_blocking.h"
#include "span_executor.h"

namespace kovo_server {
namespace matching_route {

namespace {

constexpr std::string_view kTarget = "kovo_server::routes::matching";
// Used when the request gives no similarityThreshold.
constexpr double kDefaultThreshold = 0.85;

// One chunk of a document: its paragraph id, which may be absent, and the chunk's raw text.
struct Article {
  std::optional<std::int32_t> para_id;
  std::string text;
};

// The XML is taken by value so its storage can be given up as soon as it has been parsed.
std::variant<std::vector<Article>, MatchingReply> chunk_side_unguarded(std::string xml, std::string_view side,
                                                                       bool disable_tables, bool enable_branches) {
  ooxml_parser::ParseResult parsed = ooxml_parser::parse_ooxml_package(xml, ooxml_parser::ParseOptions{});
  // Swapping with an empty string releases the buffer's capacity, which clear() would keep. The
  // package text is then not held during chunking.
  std::string().swap(xml);
  // A parse failure is a client error, named by side, for example "base chunk: <parse error>".
  if (!parsed.ok())
    return MatchingReply{400, std::string(side) + " chunk: " + ooxml_route::parse_error_display(parsed.error)};
  std::vector<docx_chunker::DocxChunk> chunks =
      docx_chunker::chunk_document(*parsed.document, {disable_tables, enable_branches});
  // Only the articles are kept, so the parsed document is freed once it has been chunked.
  parsed.document.reset();
  std::vector<Article> articles;
  articles.reserve(chunks.size());
  for (const docx_chunker::DocxChunk& chunk : chunks)
    articles.push_back({chunk.para_id, docx_chunker::chunk_raw_text(chunk.lines)});
  return articles;
}

// One document's parse and chunking; a fault in it is reported with its side.
std::variant<std::vector<Article>, MatchingReply> chunk_side(std::string xml, std::string_view side, bool disable_tables,
                                                             bool enable_branches) {
  try {
    return chunk_side_unguarded(std::move(xml), side, disable_tables, enable_branches);
  } catch (const std::exception& e) {
    // A std::exception from parsing or chunking becomes a 500 naming the side. Exceptions of other
    // types are not caught here.
    return MatchingReply{500, std::string(side) + " chunk task panicked: " + e.what()};
  }
}

std::variant<std::vector<matching::AlignmentItem>, MatchingReply> embed_side(
    doc_similarity::DocSimilarityEngine& engine, const std::vector<Article>& articles, std::string_view side) {
  std::vector<matching::AlignmentItem> items;
  // No articles means no embedder call and an empty item list.
  if (articles.empty()) return items;
  std::vector<std::string> texts;
  texts.reserve(articles.size());
  // The texts are copied, because the articles are still needed afterwards to write the base and
  // target text of each row.
  for (const Article& a : articles) texts.push_back(a.text);
  auto vectors = engine.sdk->embedder()->embed(texts);
  if (!vectors) {
    const std::string error = doc_similarity::EngineError::sdk(vectors.error().show()).show();
    kovo::log::event(kovo::log::Level::Error, kTarget, "matching embed failed", {{"error", error, true}});
    return MatchingReply{500, "embed " + std::string(side) + ": " + error};
  }
  // Only as many items as there are both texts and vectors are built. For example, 5 texts with 4
  // vectors give 4 items.
  const std::size_t n = std::min(texts.size(), vectors.value().size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<float>& v = vectors.value()[i];
    // Each item's id is its index as a string, and the float vector is widened to doubles. The
    // index i ties the item back to its article.
    items.push_back({std::to_string(i), std::move(texts[i]), std::vector<double>(v.begin(), v.end()), i});
  }
  return items;
}

// Writes the paragraph id, or JSON null when there is none.
void optional_int(kovo::json::Writer& w, const std::optional<std::int32_t>& v) {
  if (v) {
    w.signed_integer(*v);
  } else {
    w.null();
  }
}

}  // namespace

// Fields marked defaulted may be missing from the body and then keep the struct's defaults (false,
// false, no threshold). baseXml and targetXml are not marked defaulted.
const kovo::json::Record<MatchingRequest>& json_record(kovo::json::Tag<MatchingRequest>) {
  using kovo::json::field;
  static const kovo::json::Record<MatchingRequest> record(
      "MatchingRequest", {
                             field<&MatchingRequest::base_xml>("baseXml"),
                             field<&MatchingRequest::target_xml>("targetXml"),
                             field<&MatchingRequest::disable_table_splitting>("disableTableSplitting").defaulted(),
                             field<&MatchingRequest::enable_branch_splitting>("enableBranchSplitting").defaulted(),
                             field<&MatchingRequest::similarity_threshold>("similarityThreshold").defaulted(),
                         });
  return record;
}

// The stages run strictly in order: base chunking, target chunking, base embedding, target
// embedding, alignment. If the base fails, the target document is never parsed.
MatchingReply match_documents(doc_similarity::DocSimilarityEngine& engine, MatchingRequest request) {
  auto base = chunk_side(std::move(request.base_xml), "base", request.disable_table_splitting,
                         request.enable_branch_splitting);
  if (auto* reply = std::get_if<MatchingReply>(&base)) return std::move(*reply);
  auto target = chunk_side(std::move(request.target_xml), "target", request.disable_table_splitting,
                           request.enable_branch_splitting);
  if (auto* reply = std::get_if<MatchingReply>(&target)) return std::move(*reply);
  // These references stay valid until return and are used to turn the row indices back into
  // articles.
  const auto& base_articles = std::get<0>(base);
  const auto& target_articles = std::get<0>(target);
  auto base_items = embed_side(engine, base_articles, "base");
  if (auto* reply = std::get_if<MatchingReply>(&base_items)) return std::move(*reply);
  auto target_items = embed_side(engine, target_articles, "target");
  if (auto* reply = std::get_if<MatchingReply>(&target_items)) return std::move(*reply);
  auto rows = matching::align_documents({request.similarity_threshold.value_or(kDefaultThreshold)},
                                        std::get<0>(base_items), std::get<0>(target_items));
  // An alignment failure is logged and answered with 500 "matching: <error>".
  if (!rows.ok()) {
    kovo::log::event(kovo::log::Level::Error, kTarget, "match_articles failed", {{"error", rows.error().display(), true}});
    return {500, "matching: " + rows.error().display()};
  }
  std::string out;
  kovo::json::Writer w(out);
  w.begin_object();
  w.key("status");
  w.string("success");
  w.key("items");
  w.begin_array();
  for (const matching::AlignedPair& row : rows.value()) {
    // An index that is missing, or that lies past its article list, counts as no article on that
    // side.
    const Article* b = row.base && *row.base < base_articles.size() ? &base_articles[*row.base] : nullptr;
    const Article* t = row.target && *row.target < target_articles.size() ? &target_articles[*row.target] : nullptr;
    w.begin_object();
    w.key("status");
    // Both sides give "matched" and base alone gives "deleted". Anything else, including a row
    // with neither side, gives "inserted".
    w.string(b && t ? "matched" : (b ? "deleted" : "inserted"));
    w.key("baseIndex");
    if (b) { w.unsigned_integer(*row.base); } else { w.null(); }
    w.key("targetIndex");
    if (t) { w.unsigned_integer(*row.target); } else { w.null(); }
    w.key("baseParaId");
    optional_int(w, b ? b->para_id : std::nullopt);
    w.key("targetParaId");
    optional_int(w, t ? t->para_id : std::nullopt);
    w.key("baseText");
    if (b) { w.string(b->text); } else { w.null(); }
    w.key("targetText");
    if (t) { w.string(t->text); } else { w.null(); }
    w.end_object();
  }
  w.end_array();
  // The counts let the client tell how many articles each document had, including those that
  // appear in no row.
  w.key("baseArticleCount");
  w.unsigned_integer(base_articles.size());
  w.key("targetArticleCount");
  w.unsigned_integer(target_articles.size());
  w.end_object();
  return {200, std::move(out)};
}

}  // namespace matching_route

namespace {

// Waits for the engine, and answers with the initialising reply while there is none.
boost::asio::awaitable<Response> matching_body(SharedDocSimilarityState state, RequestContext& ctx,
                                               matching_route::MatchingRequest request) {
  auto engine = co_await doc_similarity_routes::serving_engine(*state);
  if (!engine) co_return doc_similarity_routes::engine_initialising();
  // The work is mutable so the captured request can be moved into match_documents rather than
  // copied.
  auto work = [engine, request = std::move(request)]() mutable {
    return matching_route::match_documents(*engine, std::move(request));
  };
  auto task = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), work);
  if (task.cancelled()) co_return Response{};  // the client is gone; nobody reads this
  // A task failure becomes a plain-text 500 "matching task panicked: …".
  if (task.failed())
    co_return doc_similarity_routes::text_reply(http::status::internal_server_error,
                                                "matching task panicked: " + task.failure().description);
  matching_route::MatchingReply& reply = task.value();
  // Status 200 carries the JSON body. Any other status is sent as plain text with the reply's
  // status code.
  if (reply.status == 200) co_return json_response(http::status::ok, std::move(reply.body));
  co_return doc_similarity_routes::text_reply(static_cast<http::status>(reply.status), std::move(reply.body));
}

boost::asio::awaitable<Response> matching(SharedDocSimilarityState state, RequestContext& ctx) {
  auto body = accept_json<matching_route::MatchingRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  matching_route::MatchingRequest& request = std::get<matching_route::MatchingRequest>(body);
  // base_len and target_len are the byte sizes of the two XML strings.
  const kovo::log::Span span =
      kovo::log::Span::open(kovo::log::Level::Info, "kovo_server::routes::matching", "matching",
                            {{"base_len", std::to_string(request.base_xml.size())},
                             {"target_len", std::to_string(request.target_xml.size())}});
  // The body coroutine is created here and awaited inside the span. The span lives in this frame
  // until the awaited work completes.
  auto work = matching_body(std::move(state), ctx, std::move(request));
  auto traced = within_span(span, std::move(work));
  co_return co_await std::move(traced);
}

}  // namespace

void register_matching_route(RouteGroup& group, SharedDocSimilarityState state) {
  // The route reads its body as JSON.
  group.add(http::verb::post, "/doc-similarity/matching",
            [state](RequestContext& ctx) { return matching(state, ctx); }, RequestBody::kJson);
}

}  // namespace kovo_server
