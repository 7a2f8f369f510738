// PCRE2 (8-bit) with UTF, UCP, DOLLAR_ENDONLY and JIT; the contract-variable
// patterns run on RE2 instead, and the embedding tokenizer's on Oniguruma.
//
// Ownership: a Regex owns its compiled code through a shared, immutable
// handle; copies are cheap and share it.
// Thread safety: every const member may be called from any number of threads
// at once. Matching scratch space (match data, JIT stack, match context) is
// kept per thread, so sharing one Regex between threads needs no locking.
// Bounds: every match runs under the pattern's match limit and depth limit.
// Hitting a limit never hangs; it reports Status::limit_exceeded, which the
// caller sees and usually treats as "no match".
// Positions: all offsets are byte offsets into the UTF-8 subject.
//
// Use:
//   auto compiled = kovo::regex::Regex::compile(R"(第(?<n>\d+)条)");
//   if (!compiled.ok()) { log(compiled.error().message); return; }
//   const kovo::regex::Regex& re = compiled.value();
//   kovo::regex::Match m;
//   if (re.find(text, 0, m) == kovo::regex::Status::matched)
//     use(m.group_text(text, re.group_index("n")));
//   re.for_each_match(text, [&](const kovo::regex::Match& hit) { ...; return true; });
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result/result.h"

namespace kovo::regex {

inline constexpr std::size_t kNoOffset = static_cast<std::size_t>(-1);

struct Options {
  bool caseless = false;    // (?i) for the whole pattern
  bool multiline = false;   // ^ and $ at line breaks
  bool dotall = false;      // . matches newlines
  bool extended = false;    // whitespace and # comments in the pattern ignored
  bool anchored = false;    // a match must start at the start offset
  bool rust_escapes = false;  // rewrite \u{XXXX} style escapes first (see escapes.h)
  // Work bounds of one match call. The defaults stop a catastrophic pattern
  // in well under a second while leaving ordinary patterns untouched.
  uint32_t match_limit = 1'000'000;
  uint32_t depth_limit = 100'000;
};

enum class Status : uint8_t {
  matched,
  no_match,
  limit_exceeded,  // match or depth limit hit: the search was abandoned
  bad_utf8,        // the subject is not valid UTF-8
  bad_offset,      // start offset past the end or inside a character
  error,           // any other matcher failure
  stopped,         // a StopScope's flag was set: the search was not run
};

// While a StopScope lives, every search on its thread first reads the flag
// and, once it is set, returns Status::stopped without searching. Code that
// loops over searches (and treats any other status as "no more matches")
// thereby stops within one search of a cancel, however long its subject,
// without a cancel parameter through every function between the task and
// the search. Scopes nest; the innermost one counts.
//
// `flag` must outlive the scope (null: no flag). A scope belongs to the
// thread that made it: work handed to other threads makes its own.
//
//   kovo::regex::StopScope scope(&cancel_flag);
//   auto hits = find_everything(paragraph);   // stops searching once cancelled
class StopScope {
 public:
  explicit StopScope(const std::atomic<bool>* flag) noexcept;
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

  // Whether the innermost scope of this thread has its flag set.
  static bool stop_requested() noexcept;

 private:
  const std::atomic<bool>* previous_;
};

// Fixed display texts of the statuses.
std::string_view status_text(Status status);

struct CompileError {
  int code = 0;
  std::size_t offset = 0;  // byte offset in the pattern where compiling failed
  std::string message;
};

// One capture group's byte range; begin == kNoOffset when it did not take part.
struct Span {
  std::size_t begin = kNoOffset;
  std::size_t end = kNoOffset;
  bool matched() const { return begin != kNoOffset; }
  std::size_t size() const { return matched() ? end - begin : 0; }
};

// The groups of one match; group 0 is the whole match.
class Match {
 public:
  std::size_t group_count() const { return spans_.size(); }
  const Span& span(std::size_t group = 0) const;
  bool matched(std::size_t group) const { return group < spans_.size() && spans_[group].matched(); }
  std::size_t begin() const { return span(0).begin; }
  std::size_t end() const { return span(0).end; }
  // The text of a group inside the subject that was matched; empty when absent.
  std::string_view group_text(std::string_view subject, std::size_t group = 0) const;
  std::optional<std::string_view> group_opt(std::string_view subject, std::size_t group) const;

  std::vector<Span>& mutable_spans() { return spans_; }

 private:
  std::vector<Span> spans_;
};

class Regex {
 public:
  using CompileResult = kovo::Result<Regex, CompileError>;

  // Compiles `pattern`. Never throws for a bad pattern: the error is a value.
  static CompileResult compile(std::string_view pattern, const Options& options = {});

  Regex(const Regex&) = default;
  Regex& operator=(const Regex&) = default;
  Regex(Regex&&) noexcept = default;
  Regex& operator=(Regex&&) noexcept = default;
  ~Regex();

  const std::string& pattern() const;
  // Number of capture groups, not counting group 0.
  std::size_t capture_count() const;
  // Index of a named group, or -1 when the pattern has no such name.
  int group_index(std::string_view name) const;

  // Finds the first match at or after byte `start`. `out` holds capture_count()+1 spans.
  Status find(std::string_view subject, std::size_t start, Match& out) const;
  // find() on a subject the caller has already checked with is_valid_utf8.
  // The engine's own check covers the whole rest of the subject on every
  // call, so a loop of find() over a long line costs the square of its
  // length; this form skips it. `start` must still begin a character
  // (bad_offset otherwise).
  Status find_in_valid(std::string_view subject, std::size_t start, Match& out) const;
  // The same under a match limit of the caller's, never above the pattern's
  // own: a caller that bounds the work of many searches together tries a
  // search cheaply first.
  Status find_in_valid(std::string_view subject, std::size_t start, Match& out, uint32_t match_limit) const;
  // The pattern's own match limit.
  uint32_t match_limit() const;
  // Convenience: true only for Status::matched.
  bool search(std::string_view subject, std::size_t start = 0) const;
  // Whole-subject test: the match must start at 0 and end at subject.size().
  bool full_match(std::string_view subject) const;

  // Calls `visit` for each non-overlapping match, left to right, from `start`.
  // After an empty match the search resumes one character later. `visit` may
  // return false to stop. Returns no_match when the scan finished normally,
  // or the status that stopped it (limit_exceeded, bad_utf8 …). The subject's
  // UTF-8 is checked once, not per match.
  Status for_each_match(std::string_view subject,
                        const std::function<bool(const Match&)>& visit,
                        std::size_t start = 0) const;

  // All matches; `status` (optional) receives the final status of the scan.
  std::vector<Match> find_all(std::string_view subject, Status* status = nullptr) const;

  // Replaces every match with the text `make` appends. When the scan stops on
  // a limit or bad input, the subject is returned unchanged and `status` says why.
  std::string replace_all(std::string_view subject,
                          const std::function<void(const Match&, std::string&)>& make,
                          Status* status = nullptr) const;
  // Replaces every match with `replacement`, in which $0..$9 and ${name} stand
  // for groups and $$ for a dollar sign.
  std::string replace_all(std::string_view subject, std::string_view replacement,
                          Status* status = nullptr) const;

  struct Impl;

 private:
  explicit Regex(std::shared_ptr<const Impl> impl);
  Status run(std::string_view subject, std::size_t start, uint32_t flags, Match& out,
             uint32_t match_limit = UINT32_MAX) const;
  std::shared_ptr<const Impl> impl_;
};

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace kovo::regex
