// The rule-based tokenizer: reading its file, building it, and tokenising
// (white-space spans, exceptions, affixes, infixes, then an exception pass
// over runs of tokens, then norms).
#include "plimb/regex_tokenizer.h"

#include "common/json/record.h"
#include "kovo_unicode/utf.h"
#include "plimb/lexical.h"
#include "try.h"

namespace kovo::plimb {

using json::field;
using json::Record;
using json::Tag;

// The function-local static builds the field map once, on first use.
const Record<ExceptionToken>& json_record(Tag<ExceptionToken>) {
  static const Record<ExceptionToken> r("ExceptionToken", {
      field<&ExceptionToken::orth>("orth"),
      field<&ExceptionToken::norm>("norm"),
  });
  return r;
}

const Record<RegexTokenizerConfig>& json_record(Tag<RegexTokenizerConfig>) {
  static const Record<RegexTokenizerConfig> r("RegexTokenizerConfig", {
      field<&RegexTokenizerConfig::format_version>("format_version"),
      field<&RegexTokenizerConfig::language>("language"),
      field<&RegexTokenizerConfig::prefix>("prefix"),
      field<&RegexTokenizerConfig::suffix>("suffix"),
      field<&RegexTokenizerConfig::infix>("infix"),
      field<&RegexTokenizerConfig::token_match>("token_match"),
      field<&RegexTokenizerConfig::url_match>("url_match"),
      field<&RegexTokenizerConfig::exceptions>("exceptions"),
      field<&RegexTokenizerConfig::norm_overrides>("norm_overrides").defaulted(),
  });
  return r;
}

namespace {

using Error = RegexTokenizerError;
using Kind = RegexTokenizerError::Kind;

// A token before conversion to DocToken. norm is set only for tokens produced from exceptions, and
// space means a single space followed the token.
struct RawToken {
  std::string text;
  std::optional<std::string> norm;
  bool space = false;
};

Error regex_failure(regex::Status status) {
  Error e;
  e.kind = Kind::Regex;
  e.message = std::string(regex::status_text(status));
  return e;
}

// The first match's span, nothing without one; a failed search is an error.
Result<std::optional<regex::Span>, Error> first_match(const std::optional<regex::Regex>& pattern, std::string_view s) {
  // An absent pattern behaves as no match, so optional regexes need no checks at call sites.
  if (!pattern) return std::optional<regex::Span>();
  regex::Match m;
  const regex::Status status = pattern->find(s, 0, m);
  if (status == regex::Status::matched) return std::optional<regex::Span>(m.span(0));
  if (status == regex::Status::no_match) return std::optional<regex::Span>();
  return err(regex_failure(status));
}

// Splits one whitespace-free span into tokens, appending them to a vector shared across calls so
// that output order follows the text.
class SpanTokenizer {
 public:
  SpanTokenizer(const RegexTokenizer& t, std::vector<RawToken>& out) : t_(t), out_(out) {}

  bool is_exception(std::string_view s) const { return t_.exceptions.find(std::string(s)) != t_.exceptions.end(); }

  void push_exception(std::string_view s) {
    for (const ExceptionToken& token : t_.exceptions.at(std::string(s))) out_.push_back({token.orth, token.norm, false});
  }

