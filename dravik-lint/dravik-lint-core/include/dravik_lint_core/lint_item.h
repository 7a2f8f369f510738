// Findings of the linters (LintItem), their character positions (LintSpan)
// and the morpheme feature names that rules may test.
//
// Thread safety: values and pure functions.
//
//   std::optional<LintSpan> s = byte_span_to_char_span(line, {block, 6, 9}, ctx.char_offset);
//   auto [ok, index] = is_valid_feature_name("品詞1");   // ok, 1
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dravik_lint_core {

// Half-open range of characters (Unicode scalar values) inside one text block;
// line breaks count one character each.
struct LintSpan {
  std::uint64_t block = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const LintSpan&, const LintSpan&) = default;
};

enum class LintLevel : std::uint8_t { Error = 0, Warning = 1, Info = 2 };

// "Error", "Warning" or "Info".
std::string_view lint_level_text(LintLevel level);

struct LintItem {
  std::string name;
  LintSpan span;
  LintLevel level = LintLevel::Warning;
  std::string message;
  std::string word;
  std::optional<std::string> replaceTo;
  friend bool operator==(const LintItem&, const LintItem&) = default;
};

// Converts a span whose start/end are byte offsets into `text` into character
// offsets and adds `base` to both. The block passes through unchanged.
// Returns nullopt when an offset lies beyond the text or inside a multi-byte
// character (callers pass offsets of matches on the same text, so this marks
// a caller's mistake rather than bad input).
std::optional<LintSpan> byte_span_to_char_span(std::string_view text, LintSpan span,
                                               std::uint64_t base);

// byte_span_to_char_span for many spans of one text. Recounting from the
// text's start for every finding made a long line cost the square of its
// length; this counts the text once, in blocks, on the first span that needs
// it, and then any span, in any order, costs at most one block.
//
// Borrows `text`, which must outlive the converter. One converter per text
// and thread.
//
//   CharSpanConverter chars(line.text);
//   for (auto& m : matches) if (auto s = chars.convert({block, m.start, m.end}, ctx.char_offset)) use(*s);
class CharSpanConverter {
 public:
  explicit CharSpanConverter(std::string_view text) : text_(text) {}

  // Same contract as byte_span_to_char_span.
  std::optional<LintSpan> convert(LintSpan span, std::uint64_t base);

 private:
  std::uint64_t chars_before(std::uint64_t offset);

  std::string_view text_;
  // Characters before each block of kBlockBytes bytes; filled on first need.
  std::vector<std::uint64_t> block_starts_;
};

// Feature index 0-8 for positions of a token's feature list, 9 for the surface.
inline constexpr std::size_t kSurfaceFeature = 9;

// (valid, index). Names compare byte for byte; 25 names are valid.
std::pair<bool, std::size_t> is_valid_feature_name(std::string_view name);

// Number of UTF-8 lead bytes (characters) in text.
std::size_t count_chars(std::string_view text);

}  // namespace dravik_lint_core
