/*
 * Splits text into segments of a single font script, counted in UTF-16 units. Printable ASCII
 * other than space is alphanumeric, and every other non-separator unit is Japanese. Control
 * characters and white space end a segment.
 */
#include "style_proofreading/script.h"

#include <optional>

#include "kovo_unicode/utf.h"
#include "utf16_text.h"

namespace style_proofreading {

std::string_view font_script_name(FontScript script) {
  return script == FontScript::Japanese ? "japanese" : "alphaNumeric";
}

bool is_script_separator(char16_t unit) {
  if (unit <= 0x1F || (unit >= 0x7F && unit <= 0x9F)) return true;
  return kovo::unicode::is_white_space(unit);
}

namespace {

// Surrogate halves fall outside this range, so a pair stays inside one Japanese segment.
FontScript class_of(char16_t unit) {
  return unit >= 0x21 && unit <= 0x7E ? FontScript::AlphaNumeric : FontScript::Japanese;
}

}  // namespace

// For ab 日本c the segments are ab [0,2) alphanumeric, 日本 [3,5) Japanese and c [5,6) alphanumeric.
// Blank pieces are dropped.
std::vector<ScriptSegment> split_script_segments(std::string_view text) {
  const std::u16string units = to_utf16(text);
  std::vector<ScriptSegment> out;
  std::optional<std::pair<size_t, FontScript>> open;
  auto close = [&](size_t end) {
    if (!open || open->first >= end) return;
    std::string piece = from_utf16(std::u16string_view(units).substr(open->first, end - open->first));
    if (!kovo::unicode::is_blank(piece)) {
      out.push_back({std::move(piece), capped_u32(open->first), capped_u32(end), open->second});
    }
  };
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (is_script_separator(u)) {
      close(i);
      open.reset();
      continue;
    }
    const FontScript script = class_of(u);
    if (!open) {
      open.emplace(i, script);
    } else if (open->second != script) {
      close(i);
      open.emplace(i, script);
    }
  }
  close(units.size());
  return out;
}

}  // namespace style_proofreading
