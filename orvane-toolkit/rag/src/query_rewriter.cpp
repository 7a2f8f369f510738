/*
 * Asks a language model for alternative phrasings of a search query and turns its numbered-list
 * reply into variants. build_request puts the variant count into the system prompt and, when
 * captions_ is non-empty, adds a caption rule and the caption list. rewrite sends the request
 * through generate_to_text, and parse_rewrite_lines keeps only list-marked lines.
 * query_variant_list then puts the original query first and appends the distinct variants.
 */
#include "orvane_rag/query_rewriter.h"

#include <algorithm>
#include <optional>

#include "kovo_unicode/utf.h"

namespace orvane {
namespace {
using kovo::unicode::trim_white_space;

constexpr std::string_view kSystemPrompt =
    "あなたは検索クエリを書き換えるアシスタントです。\n"
    "以下の制約を厳守してください:\n"
    "- 与えられた質問の意味を保ったまま、検索しやすい言い換えを最大 N 個生成する\n"
    "- 同義語・類語・上位/下位概念・別表記 (漢字↔かな↔カナ) を使い、語順や表現を変える\n"
    "- 外来語のカタカナ表記 (例: リクワイアド) は、元の英語表記 (例: Required) や代替訳 (例: 必須) "
    "を含む別案を必ず 1 件以上生やす\n"
    "- 「○○とは」「○○について」など説明を求める質問は、説明対象の語そのもの (例: 「IDリクワイアド」) "
    "を残した短いキーワード列も 1 件含める\n"
    "- 質問に答えてはならない。検索クエリのみを出力する\n"
    "- 出力は \"1. クエリ\\n2. クエリ\" 形式のみ。前置きや解説は書かない";

constexpr std::string_view kCaptionRule =
    "- 資料中の見出し (caption) と語彙が重なる言い換えを優先する。caption と全く語彙が重ならない言い換えは出さない";

// A list marker at the start of a trimmed line: the text after it, or
// nothing when the line carries none.
std::optional<std::string_view> strip_marker(std::string_view line) {
  // Bullets "- ", "* " and ・ are tried first. Otherwise a run of ASCII digits must be followed by
  // one of the separators, so "12. foo" yields " foo" while "2024年" yields nothing.
  for (std::string_view mark : {std::string_view("- "), std::string_view("* "), std::string_view("・")}) {
    if (line.starts_with(mark)) return line.substr(mark.size());
  }
  std::size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  const std::string_view rest = line.substr(digits);
  for (std::string_view sep : {")", ".", ":", "、", "：", "．"}) {
    if (rest.starts_with(sep)) return rest.substr(sep.size());
  }
  return std::nullopt;
}

std::string_view strip_quotes(std::string_view text) {
  // Repeats until no quote is removed at either end, so nested quotes such as 「『x』」 are all peeled
  // down to x.
  static constexpr std::string_view kQuotes[] = {"「", "」", "『", "』", "\""};
  for (bool changed = true; changed && !text.empty();) {
    changed = false;
    for (std::string_view q : kQuotes) {
      if (text.starts_with(q)) {
        text.remove_prefix(q.size());
        changed = true;
      }
      if (text.ends_with(q) && !text.empty()) {
        text.remove_suffix(q.size());
        changed = true;
      }
    }
  }
  return text;
}

}  // namespace

const std::string_view kRewriteSystemPrompt = kSystemPrompt;
const std::string_view kRewriteCaptionRule = kCaptionRule;

LlmRequest LlmQueryRewriter::build_request(std::string_view query, std::size_t max_variants) const {
  const std::string n = std::to_string(max_variants);
  std::string system(kSystemPrompt);
  // UTF-8 bytes of the Japanese text are never ASCII, so the first 'N' found is the count
  // placeholder in the prompt.
  system.replace(system.find('N'), 1, n);
  std::string user;
  // With captions, the system prompt gains the caption rule, and the user message lists each
  // caption as a "- " line before the question.
  if (!captions_.empty()) {
    system += "\n";
    system += kCaptionRule;
    user += "資料中の主な見出し:\n";
    for (std::size_t i = 0; i < captions_.size(); ++i) {
      if (i > 0) user += "\n";
      user += "- " + captions_[i];
    }
    user += "\n\n";
  }
  user += "質問: ";
  user += query;
  user += "\n\n上記を最大 " + n + " 個の検索クエリに書き換えてください。\n出力例:\n1. ...\n2. ...";
  return LlmRequest{std::move(system), {}, std::move(user), max_tokens_, temperature_};
}

Result<QueryRewrite> LlmQueryRewriter::rewrite(std::string_view query, std::size_t max_variants) {
  QueryRewrite out{std::string(query), {}};
  // With nothing to ask, the original query comes back with no variants; a failed model call below
  // returns the same instead of an error.
  if (max_variants == 0 || trim_white_space(query).empty() || !model_) return out;
  Result<std::string> reply = generate_to_text(*model_, build_request(query, max_variants));
  if (!reply) return out;
  out.variants = parse_rewrite_lines(reply.value());
  // The model may return more lines than asked for; the extras are dropped.
  if (out.variants.size() > max_variants) out.variants.resize(max_variants);
  return out;
}

std::vector<std::string> parse_rewrite_lines(std::string_view reply) {
  std::vector<std::string> out;
  for (std::string_view line : reply_lines(reply)) {
    line = trim_white_space(line);
    if (line.empty()) continue;
    const auto body = strip_marker(line);
    // Lines without a list marker, such as a preamble, are skipped.
    if (!body) continue;
    const std::string_view text = strip_quotes(trim_white_space(*body));
    if (!text.empty()) out.emplace_back(text);
  }
  return out;
}

std::vector<std::string> query_variant_list(const QueryRewrite& rewrite) {
  std::vector<std::string> out{rewrite.query_text};
  for (const std::string& variant : rewrite.variants) {
    const std::string_view text = trim_white_space(variant);
    // The variant is compared after trimming; one equal to the query or to an earlier entry is
    // skipped.
    if (text.empty() || text == rewrite.query_text) continue;
    if (std::find(out.begin(), out.end(), text) != out.end()) continue;
    out.emplace_back(text);
  }
  return out;
}

}  // namespace orvane
