/*
 * Classifies single lines of contract text against a fixed table of regular expressions, and
 * rewrites article labels into a compact form. The table is compiled in full on the first lookup
 * and kept in a function-local static vector indexed by the Pattern value, so each kSources entry
 * must sit at its enumerator's position. The is_* predicates combine patterns, and some reject
 * lines that a second pattern also catches. is_appendix_heading and is_table_of_contents test the
 * line only after its white space is removed.
 */
#include "docx_chunker/matcher.h"

#include <array>
#include <cstdlib>
#include <vector>

#include "kovo_regex/regex.h"
#include "kovo_unicode/utf.h"

namespace docx_chunker {

namespace {

// Pairs a label with a regex text. The entry's position in kSources decides which Pattern it
// serves, not the label.
struct PatternSource {
  std::string_view name;
  std::string_view text;
};

// The pattern texts, kept exactly as the line classifier was tuned with them:
// "|" inside a bracket class is a literal bar, and several classes therefore
// accept it among leading white space. ARTICLE_NORMALIZE_RE belongs to the
// annotation step and HYPHEN_NUMBER_RE to the splitter; they live here so that
// every pattern is compiled by one table.
constexpr std::array<PatternSource, kPatternCount> kSources = {{
    {"CAPTION_LINE_RE", R"(^[\s\u{00A0}\u{3000}\s|\t]*([(|（|❲|〔|［].+[)|）|❳|〕|］][\u{00A0}\u{3000}\s|\t]?){1,2}$)"},
    {"CHAPTER_ARABIC_RE", R"(^[\u{00A0}\u{3000}\s\t]*第[\u{00A0}\u{3000}\s|\t]?([0-9０-９]+)[\s\u{00A0}\u{3000}\s|\t| ]?[章|款|編|節|目]([\s\u{00A0}\u{3000}\s|\t| ])?)"},
    {"CHAPTER_KANJI_RE", R"(^[\u{00A0}\u{3000}\s\t]*第[\u{00A0}\u{3000}\s|\t]?([一二三四五六七八九十百]{1,4})[\s\u{00A0}\u{3000}\s|\t| ]?[章|款|編|節|目]([\s\u{00A0}\u{3000}\s|\t| ])?)"},
    {"KANJI_NUMBER_HEADING_RE", R"(^[\u{00A0}\u{3000}\s\t\u{00a0}]*([一二三四五六七八九十百]{1,4})([\u{00A0}\u{3000}\s|\t\u{200b}\u{00a0}|\.|．|、]+))"},
    {"ARABIC_NUMBER_HEADING_RE", R"(^[\u{00A0}\u{3000}\s\t]*([0-9０-９]+)[\u{00A0}\u{3000}\s\.\．|、][^0-9０-９]+)"},
    {"GC_CLAUSE_RE", R"(^[\u{00A0}\u{3000}\s\t]*GC[\u{00A0}\u{3000}\s|\t]?([0-9０-９]{1,3})[\.\．][^0-9０-９]+)"},
    {"PARTY_LINE_RE", R"(^[\s|\u{00A0}\u{3000}\s]*甲[\s|\u{00A0}\u{3000}\s|\n])"},
    {"ERA_DATE_RE", R"(^[\s|\u{00A0}\u{3000}\s]*(令和|平成|昭和|大正|明治)[\s|\u{00A0}\u{3000}\s|\t]*([0-9０-９○●]{1,2}|元)?年[\s|\u{00A0}\u{3000}\s|\t]*([0-9０-９○●]{1,2})?月[\s|\u{00A0}\u{3000}\s|\t]*([0-9０-９○●]{1,2})?日[\s|\u{00A0}\u{3000}\s|\t]*$)"},
    {"WESTERN_DATE_RE", R"(^[\s|\u{00A0}\u{3000}\s]*[0-9０-９○●]{2,4}(年|/|／)[\s|\u{00A0}\u{3000}\s|\t]*[0-9０-９○●]{1,2}(月|/|／)[\s|\u{00A0}\u{3000}\s|\t]*[0-9０-９○●]{1,2}日[\s|\u{00A0}\u{3000}\s|\t]*$)"},
    {"BLANK_LINE_RE", R"(^[\s|\u{3000}|\t]*$)"},
    {"ENGLISH_ARTICLE_RE", R"((?i)^[\s|\u{00A0}\u{3000}\s]*ARTICLE[\s|\u{00A0}\u{3000}\s]?[I|V|X|0-9]{1,4}.*)"},
    {"DOTTED_NUMBER_RE", R"((?i)[I|V|X|0-9]\.[I|V|X|0-9])"},
    {"ENGLISH_SECTION_RE", R"((?i)^[\s|\u{00A0}\u{3000}\s]*SECTION[\s|\u{00A0}\u{3000}\s]?[I|V|X|0-9]{1,4}.*)"},
    {"CONTRACT_COPIES_RE", R"(^.*(契約|覚書|合意)[^。]*証[^。]*[0-9０-９](通|部)[^。]*(保有|保管|保持).*)"},
    {"WITNESS_WHEREOF_RE", R"((?i)^[\u{00A0}\u{3000}\s\t]*(IN WITNESS WHEREOF|In witness whereof).*)"},
    {"DASH_LINE_RE", R"(^[\u{00A0}\u{3000}\s\t]*[-−ー]+[\u{00A0}\u{3000}\s\t]*$)"},
    {"ATTACHMENT_RE", R"(^[\u{00A0}\u{3000}\s\t]*（?\(?(様[\u{00A0}\u{3000}\s\t]*式|別[\u{00A0}\u{3000}\s\t]*紙|別[\u{00A0}\u{3000}\s\t]*表|付[\u{00A0}\u{3000}\s\t]*表|付[\u{00A0}\u{3000}\s\t]*則|附[\u{00A0}\u{3000}\s\t]*則)[\u{00A0}\u{3000}\s\t]*[0-9０-９]*([）\)].*)?$)"},
    {"ENGLISH_ANNEX_RE", R"(^[\u{00A0}\u{3000}\s\t]*(ADDENDUM|ANNEX|APPENDIX|ATTACHMENT|EXHIBIT|RIDER|SCHEDULE|Addendum|Annex|Appendix|Attachment|Exhibit|Rider|Schedule)[\u{00A0}\u{3000}\s\t]*[1-9０-９]*[a-zA-Z]{0,1}[\u{00A0}\u{3000}\s\t]*$)"},
    {"BRACKET_CAPTION_RE", R"(^[\u{00A0}\u{3000}\s\t]*【.*】[\u{00A0}\u{3000}\s\t]*$)"},
    {"ARTICLE_KANJI_RE", R"(^[\u{00A0}\u{3000}\s\t]*第[\u{00A0}\u{3000}\s|\t]{0,3}[一二三四五六七八九十百]{1,4}[\u{00A0}\u{3000}\s|\t]{0,3}条([\u{00A0}\u{3000}\s\t\(（\[［、:：]+|$))"},
    {"ARTICLE_ARABIC_RE", R"(^[\u{00A0}\u{3000}|\t|\s]*第[\u{00A0}\u{3000}\s|\t]{0,3}([0-9０-９]+)[\u{00A0}\u{3000}\s|\t]{0,3}条([\u{00A0}\u{3000}\s\t\(（\[［【〔(（❲〔]+|$))"},
    {"DAI_KANJI_RE", R"(^[\u{00A0}\u{3000}\s\t]*第[\u{00A0}\u{3000}\s|\t]{0,3}[一二三四五六七八九十百]{1,4}[\u{00A0}\u{3000}\s|\t]{0,3}([\u{00A0}\u{3000}\s\t\(（\[［、:：]+|$))"},
    {"DAI_ARABIC_RE", R"(^[\u{00A0}\u{3000}\s\t]*第[\u{00A0}\u{3000}\s|\t]{0,3}([0-9０-９]+)[\u{00A0}\u{3000}\s|\t]{0,3}([\u{00A0}\u{3000}\s\t\(（\[［【〔(（❲〔]+|$))"},
    {"ARTICLE_DOTTED_RE", R"(^[\u{00A0}\u{3000}|\t|\s]*第[\u{00A0}\u{3000}\s|\t]{0,3}([0-9０-９]+)[\u{00A0}\u{3000}\s|\t]{0,3}[\.．]([0-9０-９]+)[\u{00A0}\u{3000}\s|\t]{0,3}条([\u{00A0}\u{3000}\s\t\(（\[［【〔(（❲〔]+|$))"},
    {"ARTICLE_BRANCH_KANJI_RE", R"(^[\u{00A0}\u{3000}\s\t]*第[\u{00A0}\u{3000}\s|\t]{0,3}[一二三四五六七八九十百]{1,4}[\u{00A0}\u{3000}\s|\t]{0,3}条[のノ][一二三四五六七八九十百]{1,4}([\u{00A0}\u{3000}\s\t\(（\[［、:：]+|$))"},
    {"ARTICLE_BRANCH_ARABIC_RE", R"(^[\u{00A0}\u{3000}|\t|\s]*第[\u{00A0}\u{3000}\s|\t]{0,3}([0-9０-９]+)[\u{00A0}\u{3000}\s|\t]{0,3}条[の][0-9０-９]+([\u{00A0}\u{3000}\s\t\(（\[［【〔(（❲〔]+|$))"},
    {"FUSOKU_CAPTION_RE", R"(^付則[\(（][^)]+[\)）])"},
    {"FUSOKU_OLD_CAPTION_RE", R"(^附則[\(（][^)]+[\)）])"},
    {"PAREN_NUMBER_RE", R"(^[\s\u{3000}\u{00A0}\t]*[(（]([0-9０-９]+)[)）]([\s\u{3000}\u{00A0}\t]*))"},
    {"CIRCLED_NUMBER_RE", R"(^[\s\u{3000}\u{00A0}\t]*([①②③④⑤⑥⑦⑧⑨⑩⑪⑫⑬⑭⑮⑯⑰⑱⑲⑳㉑㉒㉓㉔㉕㉖㉗㉘㉙㉚㉛㉜㉝㉞㉟㊱㊲㊳㊴㊵㊶㊷㊸㊹㊺㊻㊼㊽㊾㊿])([\s\u{3000}\u{00A0}\t]*))"},
    {"PAREN_LETTER_RE", R"(^[\s\u{3000}\u{00A0}\t]*[(（]([a-zA-Zａ-ｚＡ-Ｚ])\1{0,2}[)）]([\s\u{3000}\u{00A0}\t]*))"},
    {"ARTICLE_NORMALIZE_RE", R"(^[\s|　]*第[ \u{3000}]{0,3}([0-9０-９]+)[ \u{3000}]{0,3}条)"},
    {"HYPHEN_NUMBER_RE", R"(^[\s　]*[0-9０-９]+-[0-9０-９]+)"},
}};

// Only PAREN_LETTER_RE needs backtracking (its back-reference); its attempts
// get a budget of a million steps. The others keep the wrapper's default
// bounds, which ordinary lines never come near.
constexpr uint32_t kBacktrackBudget = 1'000'000;

std::vector<kovo::regex::Regex> compile_all() {
  std::vector<kovo::regex::Regex> out;
  out.reserve(kPatternCount);
  for (std::size_t i = 0; i < kPatternCount; ++i) {
    kovo::regex::Options options;
    options.rust_escapes = true;
    if (static_cast<Pattern>(i) == Pattern::ParenLetter) options.match_limit = kBacktrackBudget;
    auto compiled = kovo::regex::Regex::compile(kSources[i].text, options);
    // The texts are fixed; a failure here is a programming error caught by
    // the first test run, not something input can cause.
    if (!compiled.ok()) std::abort();
    out.push_back(std::move(compiled).value());
  }
  return out;
}

// The first call from any predicate compiles every pattern and later calls reuse them. The
// language runs this static initialisation once, even when first calls come in concurrently. The
// enumerator value is used directly as the vector index.
const kovo::regex::Regex& regex(Pattern pattern) {
  static const std::vector<kovo::regex::Regex> compiled = compile_all();
  return compiled[static_cast<std::size_t>(pattern)];
}

// Stops at the first pattern that matches, so the later ones are not run. An empty list gives
// false.
bool any_of(std::string_view line, std::initializer_list<Pattern> patterns) {
  for (Pattern p : patterns) {
    if (pattern_matches(p, line)) return true;
  }
  return false;
}

}  // namespace

std::string_view pattern_text(Pattern pattern) { return kSources[static_cast<std::size_t>(pattern)].text; }

// search looks for a match anywhere in the text. Patterns without ^, such as DOTTED_NUMBER_RE,
// therefore hit inside a line, e.g. the "1.2" in "Article 1.2".
bool pattern_matches(Pattern pattern, std::string_view text) { return regex(pattern).search(text); }

std::string normalize_article_label(std::string_view text) {
  kovo::regex::Match m;
  if (regex(Pattern::ArticleNormalize).find(text, 0, m) != kovo::regex::Status::matched) return std::string(text);
  std::string out = "第";
  out.append(m.group_text(text, 1));
  out.append("条");
  out.append(text.substr(m.end()));
  return out;
}

// decode_utf8 advances pos past one code point, which is what lets the continue move on. Kept code
// points are copied as their original bytes, not re-encoded. With drop_bars set, ASCII '|' is
// dropped as well. Empty input gives an empty string.
std::string remove_white_space(std::string_view text, bool drop_bars) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t cp = kovo::unicode::decode_utf8(text, pos);
    if (kovo::unicode::is_white_space(cp) || (drop_bars && cp == U'|')) continue;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

bool is_article_heading(std::string_view line) { return any_of(line, {Pattern::ArticleArabic, Pattern::ArticleKanji}); }
bool is_article_branch_heading(std::string_view line) {
  return any_of(line, {Pattern::ArticleBranchArabic, Pattern::ArticleBranchKanji});
}
bool is_dai_heading(std::string_view line) { return any_of(line, {Pattern::DaiArabic, Pattern::DaiKanji}); }
bool is_chapter_heading(std::string_view line) { return any_of(line, {Pattern::ChapterArabic, Pattern::ChapterKanji}); }
bool is_english_article_heading(std::string_view line) {
  // A dotted number ("1.2") marks a sub-clause or a citation of one, not an article heading.
  return pattern_matches(Pattern::EnglishArticle, line) && !pattern_matches(Pattern::DottedNumber, line);
}
bool is_english_section_heading(std::string_view line) {
  return pattern_matches(Pattern::EnglishSection, line) && !pattern_matches(Pattern::DottedNumber, line);
}
// An Arabic heading needs a non-digit after its separator, so "1.1 定義" fails: "1", then ".", then
// the digit "1". English headings also pass through the dotted-number exclusion, which refuses
// "Article 1.2".
bool is_numbered_heading(std::string_view line) {
  return any_of(line, {Pattern::ArabicNumberHeading, Pattern::KanjiNumberHeading}) ||
         is_english_article_heading(line) || is_english_section_heading(line) ||
         pattern_matches(Pattern::GcClause, line);
}
bool is_caption_line(std::string_view line) {
  // A bracketed enumerator ("(1)", "①", "(a)") opens a list item, though the
  // caption pattern takes it too.
  return pattern_matches(Pattern::CaptionLine, line) &&
         !any_of(line, {Pattern::ParenNumber, Pattern::CircledNumber, Pattern::ParenLetter});
}
bool is_bracket_caption(std::string_view line) { return pattern_matches(Pattern::BracketCaption, line); }
// CONTRACT_COPIES_RE wants 契約, 覚書 or 合意, then 証, then a digit followed by 通 or 部, then 保有, 保管 or
// 保持. No 。 may fall between them, so a 。 right after 証する makes the line fail.
bool is_closing_statement(std::string_view line) {
  return any_of(line, {Pattern::ContractCopies, Pattern::WitnessWhereof});
}
bool is_era_date_line(std::string_view line) { return pattern_matches(Pattern::EraDate, line); }
bool is_western_date_line(std::string_view line) { return pattern_matches(Pattern::WesternDate, line); }
bool is_party_line(std::string_view line) { return pattern_matches(Pattern::PartyLine, line); }
bool is_paren_number(std::string_view line) { return pattern_matches(Pattern::ParenNumber, line); }
bool is_circled_number(std::string_view line) { return pattern_matches(Pattern::CircledNumber, line); }
bool is_paren_letter(std::string_view line) { return pattern_matches(Pattern::ParenLetter, line); }
bool is_blank_line(std::string_view line) { return pattern_matches(Pattern::BlankLine, line); }
bool is_hyphen_number(std::string_view line) { return pattern_matches(Pattern::HyphenNumber, line); }
bool is_table_of_contents(std::string_view line) { return remove_white_space(line) == "目次"; }

bool is_appendix_heading(std::string_view line) {
  const std::string stripped = remove_white_space(line, /*drop_bars=*/true);
  if (any_of(stripped, {Pattern::FusokuCaption, Pattern::FusokuOldCaption})) return true;
  constexpr std::string_view kFusoku = "付則", kFusokuOld = "附則";
  if (stripped == kFusoku || stripped == kFusokuOld) return true;
  // Supplementary provisions in excerpt ("附則抄"): more than the word, ending in 抄.
  const std::string_view s = stripped;
  if (s.size() > kFusoku.size() && (s.starts_with(kFusoku) || s.starts_with(kFusokuOld)) && s.ends_with("抄")) return true;
  return any_of(s, {Pattern::Attachment, Pattern::EnglishAnnex, Pattern::DashLine});
}

}  // namespace docx_chunker
