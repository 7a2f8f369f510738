// Numbering detection: which numbering a paragraph starts with, and the
// document passes built on it (kana orders, implicit first paragraphs,
// numbering scopes, indent groups).
//
// The pattern table is built once per process and then shared read-only;
// detect_numbering may run on any number of threads, each with its own
// MarkerContext. Within one document the paragraphs are detected in order
// with one context, because letter and kana sequences carry over.
//
//   const PatternTable& table = numbering_pattern_table();
//   if (!table.error.empty()) fail(table.error);
//   MarkerContext context;
//   auto d = detect_numbering(table, "第5条の2", context, false);  // JouBranch 5-2
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "build_state.h"
#include "kovo_regex/regex.h"
#include "ooxml_parser/document.h"

namespace ooxml_parser {

inline constexpr size_t kNumberingPatternCount = 52;

enum class NumberTextRule : uint8_t { Group1, ArticleRange, ArticleBranch };

struct NumberingPattern {
  kovo::regex::Regex pattern;
  NumberingType numbering_type;
  NumberTextRule number_text_rule;
  std::string name;  // for the log: "numbering pattern 7"
};

struct PatternTable {
  std::vector<NumberingPattern> entries;  // kNumberingPatternCount, or empty with error set
  std::optional<kovo::regex::Regex> measurement;
  std::string error;
};

// Built on first use; a concurrent first caller waits for the build.
const PatternTable& numbering_pattern_table();

enum class PatternMatch : uint8_t { Matched, NoMatch };
// A matcher that gives up (its step limit) counts as no match and is logged
// under `label`.
PatternMatch match_pattern(const kovo::regex::Regex& pattern, std::string_view text, std::string_view label,
                           kovo::regex::Match& out);

struct MarkerContext {
  std::optional<uint16_t> upper_letter;
  std::optional<uint16_t> lower_letter;
  bool aiueo_started = false;
};

std::optional<NumberingDetection> detect_numbering(const PatternTable& table, std::string_view text,
                                                   MarkerContext& context, bool is_list_label);

uint16_t numbering_value(NumberingType type, std::string_view text);
std::string format_marker_text(NumberingType type, std::string_view text);
std::vector<uint16_t> collect_article_number_parts(NumberingType type, std::string_view text);
std::optional<uint32_t> aiueo_index(char32_t letter);
std::optional<uint32_t> iroha_index(char32_t letter);
char32_t to_fullwidth_katakana(char32_t letter);
bool is_aiueo_type(NumberingType type);
bool is_iroha_type(NumberingType type);

// The heading test for a paragraph whose list label is blank.
std::optional<NumberingDetection> detect_blank_label_heading(std::string_view body_text);

// Document passes, in the order the assembly runs them.
void assign_paragraph_numbering(const PatternTable& table, std::vector<WalkedParagraph>& records);
void resolve_kana_sequences(std::vector<WalkedParagraph>& records);
void mark_implicit_first_paragraphs(std::vector<WalkedParagraph>& records);

// Scope of each paragraph, fed one paragraph at a time in output order.
class ScopeTracker {
 public:
  NumberingScope next(const WalkedParagraph& record);

 private:
  NumberingScope current_;
  uint32_t next_number_ = 1;
  bool after_article_ = false;
};
// kind ("supplementary" or "appendix") and title when the text opens a scope.
std::optional<std::pair<std::string, std::string>> scope_heading(std::string_view text);

std::vector<IndentGroup> build_indent_groups(const std::vector<Paragraph>& paragraphs);

}  // namespace ooxml_parser
