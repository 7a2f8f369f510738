// The law-name checker: finds phrases that end like a Japanese law title but
// are not spelled like any known title, and proposes the nearest title.
//
// The checker works on the morphemes of a line as the Japanese analyser gives
// them (dravik_shared::Token, IPADIC features); it never analyses text itself,
// so the analyser is whatever the caller's lint store holds.
//
// Ownership: a LawNameChecker owns its decoded index (about a million hash
// keys; building one takes a noticeable fraction of a second), its word sets
// and its findings. Movable, not copyable.
// Thread safety: check_law_names() is const and may run on several threads at
// once; check_line(), take_findings() and reset() change the findings and
// need exclusive access.
//
//   CheckerResult built = build_law_name_checker();
//   if (!built.ok()) return built.error().message();
//   LawNameChecker& checker = built.value();
//   checker.check_line(line_tokens, block_index, line_char_offset);
//   std::vector<LawNameSuggestion> out = checker.take_findings();
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "dravik_lint_core/lint_item.h"
#include "dravik_lint_core/linter_outputs.h"
#include "dravik_shared/token.h"
#include "law_name_lint/spelling_index.h"

namespace law_name_lint {

// The texts a construction fails with.
inline constexpr std::string_view kErrorZstdHeader = "prebuilt law-name dictionary is valid zstd";
inline constexpr std::string_view kErrorDecompress = "decompress prebuilt law-name dictionary";
inline constexpr std::string_view kErrorRecord = "prebuilt law-name dictionary is valid";
inline constexpr std::string_view kErrorMiddlePattern = "valid middle regex";

// One token as the check reads it. A feature that is exactly "*" reads as "".
struct TokenView {
  std::string_view surface;
  std::string_view pos;
  std::string_view pos1;
  std::string_view pos2;
  std::size_t offset = 0;    // characters from the start of the line
  std::size_t char_len = 0;  // characters of the surface
};

// REQUIRES: the tokens outlive the views.
std::vector<TokenView> make_token_views(std::span<const dravik_shared::Token> tokens);

struct LawNameFinding {
  std::string original;
  std::string suggestion;
  std::size_t start = 0;  // characters within the line
  std::size_t end = 0;

  friend bool operator==(const LawNameFinding&, const LawNameFinding&) = default;
};

// The facade reads the output by this type, so it lives in the core.
using LawNameSuggestion = dravik_lint_core::LawNameSuggestion;

// The read-only inputs of a checker: the compressed index and the four lists
// (line-separated texts; LF or CR LF; empty lines skipped).
struct LawNameData {
  std::span<const std::uint8_t> compressed_index;
  std::string_view suffix_chars;
  std::string_view suffix_pairs;
  std::string_view generic_terms;
  std::string_view abbreviations;
};

// The data carried in the program.
LawNameData embedded_law_name_data();

class BuildError {
 public:
  BuildError(std::string_view message, std::string detail)
      : message_(message), detail_(std::move(detail)) {}
  // One of the ERROR_* texts.
  const std::string& message() const { return message_; }
  // What the decoder found, for logs.
  const std::string& detail() const { return detail_; }

 private:
  std::string message_;
  std::string detail_;
};

class CheckerResult;

class LawNameChecker {
 public:
  LawNameChecker(LawNameChecker&&) noexcept = default;
  LawNameChecker& operator=(LawNameChecker&&) noexcept = default;
  LawNameChecker(const LawNameChecker&) = delete;
  LawNameChecker& operator=(const LawNameChecker&) = delete;

  // Candidate phrases of one line's tokens whose nearest title differs from
  // them, rightmost first.
  std::vector<LawNameFinding> check_law_names(std::span<const TokenView> tokens) const;

  // Checks one line and appends its findings, placed in the block by adding
  // `line_char_offset` to both ends.
  void check_line(std::span<const dravik_shared::Token> tokens, std::size_t block,
                  std::size_t line_char_offset);

  const std::vector<LawNameSuggestion>& findings() const { return findings_; }
  // Hands the findings over and leaves none.
  std::vector<LawNameSuggestion> take_findings();
  void reset() { findings_.clear(); }

  const SpellingLookup& lookup() const { return *lookup_; }
  bool in_skip_set(std::string_view phrase) const;

 private:
  friend CheckerResult build_law_name_checker(const LawNameData& data);
  LawNameChecker() = default;

  std::unique_ptr<SpellingLookup> lookup_;
  std::vector<LawNameSuggestion> findings_;
  std::unordered_set<std::string> suffix_chars_;  // one character each
  std::unordered_set<std::string> suffix_pairs_;
  std::unordered_set<std::string> skip_;
};

class CheckerResult {
 public:
  CheckerResult(LawNameChecker c) : v_(std::move(c)) {}
  CheckerResult(BuildError e) : v_(std::move(e)) {}
  bool ok() const { return v_.index() == 0; }
  // REQUIRES: ok()
  LawNameChecker& value() & { return std::get<0>(v_); }
  LawNameChecker&& value() && { return std::get<0>(std::move(v_)); }
  // REQUIRES: !ok()
  const BuildError& error() const { return std::get<1>(v_); }

 private:
  std::variant<LawNameChecker, BuildError> v_;
};

// Decompresses and decodes the index and reads the lists.
CheckerResult build_law_name_checker(const LawNameData& data);
// The same over the data carried in the program.
CheckerResult build_law_name_checker();

// Whether `text` is made only of article, paragraph or item references such
// as 第三条 or 第十二条第二項 (zero or more of them).
bool is_article_reference_run(std::string_view text);

}  // namespace law_name_lint
