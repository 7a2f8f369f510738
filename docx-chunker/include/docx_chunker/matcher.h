// What a line of a contract or regulation is: the fixed heading and clause
// patterns and the line predicates built on them.
//
// The patterns are compiled once per process on first use and then shared
// read-only. Every test is one match attempt over one line; an attempt that
// runs out of its step budget counts as no match, so no predicate fails.
//
// Thread safety: every function may be called from any number of threads.
//
//   if (docx_chunker::is_article_heading("第１条（目的）")) ...
//   docx_chunker::pattern_matches(docx_chunker::Pattern::ArticleDotted, "第3.2条（報告）");  // true
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace docx_chunker {

// The 33 patterns, in their order of declaration.
enum class Pattern : uint8_t {
  CaptionLine,
  ChapterArabic,
  ChapterKanji,
  KanjiNumberHeading,
  ArabicNumberHeading,
  GcClause,
  PartyLine,
  EraDate,
  WesternDate,
  BlankLine,
  EnglishArticle,
  DottedNumber,
  EnglishSection,
  ContractCopies,
  WitnessWhereof,
  DashLine,
  Attachment,
  EnglishAnnex,
  BracketCaption,
  ArticleKanji,
  ArticleArabic,
  DaiKanji,
  DaiArabic,
  ArticleDotted,
  ArticleBranchKanji,
  ArticleBranchArabic,
  FusokuCaption,
  FusokuOldCaption,
  ParenNumber,
  CircledNumber,
  ParenLetter,
  ArticleNormalize,
  HyphenNumber,
};
inline constexpr std::size_t kPatternCount = 33;

// The pattern's source text, as written in the pattern table.
std::string_view pattern_text(Pattern pattern);

// Whether the pattern matches anywhere in `text`; a match error is no match.
bool pattern_matches(Pattern pattern, std::string_view text);

// `text` with a leading article label (第, digits, 条, the spaces around the
// number and any white space or "|" before it) rewritten as 第 + the digits +
// 条; the rest follows unchanged. Unchanged when the label is not there.
std::string normalize_article_label(std::string_view text);

bool is_article_heading(std::string_view line);
bool is_article_branch_heading(std::string_view line);
bool is_dai_heading(std::string_view line);
bool is_chapter_heading(std::string_view line);
bool is_english_article_heading(std::string_view line);
bool is_english_section_heading(std::string_view line);
bool is_numbered_heading(std::string_view line);
bool is_caption_line(std::string_view line);
bool is_bracket_caption(std::string_view line);
bool is_closing_statement(std::string_view line);
bool is_era_date_line(std::string_view line);
bool is_western_date_line(std::string_view line);
bool is_party_line(std::string_view line);
bool is_paren_number(std::string_view line);
bool is_circled_number(std::string_view line);
bool is_paren_letter(std::string_view line);
bool is_blank_line(std::string_view line);
bool is_hyphen_number(std::string_view line);
bool is_table_of_contents(std::string_view line);
bool is_appendix_heading(std::string_view line);

// `text` without any White_Space character (and without "|" when
// `drop_bars`).
std::string remove_white_space(std::string_view text, bool drop_bars = false);

}  // namespace docx_chunker
