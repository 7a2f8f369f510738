/*
 * Decides whether an English candidate reference points outside this document. It tests for a
 * named external law after the candidate, for a schedule scope before or after it, and for a named
 * other document. Each test looks only at a bounded window: the bytes before the candidate through
 * tail_window_en, and the bytes after it through head_window. The matcher feeds each candidate's
 * byte start and end to these tests and drops the candidate when the first two say so.
 */
#include "dictionary.h"
#include "en/matcher.h"
#include "en/patterns.h"
#include "text_util.h"

namespace numbering_matcher {

namespace {

// The attachment designation before a candidate is a word and a short label.
std::string_view tail_window_en(std::string_view prefix) {
  constexpr std::size_t kBytes = 256;
  if (prefix.size() <= kBytes) return prefix;
  // Starting 256 bytes from the end, the start moves forward over UTF-8 continuation bytes so the
  // window never begins inside a character. The window can therefore be a few bytes shorter than
  // 256.
  std::size_t start = prefix.size() - kBytes;
  while (start < prefix.size() && (static_cast<unsigned char>(prefix[start]) & 0xC0) == 0x80) ++start;
  return prefix.substr(start);
}

// The comparison is case-sensitive and is a prefix test, so "Notes" also counts.
bool begins_with_document_word(std::string_view s) {
  s = trim_start(s);
  for (std::string_view w : {"Agreement", "Trust", "Note", "Lease", "Bond", "Contract"}) {
    if (starts_with(s, w)) return true;
  }
  return false;
}

}  // namespace

// A law-like name followed at once by a document word reads as the title of a document, not of a
// law, so those two tests fail in that case.
bool names_external_law(std::string_view tail) {
  if (auto m = re_first(en_of_named_law_re(), tail)) {
    if (!begins_with_document_word(tail.substr(m->end()))) return true;
  }
  if (re_matches(en_of_dotted_initials_re(), tail)) return true;
  if (re_matches(en_of_uniform_commercial_re(), tail)) return true;
  if (auto m = re_first(en_of_the_acronym_re(), tail)) return !begins_with_document_word(tail.substr(m->end()));
  return false;
}

// With nothing after the candidate there is no law name to find. Otherwise the function looks back
// for the nearest "claims under " that ends at or before the candidate. The phrase from there up
// to the candidate's end, candidate included, is looked for again further on. What follows that
// repetition decides. Example: in "claims under Section 10 ... Section 10 of the ... Act", the
// second "Section 10" is tested.
bool is_external_law_reference(std::string_view text, std::size_t end) {
  if (end >= text.size()) return false;
  std::string_view tail = text.substr(end);
  if (names_external_law(head_window(tail))) return true;
  constexpr std::string_view kNeedle = "claims under ";
  std::optional<std::size_t> at;
  // The first index tried is end minus the needle length, so the needle never runs past the
  // candidate. When end is shorter than the needle, the loop does not run.
  for (std::size_t i = end >= kNeedle.size() ? end - kNeedle.size() + 1 : 0; i-- > 0;) {
    if (ascii_iequals(text.substr(i, kNeedle.size()), kNeedle)) {
      at = i;
      break;
    }
  }
  if (!at) return false;
  std::string_view phrase = trim(text.substr(*at + kNeedle.size(), end - *at - kNeedle.size()));
  // An empty phrase, or one longer than 64 bytes, is not searched for.
  if (phrase.empty() || phrase.size() > 64) return false;
  for (std::size_t i = 0; i + phrase.size() <= tail.size(); ++i) {
    if (ascii_iequals(tail.substr(i, phrase.size()), phrase)) {
      return names_external_law(head_window(tail.substr(i + phrase.size())));
    }
  }
  return false;
}

bool is_schedule_scoped_reference(std::string_view text, std::size_t start, std::size_t end) {
  // A schedule lead-in within the 256 bytes before the start is enough. Otherwise, only the text
  // after the end is checked.
  if (re_matches(en_schedule_lead_re(), tail_window_en(text.substr(0, start)))) return true;
  if (end >= text.size()) return false;
  return re_matches(en_of_schedule_re(), head_window(text.substr(end)));
}

// Returns the byte offset just past the other document's name, or nullopt. A self-reference, or
// "of the <term>" naming one of the caller's own document terms (compared case-insensitively,
// blank terms skipped), means the reference is to this document.
std::optional<std::size_t> names_external_document(std::string_view text, std::size_t end,
                                                   const std::vector<std::string>& terms) {
  if (end >= text.size()) return std::nullopt;
  std::string_view tail = head_window(text.substr(end));
  if (re_matches(en_self_reference_re(), tail)) return std::nullopt;
  std::string_view lead = trim_start(tail);
  for (const std::string& term : terms) {
    std::string_view t = trim(term);
    if (t.empty()) continue;
    std::string phrase = "of the " + std::string(t);
    if (lead.size() >= phrase.size() && ascii_iequals(lead.substr(0, phrase.size()), phrase)) return std::nullopt;
  }
  if (auto m = re_first(en_external_document_re(), tail)) return end + m->end();
  return std::nullopt;
}

}  // namespace numbering_matcher
