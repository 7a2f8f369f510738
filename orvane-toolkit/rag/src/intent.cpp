/*
 * Decides whether a query asks for a summary, a lookup, a comparison or smalltalk, first by cheap
 * rules and otherwise by asking a language model. heuristic_intent settles empty or short queries
 * and numbered-article references. classify_with_llm sends anything else to the model with the
 * fixed prompt, and parse_intent_reply turns the INTENT, TOPIC and SOURCES lines of the reply into
 * an Intent. LlmIntentClassifier adds a bounded cache keyed by the exact query text, evicting in
 * insertion order.
 */
#include "orvane_rag/intent.h"

#include "kovo_unicode/utf.h"
#include "orvane_core/text.h"

namespace orvane {
namespace {
using kovo::unicode::decode_utf8;
using kovo::unicode::to_ascii_lower;
using kovo::unicode::trim_white_space;

constexpr std::size_t kShortSmalltalkChars = 8;
constexpr std::uint32_t kIntentMaxTokens = 80;

constexpr std::string_view kPrompt =
    "あなたはユーザの質問の意図を分類するアシスタントです。\n"
    "入力された日本語または英語のクエリに対し、以下のフォーマットで **3 行だけ** 出力します。\n"
    "\n"
    "INTENT: <summary | lookup | compare | smalltalk のいずれか 1 つ>\n"
    "TOPIC: <主題の名詞句 / 全体なら all / 該当なしなら n/a>\n"
    "SOURCES: <比較対象 source 名のカンマ区切り / 該当なしなら n/a>\n"
    "\n"
    "判定ルール:\n"
    "- summary: 文書全体や特定の章 / 編 / 主題を **要約 / 概要 / 全体像 / 主要点** で求めるクエリ\n"
    "- lookup: 条文番号 / 用語の定義 / 特定事実など、**ピンポイント** な検索クエリ\n"
    "- compare: 複数の文書 / 章 / 条項の **違い・対比** を求めるクエリ\n"
    "- smalltalk: 挨拶 / 相槌 / 雑談で RAG 不要のもの\n"
    "\n"
    "TOPIC の指定方針:\n"
    "- TOPIC は文書 **内部** の章節 / 主題 / 観点を指す名詞句のみ。\n"
    "- 文書全体が対象なら \"all\" (= 文書名 / 略称 / \"これ\" \"この本\" \"全体\" 等で文書を指しているだけの場合を含む)。\n"
    "- lookup や smalltalk のように topic 概念が無い意図では \"n/a\"。\n"
    "判定の型 (汎用):\n"
    "- 「<文書> の <Y> を要約 / <Y> について教えて」のように **文書内の Y を切り出す** 形 → TOPIC = Y\n"
    "- 「<文書> を要約 / 全体を要約 / まとめて」のように **絞り込みが無い** 形 → TOPIC = all\n"
    "SOURCES の例: \"契約書AとBの違いは\" → 契約書A, 契約書B、 それ以外 → n/a\n"
    "\n"
    "前置きや説明を一切含めず、上記 3 行だけを出力すること。";

bool is_any_digit(char32_t c) { return (c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19); }

// True when 第 is followed by one or more ASCII or full-width digits and then 条, as in "第12条"; a
// kanji numeral such as 第三条 does not match here.
bool has_numbered_article(std::string_view text) {
  std::vector<char32_t> cps;
  for (std::size_t pos = 0; pos < text.size();) cps.push_back(decode_utf8(text, pos));
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] != U'第') continue;
    std::size_t j = i + 1;
    while (j < cps.size() && is_any_digit(cps[j])) ++j;
    if (j > i + 1 && j < cps.size() && cps[j] == U'条') return true;
  }
  return false;
}

}  // namespace

const std::string_view kIntentSystemPrompt = kPrompt;

std::optional<Intent> heuristic_intent(std::string_view query) {
  const std::string_view text = trim_white_space(query);
  if (text.empty()) return IntentSmalltalk{};
  bool dense = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = decode_utf8(text, pos);
    dense |= (c >= 0x4E00 && c <= 0x9FFF) || is_any_digit(c);
  }
  // Short queries with no CJK ideograph and no digit, such as "hello" or "thanks!", are taken as
  // smalltalk; "第3条" is dense and goes on to the next checks.
  if (!dense && char_count(text) <= kShortSmalltalkChars) return IntentSmalltalk{};
  if (has_numbered_article(text)) return IntentLookup{};
  const std::string lower = to_ascii_lower(text);
  // Only the first "article " is checked, and the character right after it must be an ASCII digit:
  // "see article 5" is a lookup, "article v" is not.
  const std::size_t at = lower.find("article ");
  if (at != std::string::npos && at + 8 < lower.size() && lower[at + 8] >= '0' && lower[at + 8] <= '9')
    return IntentLookup{};
  return std::nullopt;
}

