/*
 * Converts byte spans over UTF-8 text into code-point spans and maps feature names to feature
 * indices. The free converter counts from the start of the text for each offset. CharSpanConverter
 * instead builds a table of code-point counts per 256-byte block on first use and counts only
 * within one block. Both converters reject a span whose start or end falls inside a multi-byte
 * character.
 */
#include "dravik_lint_core/lint_item.h"

#include <algorithm>
#include <array>

#include "kovo_unicode/utf8_step.h"

namespace dravik_lint_core {

using kovo::unicode::is_scalar_boundary;

// Info, and any value outside the listed cases, gives "Info".
std::string_view lint_level_text(LintLevel level) {
  switch (level) {
    case LintLevel::Error: return "Error";
    case LintLevel::Warning: return "Warning";
    case LintLevel::Info: break;
  }
  return "Info";
}

std::size_t count_chars(std::string_view text) { return kovo::unicode::count_code_points(text); }

// Example: for "日本語" (three bytes per character) and base 10, bytes [3, 9) become chars [11, 13).
// The block field is carried through unchanged.
std::optional<LintSpan> byte_span_to_char_span(std::string_view text, LintSpan span,
                                               std::uint64_t base) {
  if (!is_scalar_boundary(text, span.start) || !is_scalar_boundary(text, span.end)) return std::nullopt;
  LintSpan out;
  out.block = span.block;
  out.start = base + count_chars(text.substr(0, span.start));
  out.end = base + count_chars(text.substr(0, span.end));
  return out;
}

namespace {

// Small enough that one span costs little; large enough that the table of a
// long line stays a fraction of the line.
constexpr std::uint64_t kBlockBytes = 256;

}  // namespace

std::uint64_t CharSpanConverter::chars_before(std::uint64_t offset) {
  // A text of at most one block is counted directly and never builds the table.
  if (text_.size() <= kBlockBytes) return count_chars(text_.substr(0, offset));
  if (block_starts_.empty()) {
    // There is one entry more than the number of whole blocks, so an offset equal to the text size
    // still has an entry: a 600-byte text gets entries for bytes 0, 256 and 512.
    const std::uint64_t blocks = text_.size() / kBlockBytes + 1;
    block_starts_.reserve(blocks);
    std::uint64_t chars = 0;
    for (std::uint64_t b = 0; b < blocks; ++b) {
      block_starts_.push_back(chars);
      chars += count_chars(text_.substr(std::min<std::uint64_t>(b * kBlockBytes, text_.size()), kBlockBytes));
    }
  }
  const std::uint64_t block = offset / kBlockBytes;
  const std::uint64_t from = block * kBlockBytes;
  // The table gives the characters before the block that holds offset, and only the bytes from
  // that block's start to offset are counted. For offset 600 above, that is entry 2 plus the 88
  // bytes from 512.
  return block_starts_[block] + count_chars(text_.substr(from, offset - from));
}

std::optional<LintSpan> CharSpanConverter::convert(LintSpan span, std::uint64_t base) {
  if (!is_scalar_boundary(text_, span.start) || !is_scalar_boundary(text_, span.end)) return std::nullopt;
  LintSpan out;
  out.block = span.block;
  out.start = base + chars_before(span.start);
  out.end = base + chars_before(span.end);
  return out;
}

// A linear search over English and Japanese aliases, where several names share one index. The
// returned index is 0 whenever the flag is false.
std::pair<bool, std::size_t> is_valid_feature_name(std::string_view name) {
  struct Entry {
    std::string_view name;
    std::size_t index;
  };
  static constexpr std::array<Entry, 25> kNames{{
      {"pos", 0},      {"pos0", 0},     {"品詞", 0},       {"品詞0", 0},
      {"pos1", 1},     {"品詞1", 1},    {"品詞細分類1", 1},
      {"pos2", 2},     {"品詞2", 2},    {"品詞細分類2", 2},
      {"pos3", 3},     {"品詞3", 3},    {"品詞細分類3", 3},
      {"inf_type", 4}, {"活用型", 4},
      {"inf_form", 5}, {"活用形", 5},
      {"lemma", 6},    {"原形", 6},
      {"kana", 7},     {"読み", 7},
      {"pron", 8},     {"発音", 8},
      {"surface", 9},  {"表層形", 9},
  }};
  for (const Entry& e : kNames) {
    if (e.name == name) return {true, e.index};
  }
  return {false, 0};
}

}  // namespace dravik_lint_core
