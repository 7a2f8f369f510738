/*
 * Reads the representations Box offers for a file and downloads their content.
 * get_representation_info asks for the file's representations field with an x-rep-hints header. It
 * decodes the answer through the DTO records declared here, picks the entry whose name matches the
 * hint up to any '?', and converts it into a BoxRepresentationInfo with a mapped state.
 * refresh_representation_state and download_representation follow URLs taken from such answers.
 * Both first pass that URL through check_representation_url, which limits which hosts may receive
 * the authorised request.
 */
#include "box_client/client.h"
#include "common/json/record.h"
#include "common/log/log.h"
#include "common/url/url.h"
#include "kovo_unicode/utf.h"
#include "pipeline.h"

namespace kovo::box::client {

namespace {

constexpr std::string_view kTarget = "box_client::client::box_representation";

// The transfer records of a representations answer: unlisted members are
// ignored, not kept (they are separate from the item model's block).
struct RepresentationContentDto {
  std::optional<std::string> url_template;
};
struct RepresentationInfoDto {
  std::optional<std::string> url;
};
struct RepresentationStatusDto {
  std::optional<std::string> state;
};
struct RepresentationEntryDto {
  std::string representation;
  std::optional<RepresentationContentDto> content;
  std::optional<RepresentationInfoDto> info;
  std::optional<RepresentationStatusDto> status;
};
struct RepresentationsEnvelope {
  std::vector<RepresentationEntryDto> entries;
};
struct FileRepresentationsResponse {
  // representations is optional, so an answer without it still decodes, and
  // get_representation_info then reports the hint as not found.
  std::optional<RepresentationsEnvelope> representations;
};

// Each json_record overload is found through its tag type and returns a function-local static
// record, built once, that maps the named JSON members onto the DTO's fields.
const json::Record<RepresentationContentDto>& json_record(json::Tag<RepresentationContentDto>) {
  static const json::Record<RepresentationContentDto> r(
      "RepresentationContentDto", {json::field<&RepresentationContentDto::url_template>("url_template")});
  return r;
}
const json::Record<RepresentationInfoDto>& json_record(json::Tag<RepresentationInfoDto>) {
  static const json::Record<RepresentationInfoDto> r("RepresentationInfoDto",
                                                     {json::field<&RepresentationInfoDto::url>("url")});
  return r;
}
const json::Record<RepresentationStatusDto>& json_record(json::Tag<RepresentationStatusDto>) {
  static const json::Record<RepresentationStatusDto> r("RepresentationStatusDto",
                                                       {json::field<&RepresentationStatusDto::state>("state")});
  return r;
}
const json::Record<RepresentationEntryDto>& json_record(json::Tag<RepresentationEntryDto>) {
  static const json::Record<RepresentationEntryDto> r(
      "RepresentationEntryDto", {json::field<&RepresentationEntryDto::representation>("representation"),
                                 json::field<&RepresentationEntryDto::content>("content"),
                                 json::field<&RepresentationEntryDto::info>("info"),
                                 json::field<&RepresentationEntryDto::status>("status")});
  return r;
}
const json::Record<RepresentationsEnvelope>& json_record(json::Tag<RepresentationsEnvelope>) {
  static const json::Record<RepresentationsEnvelope> r(
      "RepresentationsEnvelope", {json::field<&RepresentationsEnvelope::entries>("entries").defaulted()});
  return r;
}
const json::Record<FileRepresentationsResponse>& json_record(json::Tag<FileRepresentationsResponse>) {
  static const json::Record<FileRepresentationsResponse> r(
      "FileRepresentationsResponse",
      {json::field<&FileRepresentationsResponse::representations>("representations")});
  return r;
}

// Example: both "success" and "viewable" map to kReady; any state not listed here, such as
// "error", maps to kOther.
RepresentationState map_state(const std::string& state) {
  if (state == "none") return RepresentationState::kNone;
  if (state == "pending") return RepresentationState::kPending;
  if (state == "success" || state == "viewable") return RepresentationState::kReady;
  return RepresentationState::kOther;
}

BoxResult<BoxRepresentationInfo> convert(RepresentationEntryDto entry, std::string_view body) {
  // A state is required because the result always carries a mapped state; an entry without one
  // fails, and the sanitized body is kept for diagnosis.
  if (!entry.status || !entry.status->state) {
    return BoxError::invalid_response("representation entry has no status.state", unicode::sanitize_utf8(body));
  }
  BoxRepresentationInfo info;
  info.representation = std::move(entry.representation);
  // content and info are optional, so an entry lacking them leaves url_template or info_url at
  // their default.
  if (entry.content) info.url_template = std::move(entry.content->url_template);
  if (entry.info) info.info_url = std::move(entry.info->url);
  info.state = map_state(*entry.status->state);
  return info;
}

// The URL of a representation comes from Box's answer and the request
// carries the bearer token: only Box's own hosts, or the API base's origin,
// may receive it.
BoxResult<std::string> check_representation_url(const HandleCore& core, const std::string& text) {
  url::ParseResult parsed = url::parse_url(text);
  if (!parsed) return BoxError::url(parsed.error());
  const url::Url& u = *parsed;
  // The leading dot makes this a true subdomain test. With content_domain "example.com", the host
  // "dl.example.com" passes; "example.com" itself fails the length check; and "badexample.com"
  // fails because the dot is missing.
  const std::string suffix = "." + unicode::to_ascii_lower(core.content_domain);
  // A host counts as a Box host only over https, when it equals the API host or is a subdomain of
  // the content domain.
  const bool box_host = u.scheme == "https" && (u.host == unicode::to_ascii_lower(core.api_host) ||
                                                (u.host.size() > suffix.size() && u.host.ends_with(suffix)));
  bool api_origin = false;
  // Otherwise the URL may point at the same host and effective port as the API base; if the base
  // cannot be parsed, this route is closed.
  if (url::ParseResult base = url::parse_url(core.api_base); base) {
    api_origin = u.host == base->host && u.port_or_default() == base->port_or_default();
  }
  if (!box_host && !api_origin) {
    return BoxError::invalid_response("representation url host is not allowed: " + u.host, text);
  }
  // The request goes to the URL as checked, not to the text as received.
  return u.serialize();
}

}  // namespace

BoxResult<BoxRepresentationInfo> BoxRepresentation::get_representation_info(const std::string& file_id,
                                                                            const std::string& rep_hint) const {
  internal::OperationSpan span(kTarget, "get_representation_info", {{"file_id", file_id}, {"rep_hint", rep_hint}});
  log::event(log::Level::Debug, kTarget, "fetch representation info", {{"file_id", file_id}, {"rep_hint", rep_hint}});
  internal::RequestBuilder req(core_, "GET", internal::id_url(core_.api_base, "files", file_id));
  req.query("fields", "representations");
  // The hint is wrapped in brackets. Example: "jpg?dimensions=32x32" is sent as
  // "[jpg?dimensions=32x32]" and is matched below as "jpg".
  req.header("x-rep-hints", "[" + rep_hint + "]");
  BoxResult<std::string> body = internal::checked_body(req.send());
  if (!body.ok()) return body.error();
  BoxResult<FileRepresentationsResponse> decoded = internal::from_json(json::decode<FileRepresentationsResponse>(*body));
  if (!decoded.ok()) return decoded.error();
  // When there is no '?', find returns npos and substr keeps the whole hint.
  const std::string_view wanted = std::string_view(rep_hint).substr(0, rep_hint.find('?'));
  if (decoded->representations) {
    for (RepresentationEntryDto& entry : decoded->representations->entries) {
      // The first entry with a matching name wins; it is moved out because the decoded answer is
      // not used again.
      if (entry.representation == wanted) return convert(std::move(entry), *body);
    }
  }
  return BoxError::invalid_response("representation '" + rep_hint + "' not found in response",
                                    unicode::sanitize_utf8(*body));
}

BoxResult<BoxRepresentationInfo> BoxRepresentation::refresh_representation_state(const std::string& info_url) const {
  internal::OperationSpan span(kTarget, "refresh_representation_state", {{"info_url", info_url}});
  BoxResult<std::string> checked = check_representation_url(core_, info_url);
  if (!checked.ok()) return checked.error();
  internal::RequestBuilder req(core_, "GET", *checked);
  BoxResult<std::string> body = internal::checked_body(req.send());
  if (!body.ok()) return body.error();
  // The info URL answers with a single entry, not with the representations envelope, so it decodes
  // straight into RepresentationEntryDto.
  BoxResult<RepresentationEntryDto> entry = internal::from_json(json::decode<RepresentationEntryDto>(*body));
  if (!entry.ok()) return entry.error();
  return convert(std::move(entry.value()), *body);
}

BoxResult<std::string> BoxRepresentation::download_representation(const std::string& url_template) const {
  internal::OperationSpan span(kTarget, "download_representation", {{"url_template", url_template}});
  static constexpr std::string_view kPlaceholder = "{+asset_path}";
  std::string url = url_template;
  for (size_t at = url.find(kPlaceholder); at != std::string::npos; at = url.find(kPlaceholder, at)) {
    url.erase(at, kPlaceholder.size());
  }
  BoxResult<std::string> checked = check_representation_url(core_, url);
  if (!checked.ok()) return checked.error();
  internal::RequestBuilder req(core_, "GET", *checked);
  return internal::checked_body(req.send());
}

}  // namespace kovo::box::client
