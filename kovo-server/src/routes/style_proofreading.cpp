/*
 * Serves two POST routes that take an OOXML package as JSON: /style-proofread checks paragraph
 * formatting against per-area settings, and /style-import derives such settings from the
 * document's runs. Each route decodes its body off the I/O thread, logs, and runs a task on the
 * blocking pool. The task polls the request's cancel flag between steps and returns either its
 * result or a StyleTaskError. The route then turns that outcome into a JSON body whose "status"
 * carries the result, always sent with HTTP 200. The JSON record tables below are function-local
 * statics built on first use and shared by reading and writing.
 */
#include "routes/style_proofreading.h"

#include <utility>

#include "common/json/body.h"
#include "http/json_body.h"
#include "http/json_body_off_io.h"
#include "http/responses.h"
#include "common/log/log.h"
#include "kovo_unicode/utf.h"
#include "ooxml_parser/parse.h"
#include "run_blocking.h"
#include "style_proofreading/coords.h"

// The reply records live beside the library's types so that the codecs find
// them by argument-dependent lookup.
namespace style_proofreading {

using kovo::json::field;

// Names come from coordinate_mode_name, so the JSON spelling of each mode follows the library;
// only Absolute and VirtualParagraph are listed.
const kovo::json::EnumTable<CoordinateMode>& json_enum(kovo::json::Tag<CoordinateMode>) {
  static const kovo::json::EnumTable<CoordinateMode> table{
      "CoordinateMode",
      {{coordinate_mode_name(CoordinateMode::Absolute), CoordinateMode::Absolute},
       {coordinate_mode_name(CoordinateMode::VirtualParagraph), CoordinateMode::VirtualParagraph}}};
  return table;
}

// Written only in proofreading replies; the optional fields marked null_when_absent appear as null
// rather than being left out.
const kovo::json::Record<StyleIssue>& json_record(kovo::json::Tag<StyleIssue>) {
  static const kovo::json::Record<StyleIssue> record(
      "StyleIssue", {
                        field<&StyleIssue::id>("id"),
                        field<&StyleIssue::kind>("kind"),
                        field<&StyleIssue::font_script>("font_script"),
                        field<&StyleIssue::target>("target"),
                        field<&StyleIssue::target_label>("target_label"),
                        field<&StyleIssue::text>("text"),
                        field<&StyleIssue::actual>("actual"),
                        field<&StyleIssue::expected>("expected"),
                        field<&StyleIssue::expected_font_name>("expected_font_name").null_when_absent(),
                        field<&StyleIssue::expected_font_size>("expected_font_size").null_when_absent(),
                        field<&StyleIssue::start>("start"),
                        field<&StyleIssue::end>("end"),
                        field<&StyleIssue::fix_start>("fix_start").null_when_absent(),
                        field<&StyleIssue::fix_end>("fix_end").null_when_absent(),
                        field<&StyleIssue::paragraph_start>("paragraph_start"),
                        field<&StyleIssue::paragraph_end>("paragraph_end"),
                        field<&StyleIssue::coordinate_mode>("coordinate_mode"),
                        field<&StyleIssue::virtual_paragraph_index>("virtual_paragraph_index").null_when_absent(),
                    });
  return record;
}

// The settings are read from requests and written in import replies with one
// table; the record names are those the request errors have always shown.
const kovo::json::Record<TargetSettings>& json_record(kovo::json::Tag<TargetSettings>) {
  // Every field is defaulted, so a request may omit any of the three keys, and the same table
  // writes the settings found by an import.
  static const kovo::json::Record<TargetSettings> record(
      "TargetSettingsDto",
      {
          field<&TargetSettings::japanese_font_name>("japanese_font_name").defaulted().null_when_absent(),
          field<&TargetSettings::alpha_numeric_font_name>("alpha_numeric_font_name").defaulted().null_when_absent(),
          field<&TargetSettings::font_size>("font_size").defaulted().null_when_absent(),
      });
  return record;
}

// No field is defaulted here, so a settings object lacking any of the four areas is refused when
// the request is decoded.
const kovo::json::Record<StyleProofreadingSettings>& json_record(kovo::json::Tag<StyleProofreadingSettings>) {
  static const kovo::json::Record<StyleProofreadingSettings> record(
      "StyleProofreadingSettingsDto", {
                                       field<&StyleProofreadingSettings::body>("body"),
                                       field<&StyleProofreadingSettings::table>("table"),
                                       field<&StyleProofreadingSettings::footnote>("footnote"),
                                       field<&StyleProofreadingSettings::endnote>("endnote"),
                                   });
  return record;
}

}  // namespace style_proofreading

