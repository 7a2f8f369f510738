// The rule-based tokenizer of a pipeline bundle: prefix, suffix and infix
// patterns, a whole-token pattern and a URL pattern, exceptions that fix how
// given texts split, and norm overrides keyed by orth id.
//
//   auto built = build_regex_tokenizer(file_bytes);
//   if (!built) log(built.error().text());
//   auto tokens = tokenize_regex(*built.value(), "Hello, world");
//
// A built tokenizer is immutable and may be shared by any number of threads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovo_regex/regex.h"
#include "plimb/doc.h"
#include "plimb/pipeline.h"
#include "plimb/result.h"

namespace kovo::plimb {

struct ExceptionToken {
  std::string orth;
  std::optional<std::string> norm;
};

struct RegexTokenizerConfig {
  uint32_t format_version = 0;
  std::string language;
  std::optional<std::string> prefix;
  std::optional<std::string> suffix;
  std::optional<std::string> infix;
  std::optional<std::string> token_match;
  std::optional<std::string> url_match;
  std::map<std::string, std::vector<ExceptionToken>> exceptions;
  std::map<std::string, std::string> norm_overrides;  // decimal orth id -> norm
};

struct RegexTokenizerError {
  enum class Kind { Json, UnsupportedFormat, RegexCompile, InvalidException, Regex };
  Kind kind = Kind::Json;
  std::string message;  // Json: reader's text; RegexCompile, Regex: the engine's text
  uint32_t actual = 0;  // UnsupportedFormat
  std::string name;     // RegexCompile: the field
  std::string text_value;  // InvalidException: the key
  std::string text() const;
};

struct RegexTokenizer {
  std::optional<regex::Regex> prefix, suffix, infix, token_match, url_match;
  std::string language;
  std::map<std::string, std::vector<ExceptionToken>> exceptions;
  std::map<uint64_t, std::string> norm_overrides;
  std::size_t max_exception_chars = 0;
};

Result<std::shared_ptr<const RegexTokenizer>, RegexTokenizerError> build_regex_tokenizer(std::string_view bytes);
Result<Doc, RegexTokenizerError> tokenize_regex(const RegexTokenizer& tokenizer, std::string_view text);

// The builder for TokenizerBackends::regex.
std::function<Result<std::shared_ptr<const PipelineTokenizer>, std::string>(std::string_view)> regex_tokenizer_backend();

}  // namespace kovo::plimb