  // A whole-span exception wins. Otherwise the loop peels prefixes and suffixes until token_match
  // matches, the remainder is an exception, an iteration strips nothing, or the span is empty. For
  // example, with "(hello)." where the prefix pattern matches "(" and the suffix pattern matches
  // the final character, the output is "(", "hello", ")", ".".
  std::optional<Error> run(std::string_view s) {
    if (is_exception(s)) {
      push_exception(s);
      return std::nullopt;
    }
    std::vector<std::string_view> prefixes, suffixes;
    std::optional<std::size_t> remembered;
    // remembered holds the length at the previous iteration, so an iteration that strips nothing
    // ends the loop instead of repeating forever.
    while (!s.empty() && (!remembered || *remembered != s.size())) {
      auto token = first_match(t_.token_match, s);
      if (!token) return token.error();
      if (*token || is_exception(s)) break;
      remembered = s.size();
      auto prefix_match = first_match(t_.prefix, s);
      if (!prefix_match) return prefix_match.error();
      const std::size_t pre = *prefix_match ? (*prefix_match)->end - (*prefix_match)->begin : 0;
      // When the rest after a prefix is an exception, only the prefix is peeled and the loop
      // stops, leaving middle to expand the exception.
      if (pre > 0 && pre < s.size() && is_exception(s.substr(pre))) {
        prefixes.push_back(s.substr(0, pre));
        s = s.substr(pre);
        break;
      }
      // The suffix is searched after the prefix, and its length is taken from the match span
      // alone.
      auto suffix_match = first_match(t_.suffix, s.substr(std::min(pre, s.size())));
      if (!suffix_match) return suffix_match.error();
      const std::size_t suf = *suffix_match ? (*suffix_match)->end - (*suffix_match)->begin : 0;
      if (suf > 0 && suf < s.size() && is_exception(s.substr(0, s.size() - suf))) {
        suffixes.push_back(s.substr(s.size() - suf));
        s = s.substr(0, s.size() - suf);
        break;
      }
      // pre + suf <= s.size() keeps the two affixes from overlapping.
      if (pre > 0 && suf > 0 && pre + suf <= s.size()) {
        prefixes.push_back(s.substr(0, pre));
        suffixes.push_back(s.substr(s.size() - suf));
        s = s.substr(pre, s.size() - pre - suf);
      } else if (pre > 0) {
        prefixes.push_back(s.substr(0, pre));
        s = s.substr(pre);
      } else if (suf > 0) {
        suffixes.push_back(s.substr(s.size() - suf));
        s = s.substr(0, s.size() - suf);
      }
    }
    for (std::string_view p : prefixes) out_.push_back({std::string(p), std::nullopt, false});
    if (!s.empty()) {
      if (auto failed = middle(s)) return failed;
    }
    // Suffixes are peeled from the outside in, so they are emitted in reverse to restore text
    // order.
    for (auto it = suffixes.rbegin(); it != suffixes.rend(); ++it) out_.push_back({std::string(*it), std::nullopt, false});
    return std::nullopt;
  }

 private:
  // Tries an exception, then a whole-token match by token_match or url_match, then infix
  // splitting. Each infix match becomes its own token, with the text between matches as tokens
  // too, so "a-b" with infix "-" gives "a", "-", "b".
  std::optional<Error> middle(std::string_view s) {
    if (is_exception(s)) {
      push_exception(s);
      return std::nullopt;
    }
    for (const std::optional<regex::Regex>* whole : {&t_.token_match, &t_.url_match}) {
      auto hit = first_match(*whole, s);
      if (!hit) return hit.error();
      if (*hit) {
        out_.push_back({std::string(s), std::nullopt, false});
        return std::nullopt;
      }
    }
    if (!t_.infix) {
      out_.push_back({std::string(s), std::nullopt, false});
      return std::nullopt;
    }
    regex::Status status = regex::Status::no_match;
    const std::vector<regex::Match> matches = t_.infix->find_all(s, &status);
    if (status != regex::Status::no_match && status != regex::Status::matched) return regex_failure(status);
    std::size_t cursor = 0;
    for (const regex::Match& m : matches) {
      // A match at offset 0 is skipped, so a leading infix stays attached to the text after it.
      if (m.begin() == 0) continue;
      if (m.begin() > cursor) out_.push_back({std::string(s.substr(cursor, m.begin() - cursor)), std::nullopt, false});
      // A zero-length match produces no token but still moves the cursor, so it only marks a split
      // point.
      if (m.end() > m.begin()) out_.push_back({std::string(s.substr(m.begin(), m.end() - m.begin())), std::nullopt, false});
      cursor = m.end();
    }
    if (cursor < s.size()) out_.push_back({std::string(s.substr(cursor)), std::nullopt, false});
    return std::nullopt;
  }

