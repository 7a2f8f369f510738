/*
 * Serves the route that extracts contract variables from a text. extract_variables reads a JSON
 * body with one "text" field off the I/O thread, opens a log span that records the text's byte
 * count, and awaits extraction_body inside it. extraction_body sends run_variable_extraction to
 * the blocking pool through run_blocking_to_end and answers 200 in every case, with a body from
 * success_body or error_body. run_variable_extraction calls the pipeline source once per request,
 * and the setup state it gets back chooses the extractor.
 */
#include "routes/variable_extractor.h"

#include <utility>

#include "common/log/log.h"
#include "common/log/span.h"
#include "http/json_body.h"
#include "http/json_body_off_io.h"
#include "http/responses.h"
#include "run_blocking.h"
#include "span_executor.h"
#include "variable_extractor/result_json.h"

namespace kovo_server {
namespace variable_extraction {

namespace ve = variable_extractor;

// Built on the first call as a function-local static and reused after that; it maps the JSON key
// "text" onto the request's text field.
const kovo::json::Record<VariableExtractionRequest>& json_record(kovo::json::Tag<VariableExtractionRequest>) {
  using kovo::json::field;
  static const kovo::json::Record<VariableExtractionRequest> record(
      "VariableExtractionRequest", {field<&VariableExtractionRequest::text>("text")});
  return record;
}

TaskOutcome run_variable_extraction(std::string text, const PipelineSource& pipeline) {
  // Runs on the pool thread on every request, so a source that becomes Ready later is picked up by
  // later requests.
  const ve::GinzaSetupOutcome setup = pipeline();
  // Failed answers "ginza_unavailable" and skips extraction entirely; Ready uses the NER
  // extractor; any other state falls through to the plain extractor below.
  if (setup.state == ve::GinzaSetupState::Failed) return std::string_view("ginza_unavailable");
  if (setup.state == ve::GinzaSetupState::Ready) {
    ve::NerExtractionOutcome outcome = ve::extract_contract_variables_with_ner(*setup.pipeline, text);
    if (auto* result = std::get_if<ve::VariableExtractionResult>(&outcome)) return std::move(*result);
    const ve::NerExtractionError& error = std::get<ve::NerExtractionError>(outcome);
    // An Input error keeps the extractor's own code for the input; every other NER error becomes
    // "ginza_failed".
    if (error.kind == ve::NerExtractionError::Kind::Input) return ve::error_code(error.input);
    return std::string_view("ginza_failed");
  }
  // Reached only when setup is neither Failed nor Ready; this extractor's errors all map through
  // error_code.
  ve::ExtractionOutcome outcome = ve::extract_contract_variables(text);
  if (auto* result = std::get_if<ve::VariableExtractionResult>(&outcome)) return std::move(*result);
  return ve::error_code(std::get<ve::VariableExtractionError>(outcome));
}

// For example: {"status":"success","result":{...}}, where write_result decides the shape of the
// inner object.
std::string success_body(const ve::VariableExtractionResult& result) {
  std::string out;
  kovo::json::Writer w(out);
  w.begin_object();
  w.key("status");
  w.string("success");
  w.key("result");
  ve::write_result(w, result);
  w.end_object();
  return out;
}

// For example: {"status":"error","code":"empty_input"}; the code is the only detail a client gets.
std::string error_body(std::string_view code) {
  std::string out;
  kovo::json::Writer w(out);
  w.begin_object();
  w.key("status");
  w.string("error");
  w.key("code");
  w.string(code);
  w.end_object();
  return out;
}

}  // namespace variable_extraction

namespace {

constexpr std::string_view kTarget = "kovo_server::routes::variable_extractor";

boost::asio::awaitable<Response> extraction_body(RequestContext& ctx, variable_extraction::PipelineSource pipeline,
                                                 std::string text) {
  // No cancel guard: once asked for, an extraction runs to its end on the
  // pool even when its client has gone (a task not started by then still
  // starts), and its outcome is dropped. Its time is linear in the text, so
  // a left request costs no more than one that is answered.
  auto work = [text = std::move(text), pipeline = std::move(pipeline)]() mutable {
    return variable_extraction::run_variable_extraction(std::move(text), pipeline);
  };
  // Once the client is gone, the coroutine resumes with the cancelled outcome, but the work still
  // runs.
  auto task = co_await run_blocking_to_end(ctx.blocking_pool(), work);
  // Nobody reads this empty Response; the connection has cancelled the coroutine.
  if (task.cancelled()) co_return Response{};
  // The work threw on the pool thread; the client still gets 200, with "internal_error".
  if (task.failed()) {
    kovo::log::event(kovo::log::Level::Error, kTarget, "variable extraction task did not complete",
                     {{"panicked", "true"}, {"cancelled", "false"}});
    co_return json_response(http::status::ok, variable_extraction::error_body("internal_error"));
  }
  variable_extraction::TaskOutcome& outcome = task.value();
  // A string_view alternative is always an error code chosen by run_variable_extraction.
  if (auto* code = std::get_if<std::string_view>(&outcome)) {
    co_return json_response(http::status::ok, variable_extraction::error_body(*code));
  }
  co_return json_response(http::status::ok, variable_extraction::success_body(
                                                std::get<variable_extractor::VariableExtractionResult>(outcome)));
}

boost::asio::awaitable<Response> extract_variables(RequestContext& ctx, variable_extraction::PipelineSource pipeline) {
  // A body that is refused comes back as a finished Response and is returned unchanged.
  auto body = co_await accept_json_off_io<variable_extraction::VariableExtractionRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  std::string text = std::move(std::get<variable_extraction::VariableExtractionRequest>(body).text);
  // Only the size is logged, never the text itself.
  const std::string text_bytes = std::to_string(text.size());
  const kovo::log::Span span =
      kovo::log::Span::open(kovo::log::Level::Info, kTarget, "extract_variables", {{"text_bytes", text_bytes}});
  // Both awaitables are named before the co_await, which keeps temporaries out of the co_await
  // expression.
  auto work = extraction_body(ctx, std::move(pipeline), std::move(text));
  auto traced = within_span(span, std::move(work));
  co_return co_await std::move(traced);
}

}  // namespace

void register_variable_extractor_routes(RouteGroup& group, variable_extraction::PipelineSource pipeline) {
  // Each request hands a copy of the captured source to extract_variables, so every request asks
  // the same source.
  group.add(http::verb::post, "/extract-variables",
            [pipeline = std::move(pipeline)](RequestContext& ctx) { return extract_variables(ctx, pipeline); });
}

void register_variable_extractor_routes(RouteGroup& group, const AppState& state) {
  (void)state;  // the route uses no server state
  // The production overload, which uses the ginza_pipeline function as its source.
  register_variable_extractor_routes(group, variable_extraction::PipelineSource(variable_extractor::ginza_pipeline));
}

}  // namespace kovo_server
