#include "kovo_regex/escapes.h"

#include <cctype>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kovo::regex {

namespace {

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Length of a run of hex digits at `pos`, at most `max`.
std::size_t hex_run(std::string_view s, std::size_t pos, std::size_t max) {
  std::size_t n = 0;
  while (pos + n < s.size() && n < max && is_hex(s[pos + n])) ++n;
  return n;
}

constexpr uint32_t kLeadFirst = 0xD800, kLeadLast = 0xDBFF, kTrailFirst = 0xDC00, kTrailLast = 0xDFFF;

bool is_lead(uint32_t u) { return u >= kLeadFirst && u <= kLeadLast; }
bool is_trail(uint32_t u) { return u >= kTrailFirst && u <= kTrailLast; }

// One UTF-16 code unit written as \uXXXX at `pos`.
std::optional<uint32_t> unit_escape(std::string_view s, std::size_t pos) {
  if (pos + 6 > s.size() || s[pos] != '\\' || s[pos + 1] != 'u' || hex_run(s, pos + 2, 4) != 4) return std::nullopt;
  return static_cast<uint32_t>(std::stoul(std::string(s.substr(pos + 2, 4)), nullptr, 16));
}

// Surrogates of one half, written as one \uXXXX escape or as a class of
// such escapes and ranges of them ([\uD840-\uD87F]).
struct SurrogateUnits {
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  bool lead = false;
  bool is_class = false;
  std::size_t end = 0;  // just after the escape or the closing bracket
};

std::optional<SurrogateUnits> surrogate_units(std::string_view s, std::size_t pos, bool allow_class) {
  SurrogateUnits out;
  if (auto u = unit_escape(s, pos)) {
    if (!is_lead(*u) && !is_trail(*u)) return std::nullopt;
    out.ranges.emplace_back(*u, *u);
    out.lead = is_lead(*u);
    out.end = pos + 6;
    return out;
  }
  if (!allow_class || pos >= s.size() || s[pos] != '[') return std::nullopt;
  out.is_class = true;
  std::size_t i = pos + 1;
  while (i < s.size() && s[i] != ']') {
    auto first = unit_escape(s, i);
    if (!first) return std::nullopt;
    i += 6;
    uint32_t last = *first;
    if (i < s.size() && s[i] == '-') {
      auto to = unit_escape(s, i + 1);
      if (!to) return std::nullopt;
      last = *to;
      i += 7;
    }
    const bool lead = is_lead(*first);
    if (!(lead ? is_lead(last) : is_trail(*first) && is_trail(last)) || last < *first) return std::nullopt;
    if (!out.ranges.empty() && lead != out.lead) return std::nullopt;
    out.lead = lead;
    out.ranges.emplace_back(*first, last);
  }
  if (i >= s.size() || out.ranges.empty()) return std::nullopt;
  out.end = i + 1;
  return out;
}

uint32_t code_point(uint32_t lead, uint32_t trail) { return 0x10000 + ((lead - kLeadFirst) << 10) + (trail - kTrailFirst); }

void append_code_point(std::string& out, uint32_t cp) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  do {
    digits.insert(digits.begin(), kHex[cp & 0xF]);
    cp >>= 4;
  } while (cp != 0);
  out.append("\\x{").append(digits).push_back('}');
}

void append_range(std::string& out, uint32_t first, uint32_t last) {
  append_code_point(out, first);
  if (last == first) return;
  out.push_back('-');
  append_code_point(out, last);
}

// The astral characters that a lead unit followed by a trail unit encode.
// A full trail range joins a run of leads into one range; otherwise each
// lead gives its own range (at most 1024 of them per lead range).
void append_joined(std::string& out, const SurrogateUnits& lead, const SurrogateUnits& trail, bool inside_class) {
  if (!lead.is_class && !trail.is_class) {
    append_code_point(out, code_point(lead.ranges[0].first, trail.ranges[0].first));
    return;
  }
  if (!inside_class) out.push_back('[');
  for (const auto& [l1, l2] : lead.ranges) {
    for (const auto& [t1, t2] : trail.ranges) {
      if (t1 == kTrailFirst && t2 == kTrailLast) {
        append_range(out, code_point(l1, t1), code_point(l2, t2));
        continue;
      }
      for (uint32_t l = l1; l <= l2; ++l) append_range(out, code_point(l, t1), code_point(l, t2));
    }
  }
  if (!inside_class) out.push_back(']');
}

std::string rewrite(std::string_view pattern, bool join_surrogates) {
  std::string out;
  out.reserve(pattern.size());
  bool in_class = false;
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (join_surrogates) {
      // Inside a class only two single escapes can make a pair.
      auto lead = surrogate_units(pattern, i, !in_class);
      if (lead && lead->lead) {
        auto trail = surrogate_units(pattern, lead->end, !in_class);
        if (trail && !trail->lead) {
          append_joined(out, *lead, *trail, in_class);
          i = trail->end;
          continue;
        }
      }
    }
    char c = pattern[i];
    if (c != '\\' || i + 1 >= pattern.size()) {
      if (c == '[' && !in_class) {
        in_class = true;
        // A "]" first in the class (after any "^") is a member, not its end.
        out.push_back(c);
        ++i;
        if (i < pattern.size() && pattern[i] == '^') out.push_back(pattern[i++]);
        if (i < pattern.size() && pattern[i] == ']') out.push_back(pattern[i++]);
        continue;
      }
      if (c == ']') in_class = false;
      out.push_back(c);
      ++i;
      continue;
    }
    char kind = pattern[i + 1];
    if (kind == 'u' || kind == 'U') {
      std::size_t body = i + 2;
      if (body < pattern.size() && pattern[body] == '{') {
        std::size_t digits = hex_run(pattern, body + 1, 8);
        std::size_t close = body + 1 + digits;
        if (digits > 0 && close < pattern.size() && pattern[close] == '}') {
          out.append("\\x{").append(pattern.substr(body + 1, digits)).push_back('}');
          i = close + 1;
          continue;
        }
      } else {
        std::size_t want = kind == 'u' ? 4 : 8;
        if (hex_run(pattern, body, want) == want) {
          out.append("\\x{").append(pattern.substr(body, want)).push_back('}');
          i = body + want;
          continue;
        }
      }
    }
    // Any other escape, an escaped backslash included, is copied whole so
    // that its second character is never read as the start of an escape.
    out.push_back(c);
    out.push_back(kind);
    i += 2;
  }
  return out;
}

}  // namespace

std::string rewrite_code_point_escapes(std::string_view pattern) { return rewrite(pattern, false); }

std::string rewrite_javascript_escapes(std::string_view pattern) { return rewrite(pattern, true); }

}  // namespace kovo::regex
