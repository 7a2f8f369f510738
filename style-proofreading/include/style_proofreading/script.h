// Script classes of run text: which UTF-16 units take the Japanese font,
// which the alphanumeric one, and which belong to neither.
//
// Pure functions; thread-safe. Offsets are UTF-16 code units of the text.
//
//   auto segments = style_proofreading::split_script_segments("第1条 Article");
//   // {"第", 0, 1, japanese}, {"1", 1, 2, alphaNumeric}, {"条", 2, 3, japanese},
//   // {"Article", 4, 11, alphaNumeric}
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace style_proofreading {

enum class FontScript { Japanese, AlphaNumeric };

// "japanese" or "alphaNumeric".
std::string_view font_script_name(FontScript script);

struct ScriptSegment {
  std::string text;
  uint32_t start = 0;  // UTF-16 offset in the run text
  uint32_t end = 0;    // exclusive
  FontScript script = FontScript::Japanese;
  bool operator==(const ScriptSegment&) const = default;
};

// White space (the White_Space property) or a control character: such a
// unit takes no font and splits segments.
bool is_script_separator(char16_t unit);

// Maximal runs of one class, separators left out; a segment whose text is
// blank is not reported. Each half of a surrogate pair is a japanese unit.
std::vector<ScriptSegment> split_script_segments(std::string_view text);

}  // namespace style_proofreading
