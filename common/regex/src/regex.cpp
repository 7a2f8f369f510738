// Wraps 8-bit PCRE2 behind Regex, Match and StopScope. compile rewrites escapes if asked, compiles
// the pattern, reads its capture count and name table into an immutable Impl, and stores the
// limits; copies of a Regex share that Impl. Every search goes through run, which checks the
// thread's stop flag, borrows the thread's own match data and match context, sets the limits on
// that context, calls pcre2_match and copies the offsets into the caller's Match. find lets PCRE2
// check the subject's UTF-8 on every call, while find_in_valid and for_each_match skip that check.
// for_each_match validates the subject once and walks the matches, and find_all and both
// replace_all overloads are built on it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "kovo_regex/regex.h"

#include <pcre2.h>

#include <algorithm>
#include <utility>

#include "kovo_regex/escapes.h"
#include "kovo_unicode/utf.h"
#include "kovo_unicode/utf8_step.h"

namespace kovo::regex {

namespace {

// PCRE2's own JIT stack default is 32 KiB on the machine stack; a heap stack
// of this size lets deep but legitimate patterns finish, while the match
// limit still bounds the work.
constexpr std::size_t kJitStackStart = 32 * 1024;
// The heap JIT stack starts at kJitStackStart and may grow up to this size; a pattern that needs
// more fails with PCRE2_ERROR_JIT_STACKLIMIT, which status_from_code reports as limit_exceeded.
constexpr std::size_t kJitStackMax = 1024 * 1024;

// Matching scratch space of one thread. PCRE2 match data and contexts are not
// safe to share, so each thread keeps one set and grows the match data to the
// largest pattern it has met.
struct ThreadScratch {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  pcre2_match_data* data = nullptr;
  // Number of offset pairs `data` was created with; it is 0 after a failed creation, so the next
  // data_for call tries again.
  uint32_t data_pairs = 0;

  // The JIT stack is assigned only when both objects exist. A null context makes run return
  // Status::error, and a context without this stack leaves the JIT on PCRE2's default stack.
  ThreadScratch() {
    context = pcre2_match_context_create(nullptr);
    jit_stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    if (context != nullptr && jit_stack != nullptr) {
      pcre2_jit_stack_assign(context, nullptr, jit_stack);
    }
  }
  ~ThreadScratch() {
    if (data != nullptr) pcre2_match_data_free(data);
    if (jit_stack != nullptr) pcre2_jit_stack_free(jit_stack);
    if (context != nullptr) pcre2_match_context_free(context);
  }
  ThreadScratch(const ThreadScratch&) = delete;
  ThreadScratch& operator=(const ThreadScratch&) = delete;

  // Match data only grows. A thread that meets 3 pairs and then 2 keeps its 3-pair block; meeting
  // 5 frees it and creates a 5-pair one. Returns null when creation fails.
  pcre2_match_data* data_for(uint32_t pairs) {
    if (data == nullptr || data_pairs < pairs) {
      if (data != nullptr) pcre2_match_data_free(data);
      data = pcre2_match_data_create(pairs, nullptr);
      data_pairs = data == nullptr ? 0 : pairs;
    }
    return data;
  }
};

// Built on the first call in each thread and destroyed when that thread exits, so no search ever
// shares scratch with another thread.
ThreadScratch& scratch() {
  thread_local ThreadScratch local;
  return local;
}

// A partial result counts as no_match. The UTF-8 error codes form one negative run from ERR1 down
// to ERR21, which is why the range test compares in reverse.
Status status_from_code(int rc) {
  if (rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_PARTIAL) return Status::no_match;
  switch (rc) {
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT:
      return Status::limit_exceeded;
    case PCRE2_ERROR_BADOFFSET:
    case PCRE2_ERROR_BADUTFOFFSET:
      return Status::bad_offset;
    default:
      break;
  }
  if (rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21) return Status::bad_utf8;
  return Status::error;
}

// Returns size + 1 at or past the end, so that the `pos <= size` test in for_each_match ends the
// scan after an empty match at the very end.
std::size_t next_char_end(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size() + 1;
  return kovo::unicode::next_scalar_start(text, pos);
}

}  // namespace

struct Regex::Impl {
  std::string pattern;
  pcre2_code* code = nullptr;
  uint32_t capture_count = 0;
  uint32_t match_limit = 0;
  uint32_t depth_limit = 0;
  uint32_t match_flags = 0;
  std::vector<std::pair<std::string, int>> names;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (code != nullptr) pcre2_code_free(code);
  }
};

