/*
 * Handles POST "/chunk" by reading the JSON body off the I/O thread and then running the chunk
 * work inside a log span that records the XML length. chunk_body sends the request to the blocking
 * pool. There chunk_blocking parses the OOXML package, chunks the document, and keeps only each
 * chunk's paragraph id and, when asked, its raw text. chunk_reply turns the items or an error
 * message into the reply. Every outcome that produces an answer is HTTP 200 JSON, and a "status"
 * of "error" marks a failure.
 */
#include "routes/chunk.h"

#include <utility>

#include "common/json/writer.h"
#include "docx_chunker/chunk.h"
#include "http/json_body.h"
#include "http/json_body_off_io.h"
#include "http/responses.h"
#include "common/log/log.h"
#include "common/log/span.h"
#include "ooxml_parser/parse.h"
#include "routes/ooxml.h"
#include "run_blocking.h"
#include "span_executor.h"

namespace kovo_server {
namespace chunk_route {

// Only "xml" lacks .defaulted(); the three flags may be left out and keep the false values from
// ChunkRequest.
const kovo::json::Record<ChunkRequest>& json_record(kovo::json::Tag<ChunkRequest>) {
  using kovo::json::field;
  // A function-local static is built once, on first use, and the language makes that
  // initialisation thread-safe.
  static const kovo::json::Record<ChunkRequest> record(
      "ChunkRequest", {
                          field<&ChunkRequest::xml>("xml"),
                          field<&ChunkRequest::disable_table_splitting>("disable_table_splitting").defaulted(),
                          field<&ChunkRequest::enable_branch_splitting>("enable_branch_splitting").defaulted(),
                          field<&ChunkRequest::include_raw_text>("include_raw_text").defaulted(),
                      });
  return record;
}

ChunkOutcome chunk_blocking(std::string xml, bool disable_table_splitting, bool enable_branch_splitting,
                            bool include_raw_text) {
  ooxml_parser::ParseResult parsed = ooxml_parser::parse_ooxml_package(xml, ooxml_parser::ParseOptions{});
  // Swapping with an empty string releases the XML text's storage as soon as parsing ends, so
  // chunking runs without that buffer held.
  std::string().swap(xml);
  // When parsing fails, the display text becomes the string alternative of ChunkOutcome, and
  // chunk_body prefixes it with "ooxml parse error: ".
  if (!parsed.ok()) return ooxml_route::parse_error_display(parsed.error);
  std::vector<docx_chunker::DocxChunk> chunks =
      docx_chunker::chunk_document(*parsed.document, {disable_table_splitting, enable_branch_splitting});
  // The parsed document is dropped once the chunks exist, which lowers peak memory while the items
  // are built.
  parsed.document.reset();
  std::vector<ChunkItem> items;
  items.reserve(chunks.size());
  for (docx_chunker::DocxChunk& chunk : chunks) {
    ChunkItem item{chunk.para_id, std::nullopt};
    // When raw text is not requested, raw_text stays nullopt and chunk_reply leaves out "rawText"
    // for that chunk.
    if (include_raw_text) item.raw_text = docx_chunker::chunk_raw_text(chunk.lines);
    // Each chunk's lines are freed as soon as its item is made.
    std::vector<docx_chunker::AnnotatedLine>().swap(chunk.lines);
    items.push_back(std::move(item));
  }
  return items;
}

// "paraId" is always written, as null when absent. "rawText" and "message" appear only when set. A
// parse failure gives {"status":"error","chunks":[],"message":"ooxml parse error: ..."}.
std::string chunk_reply(std::string_view status, const std::vector<ChunkItem>& items,
                        const std::optional<std::string>& message) {
  std::string out;
  kovo::json::Writer w(out);
  w.begin_object();
  w.key("status");
  w.string(status);
  w.key("chunks");
  w.begin_array();
  for (const ChunkItem& item : items) {
    w.begin_object();
    w.key("paraId");
    if (item.para_id) {
      w.signed_integer(*item.para_id);
    } else {
      w.null();
    }
    if (item.raw_text) {
      w.key("rawText");
      w.string(*item.raw_text);
    }
    w.end_object();
  }
  w.end_array();
  if (message) {
    w.key("message");
    w.string(*message);
  }
  w.end_object();
  return out;
}

}  // namespace chunk_route

namespace {

constexpr std::string_view kTarget = "kovo_server::routes::chunk";

boost::asio::awaitable<Response> chunk_body(RequestContext& ctx, chunk_route::ChunkRequest request) {
  // The length is taken before the request moves into the work lambda, because request.xml is
  // empty after the move. The completion log reuses it.
  const std::string xml_len = std::to_string(request.xml.size());
  kovo::log::event(kovo::log::Level::Info, kTarget, "chunk started", {{"xml_len", xml_len}});
  // The lambda owns the request and is mutable, so the XML can be moved into chunk_blocking
  // without a copy.
  auto work = [request = std::move(request)]() mutable {
    return chunk_route::chunk_blocking(std::move(request.xml), request.disable_table_splitting,
                                       request.enable_branch_splitting, request.include_raw_text);
  };
  auto task = co_await run_blocking(ctx.blocking_pool(), work);
  // The client went away: the chunking runs on, its result is dropped, and
  // nothing failed.
  if (task.cancelled()) co_return Response{};
  // A failure means the work threw. The reply stays 200 with "status":"error" and the failure's
  // description.
  if (task.failed()) {
    const std::string& failure = task.failure().description;
    kovo::log::event(kovo::log::Level::Error, kTarget, "chunk task panicked", {{"error", failure}});
    co_return json_response(http::status::ok, chunk_route::chunk_reply("error", {}, "task panicked: " + failure));
  }
  chunk_route::ChunkOutcome& outcome = task.value();
  if (auto* reader_error = std::get_if<std::string>(&outcome)) {
    const std::string message = "ooxml parse error: " + *reader_error;
    kovo::log::event(kovo::log::Level::Error, kTarget, "chunk failed", {{"error", message}});
    co_return json_response(http::status::ok, chunk_route::chunk_reply("error", {}, message));
  }
  const auto& items = std::get<std::vector<chunk_route::ChunkItem>>(outcome);
  kovo::log::event(kovo::log::Level::Info, kTarget, "chunk completed",
            {{"xml_len", xml_len}, {"chunk_count", std::to_string(items.size())}});
  co_return json_response(http::status::ok, chunk_route::chunk_reply("success", items, std::nullopt));
}

boost::asio::awaitable<Response> chunk(RequestContext& ctx) {
  auto body = co_await accept_json_off_io<chunk_route::ChunkRequest>(ctx);
  // A refused body (415/400/422) is forwarded unchanged, and no span is opened for it.
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  chunk_route::ChunkRequest& request = std::get<chunk_route::ChunkRequest>(body);
  const kovo::log::Span span = kovo::log::Span::open(kovo::log::Level::Info, kTarget, "chunk",
                                                     {{"xml_len", std::to_string(request.xml.size())}});
  auto work = chunk_body(ctx, std::move(request));
  // within_span runs chunk_body inside the span, so its log events fall under the "chunk" span.
  auto traced = within_span(span, std::move(work));
  co_return co_await std::move(traced);
}

}  // namespace

void register_chunk_routes(RouteGroup& group, const AppState&) {
  group.add(http::verb::post, "/chunk", [](RequestContext& ctx) { return chunk(ctx); });
}

}  // namespace kovo_server
