/*
 * Turns Box errors into text and builds them from JSON failures and HTTP error responses. The
 * debug text form quotes a string and escapes quotes, backslashes, common controls and invisible
 * code points so a logged value stays readable on one line; optional strings render as None or
 * Some("..."). parse_retry_after reads a Retry-After header as whole seconds only, and
 * api_error_from_response combines the status, that value and the body into an Api error, falling
 * back to the raw body when it does not parse as a Box error object.
 */
#include "box_client/error.h"

#include <cstdio>

#include "common/log/log.h"
#include "kovo_unicode/utf.h"

namespace kovo::box {

namespace {

constexpr std::string_view kClientTarget = "box_client::client";

// Characters that the debug form escapes besides the named controls: C0 and
// C1 controls, DEL and the invisible format characters.
bool needs_unicode_escape(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0xad || (cp >= 0x200b && cp <= 0x200f) ||
         (cp >= 0x2028 && cp <= 0x202e) || (cp >= 0x2060 && cp <= 0x2064) || cp == 0xfeff;
}

void append_debug_text(std::string& out, std::string_view text) {
  out.push_back('"');
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    // decode_utf8 advances pos past one code point; start is kept so a character that needs no
    // escape is copied as its original bytes.
    const char32_t cp = unicode::decode_utf8(text, pos);
    switch (cp) {
      case '"':
        out += "\\\"";
        // continue skips the Unicode escape test and the raw copy below, since pos has already
        // moved past this character.
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case 0:
        out += "\\0";
        continue;
      default:
        break;
    }
    if (needs_unicode_escape(cp)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
      out += buf;
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  out.push_back('"');
}

}  // namespace

std::string debug_optional_text(const std::optional<std::string>& text) {
  if (!text) return "None";
  std::string out = "Some(";
  append_debug_text(out, *text);
  out.push_back(')');
  return out;
}

std::string BoxError::to_string() const {
  switch (kind) {
    case BoxErrorKind::kIo:
      return "io error: " + message;
    case BoxErrorKind::kHttp:
      return "http error: " + message;
    case BoxErrorKind::kApi: {
      // Dereferences api, so a kApi error must carry it; api_error_from_response always sets it.
      const BoxApiError& a = *api;
      return "api error: status=" + std::to_string(a.status) + ", code=" + debug_optional_text(a.code) +
             ", message=" + debug_optional_text(a.message);
    }
    case BoxErrorKind::kJson:
      return "json parse error: " + message;
    case BoxErrorKind::kUrl:
      return "url parse error: " + message;
    case BoxErrorKind::kOAuth:
      return "oauth error: " + message;
    case BoxErrorKind::kInvalidResponse:
      return "invalid response: " + message;
  }
  // Reached only for a kind value outside the listed enumerators, which yields the bare message.
  return message;
}

BoxError box_error_from_json(const json::Error& error) {
  return BoxError{BoxErrorKind::kJson, error.message_with_position(), {}, {}};
}

std::optional<uint64_t> parse_retry_after(const HeaderList& headers) {
  const std::string* value = nullptr;
  for (const auto& [name, v] : headers) {
    // Only the first Retry-After header counts, matched without regard to ASCII case.
    if (unicode::equals_ignore_ascii_case(name, "retry-after")) {
      value = &v;
      break;
    }
  }
  if (value == nullptr) return std::nullopt;
  // Any byte outside printable ASCII other than tab rejects the header before the digits are read.
  for (unsigned char c : *value) {
    if (c != '\t' && (c < 32 || c > 126)) return std::nullopt;
  }
  std::string_view text = *value;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // One leading plus is accepted, so " +120 " yields 120; an HTTP-date or a fraction such as 1.5
  // returns nullopt.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t seconds = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Checked before multiplying, so a value above 18446744073709551615 returns nullopt instead of
    // wrapping.
    if (seconds > (UINT64_MAX - digit) / 10) return std::nullopt;
    seconds = seconds * 10 + digit;
  }
  return seconds;
}

BoxError api_error_from_response(uint16_t status, std::optional<uint64_t> retry_after, std::string_view body) {
  BoxApiError api;
  api.status = status;
  // raw_body is stored sanitized, and the fallback below copies it into both message fields.
  api.raw_body = unicode::sanitize_utf8(body);
  api.retry_after_secs = retry_after;
  json::Result<BoxApiErrorResponse> parsed = parse_box_api_error_response(body);
  if (parsed.ok()) {
    api.code = parsed->code;
    api.message = parsed->message;
    api.error = std::move(parsed.value());
  } else {
    const json::Error& e = parsed.error();
    std::string error_debug = "Error(";
    append_debug_text(error_debug, e.message);
    error_debug += ", line: " + std::to_string(e.line) + ", column: " + std::to_string(e.column) + ")";
    // The body can be a whole HTML page from a proxy: the log keeps its head.
    std::string logged = unicode::sanitize_utf8(body.substr(0, kLoggedBodyLimit));
    // The ellipsis marks that the logged head was cut at kLoggedBodyLimit bytes.
    if (body.size() > kLoggedBodyLimit) logged += "…";
    const std::string status_text = std::to_string(status);
    log::event(log::Level::Error, kClientTarget, "failed to parse box api error response",
               {{"error", error_debug}, {"status", status_text}, {"raw_body", logged, true}});
    // Fallback when the body is not a Box error object: message and error.message both carry the
    // whole sanitized body and type is "error", so callers still find a filled error.
    api.message = api.raw_body;
    api.error.type = "error";
    api.error.status = status;
    api.error.message = api.raw_body;
  }
  return BoxError{BoxErrorKind::kApi, {}, {}, std::move(api)};
}

}  // namespace kovo::box