namespace kovo_server {
namespace style_route {

using kovo::json::field;
namespace sp = style_proofreading;

// Offsets of one text range inside a runtime paragraph sent by the add-in.
const kovo::json::Record<RuntimeTextRangeDto>& json_record(kovo::json::Tag<RuntimeTextRangeDto>) {
  static const kovo::json::Record<RuntimeTextRangeDto> record(
      "RuntimeTextRangeDto", {
                                 field<&RuntimeTextRangeDto::start>("start"),
                                 field<&RuntimeTextRangeDto::end>("end"),
                             });
  return record;
}

// All six fields are required; a runtime paragraph missing any of them is refused when the request
// is decoded.
const kovo::json::Record<RuntimeParagraphDto>& json_record(kovo::json::Tag<RuntimeParagraphDto>) {
  static const kovo::json::Record<RuntimeParagraphDto> record(
      "RuntimeParagraphDto", {
                                 field<&RuntimeParagraphDto::target>("target"),
                                 field<&RuntimeParagraphDto::text>("text"),
                                 field<&RuntimeParagraphDto::use_runtime_text_ranges>("use_runtime_text_ranges"),
                                 field<&RuntimeParagraphDto::start>("start"),
                                 field<&RuntimeParagraphDto::end>("end"),
                                 field<&RuntimeParagraphDto::text_ranges>("text_ranges"),
                             });
  return record;
}

// Only para_id may be omitted; the other three fields are required.
const kovo::json::Record<VirtualParagraphDto>& json_record(kovo::json::Tag<VirtualParagraphDto>) {
  static const kovo::json::Record<VirtualParagraphDto> record(
      "VirtualParagraphDto", {
                                 field<&VirtualParagraphDto::para_id>("para_id").defaulted(),
                                 field<&VirtualParagraphDto::revision_applied_text>("revision_applied_text"),
                                 field<&VirtualParagraphDto::start>("start"),
                                 field<&VirtualParagraphDto::end>("end"),
                             });
  return record;
}

// Unlike VirtualParagraphDto, para_id is required here.
const kovo::json::Record<ParagraphOverrideDto>& json_record(kovo::json::Tag<ParagraphOverrideDto>) {
  static const kovo::json::Record<ParagraphOverrideDto> record(
      "ParagraphOverrideDto", {
                                  field<&ParagraphOverrideDto::para_id>("para_id"),
                                  field<&ParagraphOverrideDto::start>("start"),
                                  field<&ParagraphOverrideDto::end>("end"),
                              });
  return record;
}

// xml and settings are required; the three paragraph lists are defaulted, so a request may send
// only the package and settings and the lists start empty.
const kovo::json::Record<StyleCheckRequest>& json_record(kovo::json::Tag<StyleCheckRequest>) {
  static const kovo::json::Record<StyleCheckRequest> record(
      "StyleCheckRequest", {
                               field<&StyleCheckRequest::xml>("xml"),
                               field<&StyleCheckRequest::settings>("settings"),
                               field<&StyleCheckRequest::runtime_paragraphs>("runtime_paragraphs").defaulted(),
                               field<&StyleCheckRequest::virtual_paragraphs>("virtual_paragraphs").defaulted(),
                               field<&StyleCheckRequest::paragraph_overrides>("paragraph_overrides").defaulted(),
                           });
  return record;
}

const kovo::json::Record<StyleImportRequest>& json_record(kovo::json::Tag<StyleImportRequest>) {
  static const kovo::json::Record<StyleImportRequest> record("StyleImportRequest",
                                                             {field<&StyleImportRequest::xml>("xml")});
  return record;
}

namespace {

// Takes the list by value so each paragraph's strings can be moved into the library type instead
// of copied.
std::vector<sp::RuntimeParagraph> to_runtime(std::vector<RuntimeParagraphDto> dtos) {
  std::vector<sp::RuntimeParagraph> out;
  out.reserve(dtos.size());
  for (RuntimeParagraphDto& d : dtos) {
    sp::RuntimeParagraph p;
    p.target = std::move(d.target);
    p.text = std::move(d.text);
    p.start = d.start;
    p.end = d.end;
    p.use_runtime_text_ranges = d.use_runtime_text_ranges;
    p.text_ranges.reserve(d.text_ranges.size());
    // Text ranges are plain offset pairs and are copied element by element.
    for (const RuntimeTextRangeDto& r : d.text_ranges) p.text_ranges.push_back({r.start, r.end});
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<sp::VirtualParagraph> to_virtual(std::vector<VirtualParagraphDto> dtos) {
  std::vector<sp::VirtualParagraph> out;
  out.reserve(dtos.size());
  for (VirtualParagraphDto& d : dtos) {
    std::optional<uint32_t> para_id;
    // An absent para_id stays absent; a present one is narrowed to the library's uint32_t.
    if (d.para_id) para_id = static_cast<uint32_t>(*d.para_id);
    out.push_back({std::move(d.revision_applied_text), para_id, d.start, d.end});
  }
  return out;
}

std::vector<sp::ParagraphOverride> to_overrides(const std::vector<ParagraphOverrideDto>& dtos) {
  std::vector<sp::ParagraphOverride> out;
  out.reserve(dtos.size());
  // para_id is required on overrides, so each entry is narrowed to uint32_t without an emptiness
  // check.
  for (const ParagraphOverrideDto& d : dtos) out.push_back({static_cast<uint32_t>(d.para_id), d.start, d.end});
  return out;
}

// Notes and theme are read so that footnote and endnote paragraphs join the
// list; comments and revisions play no part in formatting.
std::variant<ooxml_parser::OoxmlDocument, StyleTaskError> parse_for_style(const std::string& xml) {
  // Only the notes-and-theme option is switched on; every other parse option keeps its default.
  ooxml_parser::ParseOptions options;
  options.read_notes_and_theme = true;
  auto parsed = ooxml_parser::parse_ooxml_package(xml, options);
  // A parse failure is an ordinary error (cancelled = false), and its message carries the parser's
  // text after a fixed prefix.
  if (!parsed.ok()) return StyleTaskError{false, "XML parse error: " + parsed.error};
  return std::move(*parsed.document);
}

// Shared outcome for every cancellation point: cancelled = true with an empty message, which the
// routes answer with status "cancelled".
const StyleTaskError kCancelled{true, {}};

// Note paragraphs are recognised only by their numbering scope kind string.
bool is_note(const ooxml_parser::Paragraph& p) {
  return p.numbering_scope.kind == "footnote" || p.numbering_scope.kind == "endnote";
}

// Footnote and endnote text is checked only where the add-in sent a runtime
// paragraph of that kind holding the note's text.
bool check_note_paragraphs(const std::vector<ooxml_parser::Paragraph>& paragraphs, std::string_view kind,
                           const sp::StyleProofreadingSettings& settings, sp::RuntimeParagraphIndex& runtime_index,
                           const std::atomic<bool>& cancel, std::vector<sp::StyleIssue>& issues) {
  // Called once per note kind, so every paragraph is visited twice in total, once for footnotes
  // and once for endnotes. The cancel flag is polled only on paragraphs of the requested kind.
  for (const ooxml_parser::Paragraph& p : paragraphs) {
    if (p.numbering_scope.kind != kind) continue;
    if (cancel.load()) return false;
    std::string text;
    // A paragraph with no runs yields empty text, which is still looked up and can match a runtime
    // paragraph with empty text.
    if (p.runs) {
      for (const auto& r : *p.runs) text += r.text;
    }
    const sp::RuntimeParagraph* runtime = sp::find_runtime_paragraph(runtime_index, kind, text);
    // Without a runtime paragraph of the same kind and identical concatenated text, the note is
    // skipped and reports nothing.
    if (runtime == nullptr) continue;
    // The check reads paragraph properties from a paragraph rebuilt from the runtime copy and run
    // formatting from the document. input.paragraph points at this local, so it has to stay
    // declared before the check in the same iteration.
    const ooxml_parser::Paragraph substitute = sp::paragraph_from_runtime(*runtime);
    sp::ParagraphCheckInput input;
    input.target = kind;
    if (p.runs) input.runs = *p.runs;
    input.runtime_text_ranges = runtime->text_ranges;
    input.use_runtime_text_ranges = runtime->use_runtime_text_ranges;
    input.run_text = text;
    input.paragraph = &substitute;
    input.settings = &settings;
    input.paragraph_shading = p.has_paragraph_shading.value_or(false);
    sp::check_paragraph_style(input, issues);
  }
  // Returns false only when cancelled, which lets the caller give up on the remaining kind.
  return true;
}

}  // namespace

std::variant<std::vector<sp::StyleIssue>, StyleTaskError> style_proofread_task(StyleCheckRequest request,
                                                                               const std::atomic<bool>& cancel) {
  // A blank xml fails before parsing, as an ordinary error rather than a cancellation.
  if (kovo::unicode::is_blank(request.xml)) return StyleTaskError{false, "xml is required"};
  if (cancel.load()) return kCancelled;
  auto parsed = parse_for_style(request.xml);
  if (auto* error = std::get_if<StyleTaskError>(&parsed)) return std::move(*error);
  if (cancel.load()) return kCancelled;
  ooxml_parser::OoxmlDocument& document = std::get<ooxml_parser::OoxmlDocument>(parsed);

  std::vector<ooxml_parser::Paragraph>& paragraphs = document.paragraphs;
  // Overrides change the parsed paragraphs in place before any check reads them. The indexes are
  // built afterwards, so the order of these steps decides what the checks see.
  sp::apply_paragraph_overrides(paragraphs, to_overrides(request.paragraph_overrides));
  sp::VirtualParagraphIndex virtual_index = sp::build_virtual_paragraph_index(to_virtual(std::move(request.virtual_paragraphs)));
  sp::RuntimeParagraphIndex runtime_index = sp::build_runtime_paragraph_index(to_runtime(std::move(request.runtime_paragraphs)));
  const sp::StyleProofreadingSettings& settings = request.settings;
  std::vector<sp::StyleIssue> issues;

  // Gives the reference something to bind to when the document has no consumed paragraphs, so the
  // merge loops below run unchanged over an empty list.
  static const std::vector<ooxml_parser::ConsumedParagraph> kNone;
  const auto& consumed = document.consumed_paragraphs ? *document.consumed_paragraphs : kNone;
  size_t cursor = 0;
  // Merges consumed paragraphs into the document walk: each consumed entry is checked just before
  // the first document paragraph whose index reaches its paragraph_index. With consumed indexes
  // [0, 2] and three paragraphs, the order is consumed 0, paragraph 0, paragraph 1, consumed 2,
  // paragraph 2. The cursor only moves forward, so entries are taken in list order.
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if (cancel.load()) return kCancelled;
    while (cursor < consumed.size() && consumed[cursor].paragraph_index <= i) {
      if (cancel.load()) return kCancelled;
      sp::check_consumed_paragraph(consumed[cursor], settings, virtual_index, runtime_index, issues);
      ++cursor;
    }
    // Note paragraphs are left to check_note_paragraphs, which checks them only when a runtime
    // copy exists.
    if (is_note(paragraphs[i])) continue;
    sp::check_document_paragraph(paragraphs[i], settings, virtual_index, runtime_index, issues);
  }
  // Consumed entries whose paragraph_index is at or past the last document paragraph, or all of
  // them when the document has no paragraphs, are checked here.
  for (; cursor < consumed.size(); ++cursor) {
    if (cancel.load()) return kCancelled;
    sp::check_consumed_paragraph(consumed[cursor], settings, virtual_index, runtime_index, issues);
  }
  for (std::string_view kind : {"footnote", "endnote"}) {
    if (!check_note_paragraphs(paragraphs, kind, settings, runtime_index, cancel, issues)) return kCancelled;
  }
  if (cancel.load()) return kCancelled;
  // The collected issues go through finalize_issues before they are returned as the reply list.
  return sp::finalize_issues(std::move(issues));
}

// Same guards and parse as proofreading, but read-only: no overrides or runtime data, and the only
// outcome besides an error is the gathered settings.
std::variant<sp::StyleProofreadingSettings, StyleTaskError> style_import_task(const std::string& xml,
                                                                            const std::atomic<bool>& cancel) {
  if (kovo::unicode::is_blank(xml)) return StyleTaskError{false, "xml is required"};
  if (cancel.load()) return kCancelled;
  auto parsed = parse_for_style(xml);
  if (auto* error = std::get_if<StyleTaskError>(&parsed)) return std::move(*error);
  if (cancel.load()) return kCancelled;
  const ooxml_parser::OoxmlDocument& document = std::get<ooxml_parser::OoxmlDocument>(parsed);
  sp::StyleImportCollector collector = sp::new_style_import_collector();
  for (const ooxml_parser::Paragraph& p : document.paragraphs) {
    if (cancel.load()) return kCancelled;
    // Paragraphs without runs contribute nothing to the gathered styles.
    if (!p.runs) continue;
    // Areas are chosen in priority order, endnote, footnote, table, body, so a table paragraph
    // inside a note counts for the note's area.
    const uint32_t area = p.numbering_scope.kind == "endnote"    ? sp::kAreaEndnote
                          : p.numbering_scope.kind == "footnote" ? sp::kAreaFootnote
                          : p.with_in_table                      ? sp::kAreaTable
                                                                 : sp::kAreaBody;
    for (const ooxml_parser::Run& r : *p.runs) sp::collect_run_style(r, area, collector);
  }
  return sp::finish_style_import(collector);
}

namespace {

// The proofreading reply names its list "issues" where the envelope has "result".
struct ProofreadReply {
  // Written as-is, giving {"status":..., "issues":[...]} without the envelope's message field.
  std::string status;
  std::vector<sp::StyleIssue> issues;
};

const kovo::json::Record<ProofreadReply>& json_record(kovo::json::Tag<ProofreadReply>) {
  static const kovo::json::Record<ProofreadReply> record(
      "ProofreadReply", {field<&ProofreadReply::status>("status"), field<&ProofreadReply::issues>("issues")});
  return record;
}

}  // namespace

// Builds the envelope with no result; the message field is set only when one is given, as for
// "error" and unlike "cancelled".
std::string status_body(std::string_view status, std::optional<std::string_view> message) {
  kovo::json::ApiResponse reply{std::string(status), std::nullopt, std::nullopt};
  if (message) reply.message.emplace(*message);
  return kovo::json::write_api_response(reply);
}

// Proofreading success uses its own record so that the list is named "issues".
std::string proofread_success_body(std::vector<sp::StyleIssue> issues) {
  return kovo::json::to_json(ProofreadReply{"success", std::move(issues)});
}

// Import success uses the envelope, with the settings as "result" and no message.
std::string import_success_body(const sp::StyleProofreadingSettings& settings) {
  return kovo::json::write_api_response(
      kovo::json::ApiResponseOf<sp::StyleProofreadingSettings>{"success", settings, std::nullopt});
}

}  // namespace style_route

namespace {

// Log target shared by every event from both routes.
constexpr std::string_view kTarget = "kovo_server::routes::style_proofreading";

// Lives as long as the route body. Dropped before the task's outcome arrived
// (the client went away): the connection has set the request's cancel flag,
// which the task polls, and the guard records the clean-up.
struct RequestCancelGuard {
  std::string_view route;
  bool completed = false;
  // Logs only when the route ends before completed is set. That happens when run_blocking reports
  // the request as cancelled, or when the coroutine is torn down while waiting. Bodies refused
  // before the guard is built never log here.
  ~RequestCancelGuard() {
    if (!completed) {
      kovo::log::event(kovo::log::Level::Info, kTarget, "request cancelled and cleaned up (client likely disconnected)",
                {{"route", std::string(route)}});
    }
  }
};

// Error replies carry the message under status "error".
std::string error_reply(std::string_view message) {
  return style_route::status_body("error", message);
}

// The add-in reads the outcome from "status": every reply here is HTTP 200.
Response ok_json(std::string body) { return json_response(http::status::ok, std::move(body)); }

// A decode refusal is returned as built by accept_json_off_io. Otherwise the request is moved into
// the task, and the outcome becomes a 200 reply with status "success", "error" or "cancelled". A
// request cancelled by the connection gets an empty Response.
boost::asio::awaitable<Response> style_proofread_route(RequestContext& ctx) {
  auto body = co_await accept_json_off_io<style_route::StyleCheckRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  style_route::StyleCheckRequest& request = std::get<style_route::StyleCheckRequest>(body);
  // The length is taken before the request is moved into the task, so the later log lines can
  // still report it.
  const std::string xml_len = std::to_string(request.xml.size());
  kovo::log::event(kovo::log::Level::Info, kTarget, "style-proofread started",
            {{"xml_len", xml_len},
             {"runtime_paragraph_count", std::to_string(request.runtime_paragraphs.size())},
             {"virtual_paragraph_count", std::to_string(request.virtual_paragraphs.size())}});
  RequestCancelGuard guard{"style-proofread"};

  // The lambda is mutable so that it can move its own copy of the request into the task, which
  // consumes it.
  auto work = [request = std::move(request)](const CancelToken& cancel) mutable {
    return style_route::style_proofread_task(std::move(request), cancel.flag());
  };
  auto task = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), work);
  // The connection's cancel token fired: an empty Response is returned, and the guard, still not
  // completed, logs the clean-up.
  if (task.cancelled()) co_return Response{};
  guard.completed = true;
  // An exception escaping the task comes back as a failure description and is answered as an
  // ordinary error reply, still with HTTP 200.
  if (task.failed()) {
    const std::string& failure = task.failure().description;
    kovo::log::event(kovo::log::Level::Error, kTarget, "style-proofread task panicked", {{"error", failure}});
    co_return ok_json(error_reply("task panicked: " + failure));
  }
  auto& outcome = task.value();
  if (auto* issues = std::get_if<std::vector<style_proofreading::StyleIssue>>(&outcome)) {
    kovo::log::event(kovo::log::Level::Info, kTarget, "style-proofread completed",
              {{"xml_len", xml_len}, {"issue_count", std::to_string(issues->size())}});
    co_return ok_json(style_route::proofread_success_body(std::move(*issues)));
  }
  const style_route::StyleTaskError& error = std::get<style_route::StyleTaskError>(outcome);
  // Cancellation seen inside the task, at one of its cancel-flag checks, is answered with status
  // "cancelled" and no message. The guard is already completed here, so it logs nothing.
  if (error.cancelled) {
    kovo::log::event(kovo::log::Level::Info, kTarget, "style-proofread cancelled mid-flight", {{"xml_len", xml_len}});
    co_return ok_json(style_route::status_body("cancelled", std::nullopt));
  }
  kovo::log::event(kovo::log::Level::Error, kTarget, "style-proofread failed", {{"error", error.message}});
  co_return ok_json(error_reply(error.message));
}

// Same frame as proofreading, but only the xml string is captured; the task reads it by const
// reference, so this lambda needs no mutable.
boost::asio::awaitable<Response> style_import_route(RequestContext& ctx) {
  auto body = co_await accept_json_off_io<style_route::StyleImportRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  style_route::StyleImportRequest& request = std::get<style_route::StyleImportRequest>(body);
  const std::string xml_len = std::to_string(request.xml.size());
  kovo::log::event(kovo::log::Level::Info, kTarget, "style-import started", {{"xml_len", xml_len}});
  RequestCancelGuard guard{"style-import"};

  auto work = [xml = std::move(request.xml)](const CancelToken& cancel) {
    return style_route::style_import_task(xml, cancel.flag());
  };
  auto task = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), work);
  // As in proofreading, the guard logs the clean-up when the connection cancelled the request.
  if (task.cancelled()) co_return Response{};
  guard.completed = true;
  if (task.failed()) {
    const std::string& failure = task.failure().description;
    kovo::log::event(kovo::log::Level::Error, kTarget, "style-import task panicked", {{"error", failure}});
    co_return ok_json(error_reply("task panicked: " + failure));
  }
  auto& outcome = task.value();
  // On success the gathered settings are written through the shared TargetSettings table, under
  // the envelope's "result".
  if (auto* settings = std::get_if<style_proofreading::StyleProofreadingSettings>(&outcome)) {
    kovo::log::event(kovo::log::Level::Info, kTarget, "style-import completed", {{"xml_len", xml_len}});
    co_return ok_json(style_route::import_success_body(*settings));
  }
  const style_route::StyleTaskError& error = std::get<style_route::StyleTaskError>(outcome);
  if (error.cancelled) {
    kovo::log::event(kovo::log::Level::Info, kTarget, "style-import cancelled mid-flight", {{"xml_len", xml_len}});
    co_return ok_json(style_route::status_body("cancelled", std::nullopt));
  }
  kovo::log::event(kovo::log::Level::Error, kTarget, "style-import failed", {{"error", error.message}});
  co_return ok_json(error_reply(error.message));
}

}  // namespace

// Both routes are mounted unconditionally; the application state is not consulted.
void register_style_proofreading_routes(RouteGroup& group, const AppState&) {
  group.add(http::verb::post, "/style-proofread", [](RequestContext& ctx) { return style_proofread_route(ctx); });
  group.add(http::verb::post, "/style-import", [](RequestContext& ctx) { return style_import_route(ctx); });
}

}  // namespace kovo_server