  const RegexTokenizer& t_;
  std::vector<RawToken>& out_;
};

// Scans runs of tokens, joining them with a space wherever a token had a trailing space. It keeps
// the longest run whose text is an exception key and stops extending once the window exceeds
// max_exception_chars. A matched run is replaced by the exception's tokens, and the last of them
// inherits the trailing space of the run's last token.
std::vector<RawToken> exception_pass(const RegexTokenizer& t, std::vector<RawToken> tokens) {
  std::vector<RawToken> out;
  std::size_t start = 0;
  while (start < tokens.size()) {
    std::string window;
    const std::vector<ExceptionToken>* hit = nullptr;
    std::size_t hit_end = 0;
    for (std::size_t i = start; i < tokens.size(); ++i) {
      if (i > start && tokens[i - 1].space) window += ' ';
      window += tokens[i].text;
      // A window longer than the longest exception key cannot match, so extending further is
      // pointless.
      if (char_count(window) > t.max_exception_chars) break;
      if (auto found = t.exceptions.find(window); found != t.exceptions.end()) {
        hit = &found->second;
        hit_end = i + 1;
      }
    }
    if (hit != nullptr) {
      for (const ExceptionToken& token : *hit) out.push_back({token.orth, token.norm, false});
      if (!out.empty()) out.back().space = tokens[hit_end - 1].space;
      start = hit_end;
    } else {
      out.push_back(std::move(tokens[start]));
      ++start;
    }
  }
  return out;
}

}  // namespace

std::string RegexTokenizerError::text() const {
  switch (kind) {
    case Kind::Json: return "tokenizer configuration is invalid JSON: " + message;
    case Kind::UnsupportedFormat:
      return "unsupported tokenizer format " + std::to_string(actual) + "; this runtime supports 1";
    case Kind::RegexCompile: return "tokenizer regex " + name + " is invalid: " + message;
    case Kind::InvalidException:
      return "tokenizer exception " + debug_quote(text_value) + " does not reconstruct its source text";
    case Kind::Regex: return "tokenizer regex execution failed: " + message;
  }
  return {};
}

// Decodes the JSON and requires format_version 1. Each exception's orth pieces must concatenate
// back to its key, and max_exception_chars becomes the char_count of the longest key.
// norm_overrides keys must be decimal uint64 values. Each pattern present is compiled with
// Rust-style escapes, and an absent one stays empty.
Result<std::shared_ptr<const RegexTokenizer>, Error> build_regex_tokenizer(std::string_view bytes) {
  json::Result<RegexTokenizerConfig> parsed = json::decode<RegexTokenizerConfig>(bytes);
  if (!parsed) {
    Error e;
    e.message = parsed.error().message_with_position();
    return err(std::move(e));
  }
  RegexTokenizerConfig& config = *parsed;
  if (config.format_version != 1) {
    Error e;
    e.kind = Kind::UnsupportedFormat;
    e.actual = config.format_version;
    return err(std::move(e));
  }
  auto tokenizer = std::make_shared<RegexTokenizer>();
  for (const auto& [key, tokens] : config.exceptions) {
    std::string joined;
    for (const ExceptionToken& token : tokens) joined += token.orth;
    if (joined != key) {
      Error e;
      e.kind = Kind::InvalidException;
      e.text_value = key;
      return err(std::move(e));
    }
    tokenizer->max_exception_chars = std::max<std::size_t>(tokenizer->max_exception_chars, char_count(key));
  }
  for (const auto& [key, norm] : config.norm_overrides) {
    uint64_t id = 0;
    bool digits = !key.empty();
    // Rejects any non-digit and any value that overflows uint64. For example, "12a" and
    // "18446744073709551616" both fail.
    for (char c : key) {
      if (c < '0' || c > '9' || __builtin_mul_overflow(id, uint64_t{10}, &id) ||
          __builtin_add_overflow(id, static_cast<uint64_t>(c - '0'), &id)) {
        digits = false;
        break;
      }
    }
    if (!digits) {
      Error e;
      e.message = "norm_overrides key " + debug_quote(key) + " is not a decimal number";
      return err(std::move(e));
    }
    tokenizer->norm_overrides[id] = norm;
  }
  struct Slot {
    const char* name;
    std::optional<std::string>* text;
    std::optional<regex::Regex>* compiled;
  };
  // Pairs each pattern's name and configuration text with the field it compiles into, so that one
  // loop compiles all five patterns.
  const Slot slots[] = {{"prefix", &config.prefix, &tokenizer->prefix},
                        {"suffix", &config.suffix, &tokenizer->suffix},
                        {"infix", &config.infix, &tokenizer->infix},
                        {"token_match", &config.token_match, &tokenizer->token_match},
                        {"url_match", &config.url_match, &tokenizer->url_match}};
  for (const Slot& slot : slots) {
    if (!*slot.text) continue;
    regex::Options options;
    options.rust_escapes = true;
    auto compiled = regex::Regex::compile(**slot.text, options);
    if (!compiled.ok()) {
      Error e;
      e.kind = Kind::RegexCompile;
      e.name = slot.name;
      e.message = compiled.error().message;
      return err(std::move(e));
    }
    *slot.compiled = std::move(compiled).value();
  }
  tokenizer->language = std::move(config.language);
  tokenizer->exceptions = std::move(config.exceptions);
  return std::shared_ptr<const RegexTokenizer>(std::move(tokenizer));
}

// Splits text into alternating whitespace and non-whitespace runs, and each run goes through
// SpanTokenizer. A single U+0020 space directly after a run is absorbed as that token's trailing
// space. Other whitespace stays as tokens: "a  b" gives "a" (with space), " ", "b". Leading
// whitespace also forms a token.
Result<Doc, Error> tokenize_regex(const RegexTokenizer& tokenizer, std::string_view text) {
  if (text.empty()) return Doc{};
  std::vector<RawToken> tokens;
  SpanTokenizer spans(tokenizer, tokens);
  std::size_t span_start = 0;
  std::size_t pos = 0;
  bool in_space = false;
  {
    std::size_t first = 0;
    // Decodes the first character to set the starting run kind, so a text that begins with
    // whitespace starts in a whitespace run.
    in_space = unicode::is_white_space(unicode::decode_utf8(text, first));
  }
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = unicode::decode_utf8(text, pos);
    if (unicode::is_white_space(c) == in_space) continue;
    if (span_start < at) {
      if (auto failed = spans.run(text.substr(span_start, at - span_start))) return err(std::move(*failed));
    }
    if (c == U' ') {
      if (!tokens.empty()) tokens.back().space = true;
      span_start = pos;
    } else {
      span_start = at;
    }
    in_space = !in_space;
  }
  if (span_start < text.size()) {
    if (auto failed = spans.run(text.substr(span_start))) return err(std::move(*failed));
  }
  // max_exception_chars is zero only when there are no exceptions, and then the multi-token pass
  // is skipped.
  if (tokenizer.max_exception_chars > 0 && !tokens.empty()) tokens = exception_pass(tokenizer, std::move(tokens));