std::string_view status_text(Status status) {
  switch (status) {
    case Status::matched: return "matched";
    case Status::no_match: return "no match";
    case Status::limit_exceeded: return "match limit exceeded";
    case Status::bad_utf8: return "subject is not valid UTF-8";
    case Status::bad_offset: return "bad start offset";
    case Status::error: return "matcher error";
    case Status::stopped: return "search stopped";
  }
  return "matcher error";
}

// Out-of-range groups get a static absent span instead of an exception, so callers may ask for any
// group number.
const Span& Match::span(std::size_t group) const {
  static const Span kAbsent;
  return group < spans_.size() ? spans_[group] : kAbsent;
}

std::string_view Match::group_text(std::string_view subject, std::size_t group) const {
  const Span& s = span(group);
  // Checking the span against `subject` turns a Match paired with a shorter subject into empty
  // text instead of an out-of-range substr.
  if (!s.matched() || s.end > subject.size() || s.begin > s.end) return {};
  return subject.substr(s.begin, s.end - s.begin);
}

std::optional<std::string_view> Match::group_opt(std::string_view subject,
                                                 std::size_t group) const {
  // Unlike group_text, this tells a group that did not take part apart from one that matched empty
  // text.
  if (!matched(group)) return std::nullopt;
  return group_text(subject, group);
}

