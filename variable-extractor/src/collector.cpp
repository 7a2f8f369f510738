/*
 * Builds each extracted variable, with its id, evidence span and surrounding sentence, and sends
 * every candidate through accept_variable. accept_variable keys a candidate on field, byte span
 * and normalized value to drop repeats, and stops admitting new entries once kMaxVariables are
 * held. sentence_window limits the context to 120 bytes on each side, widens that to UTF-8
 * character boundaries, and then narrows it to the nearest sentence break. variable_order gives
 * the order used to sort the final list.
 */
#include "collector.h"

#include <cstdint>

#include "kovo_hash/sha256.h"
#include "kovo_unicode/utf.h"
#include "normalize.h"
#include "patterns.h"

namespace variable_extractor {

namespace {

// Counted in bytes, not characters, each way from the value when looking for a sentence break.
constexpr std::size_t kWindowReach = 120;
constexpr std::string_view kIdeographicFullStop = "。";

// Writes a fixed eight-byte field, so the concatenated offsets in a key or id always take the same
// width whatever their value.
void append_le64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Two candidates with the same field, the same byte span and the same normalized value share this
// key and count as one variable. The field goes in as a single byte cast from its enumerator.
std::string encode_key(const ExtractedVariable& v) {
  std::string key;
  key.push_back(static_cast<char>(v.field));
  append_le64(key, v.evidence.start);
  append_le64(key, v.evidence.end);
  key += v.normalized_value;
  return key;
}

}  // namespace

// The id is the hex SHA-256 of the field's name, start, end and raw value, so the same input
// always yields the same id. Renaming a field's name string changes every id for that field.
std::string variable_id(VariableField field, uint64_t start, uint64_t end, std::string_view raw_value) {
  std::string bytes(field_name(field));
  append_le64(bytes, start);
  append_le64(bytes, end);
  bytes += raw_value;
  return kovo::hash::to_hex(kovo::hash::sha256(bytes));
}

std::pair<std::size_t, std::size_t> sentence_window(std::string_view text, std::size_t start, std::size_t end) {
  // Starts below 120 give 0; for example, start 300 gives 180. The lower bound is then moved back
  // further while it falls inside a multibyte character.
  std::size_t lower = start < kWindowReach ? 0 : start - kWindowReach;
  while (lower > 0 && !is_char_boundary(text, lower)) --lower;
  std::size_t window_start = lower;
  // Steps backward one character at a time from start. window_start lands just after the break, so
  // the break itself is excluded; with no break, the window opens at lower.
  for (std::size_t pos = start; pos > lower;) {
    std::size_t begin = 0;
    char_before(text, pos, &begin);
    const std::string_view ch = text.substr(begin, pos - begin);
    if (ch == "\n" || ch == "." || ch == kIdeographicFullStop) {
      window_start = pos;
      break;
    }
    pos = begin;
  }

  // Saturates instead of letting end + 120 wrap around, clamps the bound to the text size, then
  // moves it forward onto a character boundary.
  std::size_t upper = std::min(text.size(), end > SIZE_MAX - kWindowReach ? SIZE_MAX : end + kWindowReach);
  while (upper < text.size() && !is_char_boundary(text, upper)) ++upper;
  std::size_t window_end = upper;
  // Only a line feed or "。" ends the window here. An ASCII period after the value does not, unlike
  // in the backward scan, so "1.5%" stays whole; the break is excluded from the window.
  for (std::size_t pos = end; pos < upper;) {
    if (text[pos] == '\n' || text.substr(pos).starts_with(kIdeographicFullStop)) {
      window_end = pos;
      break;
    }
    std::size_t next = pos;
    // Advances one decoded character, so the break test only runs at character starts.
    kovo::unicode::decode_utf8(text, next);
    pos = next;
  }
  return {window_start, window_end};
}

std::string evidence_context(std::string_view text, std::size_t start, std::size_t end) {
  const auto [ws, we] = sentence_window(text, start, end);
  return std::string(kovo::unicode::trim_white_space(text.substr(ws, we - ws)));
}

ExtractedVariable make_variable(std::string_view text, VariableField field, ValueKind kind, Span span,
                                std::string_view raw_value, std::string normalized_value,
                                std::optional<std::string> unit, std::optional<std::string> role,
                                std::optional<std::string> source_label, ConfidenceTier tier,
                                std::string_view reason) {
  ExtractedVariable v;
  v.id = variable_id(field, span.start, span.end, raw_value);
  v.field = field;
  v.value_kind = kind;
  v.raw_value = std::string(raw_value);
  v.normalized_value = std::move(normalized_value);
  v.unit = std::move(unit);
  v.role = std::move(role);
  v.source_label = std::move(source_label);
  v.evidence.start = span.start;
  v.evidence.end = span.end;
  v.evidence.text = std::string(text.substr(span.start, span.end - span.start));
  // The window is searched again for every variable, even when several share a sentence.
  v.evidence.context = evidence_context(text, span.start, span.end);
  v.confidence_tier = tier;
  v.confidence_reason = std::string(reason);
  return v;
}

// A duplicate returns true even when the collector is full, so a repeat never sets truncated. The
// match callbacks return this value as it stands.
bool accept_variable(VariableCollector& collector, ExtractedVariable variable) {
  std::string key = encode_key(variable);
  if (collector.seen.contains(key)) return true;
  if (collector.variables.size() >= kMaxVariables) {
    collector.truncated = true;
    return false;
  }
  collector.seen.insert(std::move(key));
  collector.variables.push_back(std::move(variable));
  return true;
}

// The span is taken as start plus value.size(), so value must be the exact bytes of text at start.
bool push_organization(std::string_view text, std::size_t start, std::string_view value, VariableCollector& collector) {
  return accept_variable(collector, make_variable(text, VariableField::organization_name, ValueKind::text,
                                                  {start, start + value.size()}, value, std::string(value),
                                                  std::nullopt, std::nullopt, std::nullopt, ConfidenceTier::medium,
                                                  "organization suffix or prefix"));
}

void push_pattern_matches(std::string_view text, const Pattern& pattern, std::optional<std::string_view> group,
                          VariableField field, VariableCollector& collector) {
  // Without a group, or when the named group did not take part in the match, the whole match (span
  // 0) becomes the value.
  const int index = group ? pattern.group_index(*group) : -1;
  const std::string reason = std::string(field_name(field)) + " pattern";
  for_each_match(pattern, text, [&](const kovo::regex::Match& m) {
    kovo::regex::Span span = m.span(0);
    if (index > 0 && m.matched(static_cast<std::size_t>(index))) span = m.span(static_cast<std::size_t>(index));
    const std::string_view value = text.substr(span.begin, span.size());
    return accept_variable(collector, make_variable(text, field, ValueKind::text, {span.begin, span.end}, value,
                                                    std::string(value), std::nullopt, std::nullopt, std::nullopt,
                                                    ConfidenceTier::high, reason));
  });
}

// Sorts by start offset, then by the field's name string rather than its enum value, then by raw
// value.
bool variable_order(const ExtractedVariable& a, const ExtractedVariable& b) {
  if (a.evidence.start != b.evidence.start) return a.evidence.start < b.evidence.start;
  const std::string_view fa = field_name(a.field);
  const std::string_view fb = field_name(b.field);
  if (fa != fb) return fa < fb;
  return a.raw_value < b.raw_value;
}

}  // namespace variable_extractor