  Doc doc;
  doc.reserve(tokens.size());
  // idx counts char_count units plus one per trailing space. The norm comes from the exception if
  // one produced the token, then from an override keyed by orth, and otherwise from lowercasing
  // the text.
  uint64_t offset = 0;
  for (RawToken& raw : tokens) {
    DocToken token;
    token.orth = symbol_id(raw.text);
    std::string norm;
    if (raw.norm) {
      norm = *raw.norm;
    } else if (auto o = tokenizer.norm_overrides.find(token.orth); o != tokenizer.norm_overrides.end()) {
      norm = o->second;
    } else {
      norm = lower_text(raw.text);
    }
    token.norm = symbol_id(norm);
    token.idx = offset;
    token.whitespace = raw.space;
    offset += char_count(raw.text) + (raw.space ? 1 : 0);
    token.text = std::move(raw.text);
    doc.push_back(std::move(token));
  }
  return doc;
}

namespace {

// Adapts the compiled tokenizer to the pipeline interface and flattens its errors to text. The
// shared_ptr lets many instances share one compiled tokenizer.
class RegexPipelineTokenizer : public PipelineTokenizer {
 public:
  explicit RegexPipelineTokenizer(std::shared_ptr<const RegexTokenizer> tokenizer) : tokenizer_(std::move(tokenizer)) {}
  Result<Doc, std::string> tokenize(std::string_view text) const override {
    auto doc = tokenize_regex(*tokenizer_, text);
    if (!doc) return err(doc.error().text());
    return std::move(*doc);
  }

 private:
  std::shared_ptr<const RegexTokenizer> tokenizer_;
};

}  // namespace

// Returns a callback that builds a regex tokenizer from the file bytes, with both build and
// tokenize errors reported as text.
std::function<Result<std::shared_ptr<const PipelineTokenizer>, std::string>(std::string_view)> regex_tokenizer_backend() {
  return [](std::string_view bytes) -> Result<std::shared_ptr<const PipelineTokenizer>, std::string> {
    auto built = build_regex_tokenizer(bytes);
    if (!built) return err(built.error().text());
    return std::shared_ptr<const PipelineTokenizer>(std::make_shared<RegexPipelineTokenizer>(std::move(*built)));
  };
}

}  // namespace kovo::plimb