Regex::Regex(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
Regex::~Regex() = default;

// The stored pattern is the rewritten text, so pattern() returns it and a CompileError offset
// counts bytes in it, not in the caller's input.
Regex::CompileResult Regex::compile(std::string_view pattern, const Options& options) {
  auto impl = std::make_shared<Impl>();
  impl->pattern = options.rust_escapes ? rewrite_code_point_escapes(pattern) : std::string(pattern);

  // Without multiline, DOLLAR_ENDONLY makes $ match only at the very end of the subject, not
  // before a final newline.
  uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY;
  if (options.caseless) flags |= PCRE2_CASELESS;
  if (options.multiline) flags |= PCRE2_MULTILINE;
  if (options.dotall) flags |= PCRE2_DOTALL;
  if (options.extended) flags |= PCRE2_EXTENDED;
  if (options.anchored) flags |= PCRE2_ANCHORED;

  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  impl->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(impl->pattern.data()),
                             impl->pattern.size(), flags, &error_code, &error_offset, nullptr);
  if (impl->code == nullptr) {
    // pcre2_get_error_message returns a negative code when the message cannot be produced or does
    // not fit the buffer, which selects the fixed fallback text.
    PCRE2_UCHAR buffer[256];
    int n = pcre2_get_error_message(error_code, buffer, sizeof buffer);
    return CompileError{error_code, error_offset,
                        n > 0 ? std::string(reinterpret_cast<char*>(buffer), n) : std::string("invalid pattern")};
  }
  // A pattern the JIT cannot take still runs in the interpreter, under the
  // same limits; JIT failure is therefore not an error.
  pcre2_jit_compile(impl->code, PCRE2_JIT_COMPLETE);

  pcre2_pattern_info(impl->code, PCRE2_INFO_CAPTURECOUNT, &impl->capture_count);
  uint32_t name_count = 0;
  uint32_t entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(impl->code, PCRE2_INFO_NAMECOUNT, &name_count);
  pcre2_pattern_info(impl->code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(impl->code, PCRE2_INFO_NAMETABLE, &table);
  for (uint32_t i = 0; i < name_count && table != nullptr; ++i) {
    PCRE2_SPTR entry = table + static_cast<std::size_t>(i) * entry_size;
    // Each table entry holds the group number as two big-endian bytes, then the zero-terminated
    // name, padded to entry_size. For example, bytes 00 02 'n' 0 give group 2 named "n".
    int number = (entry[0] << 8) | entry[1];
    impl->names.emplace_back(reinterpret_cast<const char*>(entry + 2), number);
  }
  // The limits are only stored here; run sets them on the thread's context before every match.
  impl->match_limit = options.match_limit;
  impl->depth_limit = options.depth_limit;
  return Regex(std::move(impl));
}

const std::string& Regex::pattern() const { return impl_->pattern; }
std::size_t Regex::capture_count() const { return impl_->capture_count; }

// A linear scan that returns the first entry carrying the name.
int Regex::group_index(std::string_view name) const {
  for (const auto& [n, index] : impl_->names) {
    if (n == name) return index;
  }
  return -1;
}

namespace {

// The innermost scope's flag on this thread. Each StopScope saves the old value and restores it on
// destruction, which relies on scopes ending in reverse order of creation.
thread_local const std::atomic<bool>* current_stop_flag = nullptr;

}  // namespace

StopScope::StopScope(const std::atomic<bool>* flag) noexcept : previous_(current_stop_flag) {
  current_stop_flag = flag;
}

StopScope::~StopScope() { current_stop_flag = previous_; }

bool StopScope::stop_requested() noexcept {
  // A relaxed load is enough because only the flag itself is read; no other data is ordered
  // against it.
  return current_stop_flag != nullptr && current_stop_flag->load(std::memory_order_relaxed);
}

uint32_t Regex::match_limit() const { return impl_->match_limit; }

Status Regex::run(std::string_view subject, std::size_t start, uint32_t flags, Match& out,
                  uint32_t match_limit) const {
  // A start equal to size is allowed, so an empty match at the end can still be found.
  if (start > subject.size()) return Status::bad_offset;
  if (StopScope::stop_requested()) return Status::stopped;
  ThreadScratch& local = scratch();
  const uint32_t pairs = impl_->capture_count + 1;
  pcre2_match_data* data = local.data_for(pairs);
  if (data == nullptr || local.context == nullptr) return Status::error;
  // The minimum means a caller's limit can only lower the pattern's own. find passes UINT32_MAX
  // and so runs under the pattern's limit.
  pcre2_set_match_limit(local.context, std::min(impl_->match_limit, match_limit));
  pcre2_set_depth_limit(local.context, impl_->depth_limit);

  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                       start, flags, data, local.context);
  if (rc < 0) return status_from_code(rc);

  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  auto& spans = out.mutable_spans();
  // Resetting every span keeps offsets from an earlier match in the same Match from surviving into
  // groups that are unset this time.
  spans.assign(pairs, Span{});
  for (uint32_t i = 0; i < pairs; ++i) {
    if (ovector[2 * i] == PCRE2_UNSET) continue;
    spans[i].begin = ovector[2 * i];
    spans[i].end = ovector[2 * i + 1];
  }
  // \K can put the start after the end; keep spans well formed.
  if (spans[0].begin > spans[0].end) spans[0].begin = spans[0].end;
  return Status::matched;
}

Status Regex::find(std::string_view subject, std::size_t start, Match& out) const {
  return run(subject, start, 0, out);
}

Status Regex::find_in_valid(std::string_view subject, std::size_t start, Match& out) const {
  return find_in_valid(subject, start, out, UINT32_MAX);
}

// PCRE2_NO_UTF_CHECK also stops PCRE2 from checking that the start offset begins a character, so
// this byte test is the only guard left.
Status Regex::find_in_valid(std::string_view subject, std::size_t start, Match& out, uint32_t match_limit) const {
  if (start < subject.size() && kovo::unicode::is_continuation_byte(static_cast<unsigned char>(subject[start]))) {
    return Status::bad_offset;
  }
  return run(subject, start, PCRE2_NO_UTF_CHECK, out, match_limit);
}

bool Regex::search(std::string_view subject, std::size_t start) const {
  Match m;
  return find(subject, start, m) == Status::matched;
}

bool Regex::full_match(std::string_view subject) const {
  Match m;
  // Anchoring both ends at match time makes a pattern such as "a|ab" match "ab" whole, because the
  // engine backtracks into the second branch instead of stopping at "a".
  Status s = run(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED, m);
  return s == Status::matched;
}