Intent classify_with_llm(Llm& llm, std::string_view query) {
  if (auto decided = heuristic_intent(query)) return *decided;
  // Temperature 0 and a small token limit, since the expected reply is only three short lines.
  LlmRequest request{std::string(kPrompt), {}, "質問: " + std::string(query), kIntentMaxTokens, 0.0f};
  Result<std::string> reply = generate_to_text(llm, request);
  // A failed model call falls back to lookup rather than returning an error.
  if (!reply) return IntentLookup{};
  return parse_intent_reply(reply.value());
}

// Strips whitespace, quotes and backticks from both ends, then maps empty, na, n/a, all, none and
// なし to no value. A TOPIC of "all" therefore yields a summary with no topic.
std::optional<std::string> normalize_intent_field(std::string_view value) {
  auto strip = [](char32_t c) { return kovo::unicode::is_white_space(c) || c == '"' || c == '\'' || c == '`'; };
  // All stripped characters are single code points; walk code points from both ends.
  for (;;) {
    if (value.empty()) break;
    std::size_t pos = 0;
    const char32_t first = decode_utf8(value, pos);
    if (strip(first)) {
      value.remove_prefix(pos);
      continue;
    }
    std::size_t start = value.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(value[start]) & 0xC0) == 0x80) --start;
    std::size_t end_pos = start;
    const char32_t last = decode_utf8(value, end_pos);
    if (strip(last)) {
      value.remove_suffix(value.size() - start);
      continue;
    }
    break;
  }
  if (value.empty()) return std::nullopt;
  const std::string lower = to_ascii_lower(value);
  if (lower == "na" || lower == "n/a" || lower == "all" || lower == "none" || lower == "なし") return std::nullopt;
  return std::string(value);
}

Intent parse_intent_reply(std::string_view reply) {
  std::optional<std::string> intent, topic, sources;
  // Lines without a colon are ignored, keys compare case-insensitively, and a repeated key keeps
  // its last value.
  for (std::string_view line : reply_lines(reply)) {
    line = trim_white_space(line);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string key = to_ascii_lower(trim_white_space(line.substr(0, colon)));
    const std::string value(trim_white_space(line.substr(colon + 1)));
    if (key == "intent") intent = value;
    else if (key == "topic") topic = value;
    else if (key == "sources") sources = value;
  }
  // A reply with no INTENT line yields lookup, as does an unrecognised kind below.
  if (!intent) return IntentLookup{};
  const std::string kind = to_ascii_lower(*intent);
  if (kind == "summary") return IntentSummary{topic ? normalize_intent_field(*topic) : std::nullopt};
  if (kind == "compare") {
    IntentCompare out;
    // Sources are split on ASCII commas only, and empty parts are dropped: "A, B," gives A and B.
    if (auto list = sources ? normalize_intent_field(*sources) : std::nullopt) {
      std::string_view rest = *list;
      for (;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view part = trim_white_space(rest.substr(0, comma));
        if (!part.empty()) out.sources.emplace_back(part);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    }
    return out;
  }
  if (kind == "smalltalk") return IntentSmalltalk{};
  return IntentLookup{};
}

Result<Intent> LlmIntentClassifier::classify(std::string_view query) {
  const std::string key(query);
  {
    std::lock_guard lock(mu_);
    // The lock is released while classifying so a slow model call does not block other callers.
    // Two threads may therefore classify the same query at the same time.
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  }
  // Without a model, a query the rules leave undecided defaults to lookup.
  const Intent intent = llm_ ? classify_with_llm(*llm_, query) : heuristic_intent(query).value_or(Intent{IntentLookup{}});
  std::lock_guard lock(mu_);
  // Another thread cached this query meanwhile; its entry is kept so order_ holds each key only
  // once.
  if (cache_.contains(key)) return intent;
  // Evicts the oldest inserted keys until there is room; a cache hit does not move a key forward.
  while (!order_.empty() && cache_.size() >= capacity_) {
    cache_.erase(order_.front());
    order_.pop_front();
  }
  order_.push_back(key);
  cache_.emplace(key, intent);
  return intent;
}

}  // namespace orvane
