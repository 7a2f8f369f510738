/*
 * Serves POST "/parse-ooxml": the request names inline package XML or a file path, plus comment
 * and revision flags, and every field may be left out. parse_ooxml opens a log span and runs
 * parse_ooxml_body inside it. The body logs the inputs, then parses on the blocking pool and also
 * writes the whole success JSON there. Each outcome is HTTP 200: a parse error or a failed task
 * becomes a {"status":"error","message"} object, and success returns the prebuilt
 * {"status":"success","result":...} body.
 */
#include "routes/ooxml.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/json/writer.h"
#include "http/json_body.h"
#include "http/responses.h"
#include "common/log/log.h"
#include "common/log/span.h"
#include "ooxml_parser/json_form.h"
#include "ooxml_parser/parse.h"
#include "run_blocking.h"
#include "span_executor.h"

namespace kovo_server {
namespace ooxml_route {

const kovo::json::Record<ParseRequest>& json_record(kovo::json::Tag<ParseRequest>) {
  using kovo::json::field;
  // Built once, on the first call. Every field is defaulted, so a missing key keeps the member's
  // default: a body of {} carries neither xml nor file_path and ends in the "required" error
  // below.
  static const kovo::json::Record<ParseRequest> record(
      "ParseRequest", {
                          field<&ParseRequest::xml>("xml").defaulted(),
                          field<&ParseRequest::file_path>("file_path").defaulted(),
                          field<&ParseRequest::include_comments>("include_comments").defaulted(),
                          field<&ParseRequest::include_revisions>("include_revisions").defaulted(),
                      });
  return record;
}

// Prefixes every parser error, including the route's own: an empty request reports "XML parse
// error: xml or file_path is required".
std::string parse_error_display(std::string_view reader_text) { return "XML parse error: " + std::string(reader_text); }

}  // namespace ooxml_route

namespace {

constexpr std::string_view kTarget = "kovo_server::routes::ooxml";

// Goes through the JSON writer so the message, which may hold parser or runtime text, is escaped
// as a JSON string.
std::string status_reply(std::string_view status, std::string_view message) {
  std::string out;
  kovo::json::Writer w(out);
  w.begin_object();
  w.key("status");
  w.string(status);
  w.key("message");
  w.string(message);
  w.end_object();
  return out;
}

// The path is opened by the .docx reader, which reads regular files only and
// caps what an archive may inflate, so a FIFO, a device or a ZIP bomb named
// here ends as that reader's error rather than a stalled or exhausted server.
ooxml_parser::ParseResult parse_ooxml_blocking(const ooxml_route::ParseRequest& request) {
  ooxml_parser::ParseOptions options;
  options.include_comments = request.include_comments;
  options.include_revisions = request.include_revisions;
  // file_path is checked first, so when both are given the xml is ignored and only its length
  // reaches the log.
  if (request.file_path) return ooxml_parser::parse_docx_file(*request.file_path, options);
  if (request.xml) return ooxml_parser::parse_ooxml_package(*request.xml, options);
  ooxml_parser::ParseResult missing;
  missing.error = "xml or file_path is required";
  return missing;
}

// The reply of a large document runs to megabytes; it is written on the
// blocking thread, so an I/O thread never stalls its other connections on it.
struct ParsedReply {
  // When parsing fails, body stays empty; the caller relies on that to tell failure from success.
  std::string error;  // the parser's, when the parse failed
  std::size_t para_count = 0;
  std::string body;
};

ParsedReply parse_and_write_blocking(const ooxml_route::ParseRequest& request) {
  ooxml_parser::ParseResult parsed = parse_ooxml_blocking(request);
  ParsedReply reply;
  if (!parsed.ok()) {
    reply.error = std::move(parsed.error);
    return reply;
  }
  reply.para_count = parsed.document->paragraphs.size();
  // The envelope is opened by hand, the serializer appends the document as "result", and the
  // closing brace ends the object.
  reply.body = R"({"status":"success","result":)";
  ooxml_parser::serialize_parsed_document(&*parsed.document, reply.body);
  reply.body.push_back('}');
  return reply;
}

boost::asio::awaitable<Response> parse_ooxml_body(RequestContext& ctx, ooxml_route::ParseRequest request) {
  // Without "xml" the events carry no xml_len at all.
  const std::optional<std::string> xml_len =
      request.xml ? std::optional<std::string>(std::to_string(request.xml->size())) : std::nullopt;
  // These views point at string literals, so they stay valid after the request is moved into the
  // work lambda.
  const std::string_view from_file = request.file_path ? "true" : "false";
  const std::string_view comments = request.include_comments ? "true" : "false";
  const std::string_view revisions = request.include_revisions ? "true" : "false";
  if (xml_len) {
    kovo::log::event(kovo::log::Level::Info, kTarget, "parse-ooxml started",
                     {{"xml_len", *xml_len},
                      {"from_file", from_file},
                      {"include_comments", comments},
                      {"include_revisions", revisions}});
  } else {
    kovo::log::event(kovo::log::Level::Info, kTarget, "parse-ooxml started",
                     {{"from_file", from_file}, {"include_comments", comments}, {"include_revisions", revisions}});
  }

  // The request is moved into the task, which is why xml_len and the flags were captured above,
  // before this line.
  auto work = [request = std::move(request)] { return parse_and_write_blocking(request); };
  // No cancel token is passed, so a departed client cannot stop the parse partway.
  auto task = co_await run_blocking(ctx.blocking_pool(), work);
  // The client went away: the parse runs on, its result is dropped, and
  // nothing failed.
  if (task.cancelled()) co_return Response{};
  if (task.failed()) {
    const std::string& failure = task.failure().description;
    kovo::log::event(kovo::log::Level::Error, kTarget, "parse-ooxml task panicked", {{"error", failure}});
    co_return json_response(http::status::ok, status_reply("error", "task panicked: " + failure));
  }
  ParsedReply& parsed = task.value();
  // Any successful parse writes the envelope prefix, so an empty body can only mean the parser's
  // error.
  if (parsed.body.empty()) {
    const std::string message = ooxml_route::parse_error_display(parsed.error);
    kovo::log::event(kovo::log::Level::Error, kTarget, "parse-ooxml failed", {{"error", message}});
    co_return json_response(http::status::ok, status_reply("error", message));
  }
  const std::string para_count = std::to_string(parsed.para_count);
  if (xml_len) {
    kovo::log::event(kovo::log::Level::Info, kTarget, "parse-ooxml completed",
                     {{"xml_len", *xml_len}, {"from_file", from_file}, {"para_count", para_count}});
  } else {
    kovo::log::event(kovo::log::Level::Info, kTarget, "parse-ooxml completed",
                     {{"from_file", from_file}, {"para_count", para_count}});
  }
  co_return json_response(http::status::ok, std::move(parsed.body));
}

boost::asio::awaitable<Response> parse_ooxml(RequestContext& ctx) {
  auto body = accept_json<ooxml_route::ParseRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  // The span is opened before the body runs and is held for the whole await, so every event the
  // body logs falls inside it.
  const kovo::log::Span span = kovo::log::Span::open(kovo::log::Level::Info, kTarget, "parse_ooxml", {});
  auto work = parse_ooxml_body(ctx, std::move(std::get<ooxml_route::ParseRequest>(body)));
  auto traced = within_span(span, std::move(work));
  co_return co_await std::move(traced);
}

}  // namespace

// The AppState is unused; the route needs only the request context.
void register_ooxml_routes(RouteGroup& group, const AppState&) {
  group.add(http::verb::post, "/parse-ooxml", [](RequestContext& ctx) { return parse_ooxml(ctx); });
}

}  // namespace kovo_server