Status Regex::for_each_match(std::string_view subject,
                             const std::function<bool(const Match&)>& visit,
                             std::size_t start) const {
  if (start > subject.size()) return Status::bad_offset;
  if (!is_valid_utf8(subject)) return Status::bad_utf8;
  Match m;
  std::size_t pos = start;
  bool last_empty = false;
  // Each round either consumes at least one byte or follows an empty match
  // with a non-empty attempt, so the loop is bounded by 2 * size + 2 rounds.
  while (pos <= subject.size()) {
    uint32_t flags = PCRE2_NO_UTF_CHECK;
    // After an empty match the next attempt is anchored at the same position and must not be
    // empty. For "a*" on "ba", the empty match at 0 is followed by a failed attempt, pos moves to
    // 1, and "a" is found at [1,2].
    if (last_empty) flags |= PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED;
    Status s = run(subject, pos, flags, m);
    // Only a failed retry after an empty match advances by one character; any other no_match ends
    // the scan.
    if (s == Status::no_match && last_empty) {
      last_empty = false;
      pos = next_char_end(subject, pos);
      continue;
    }
    if (s != Status::matched) return s;
    // A visitor that stops the scan yields the same no_match as a scan that finished normally.
    if (!visit(m)) return Status::no_match;
    last_empty = m.begin() == m.end();
    pos = m.end();
  }
  return Status::no_match;
}

std::vector<Match> Regex::find_all(std::string_view subject, Status* status) const {
  std::vector<Match> all;
  Status s = for_each_match(subject, [&](const Match& m) {
    all.push_back(m);
    return true;
  });
  if (status != nullptr) *status = s;
  return all;
}

std::string Regex::replace_all(std::string_view subject,
                               const std::function<void(const Match&, std::string&)>& make,
                               Status* status) const {
  std::string out;
  out.reserve(subject.size());
  std::size_t copied = 0;
  // `copied` is the end of the last match handled; the text between it and the next match is
  // copied unchanged.
  Status s = for_each_match(subject, [&](const Match& m) {
    out.append(subject.substr(copied, m.begin() - copied));
    make(m, out);
    copied = m.end();
    return true;
  });
  if (status != nullptr) *status = s;
  // Any status other than no_match, stopped included, discards the partly built output and returns
  // the subject unchanged.
  if (s != Status::no_match) return std::string(subject);
  out.append(subject.substr(copied));
  return out;
}

std::string Regex::replace_all(std::string_view subject, std::string_view replacement,
                               Status* status) const {
  return replace_all(
      subject,
      [&](const Match& m, std::string& out) {
        for (std::size_t i = 0; i < replacement.size(); ++i) {
          char c = replacement[i];
          // A '$' as the last character is copied literally.
          if (c != '$' || i + 1 >= replacement.size()) {
            out.push_back(c);
            continue;
          }
          char next = replacement[i + 1];
          if (next == '$') {
            out.push_back('$');
            ++i;
          } else if (next >= '0' && next <= '9') {
            out.append(m.group_text(subject, static_cast<std::size_t>(next - '0')));
            ++i;
          } else if (next == '{') {
            // A "${" without a closing brace copies only the '$'; the '{' and what follows are
            // then copied as plain text.
            std::size_t close = replacement.find('}', i + 2);
            if (close == std::string_view::npos) {
              out.push_back(c);
              continue;
            }
            std::string_view name = replacement.substr(i + 2, close - i - 2);
            int index = group_index(name);
            // Digits that are not a group name are read as a group number, capped at six digits so
            // std::stoi cannot overflow: "${12}" gives group 12. An absent group, including any
            // number past the last group, gives empty text.
            if (index < 0 && !name.empty() &&
                std::all_of(name.begin(), name.end(), [](char d) { return d >= '0' && d <= '9'; })) {
              index = std::stoi(std::string(name.substr(0, 6)));
            }
            if (index >= 0) out.append(m.group_text(subject, static_cast<std::size_t>(index)));
            i = close;
          } else {
            // Any other character after '$' leaves the '$' literal, and that character is copied
            // on the next round.
            out.push_back(c);
          }
        }
      },
      status);
}

bool is_valid_utf8(std::string_view text) { return kovo::unicode::is_valid_utf8(text); }

}  // namespace kovo::regex
