// Literal-set matching of token surfaces in the three modes. Surfaces are
// decoded into a per-thread character buffer; a large set keeps a
// first-character index so each position tries only the literals that can
// start there, which gives the leftmost-longest search of an automaton.
#include <algorithm>

#include "dravik_lint_core/lint_error.h"
#include "kovo_unicode/utf.h"
#include "youjiyougo/pattern.h"

namespace youjiyougo {

namespace {

// Up to this many literals a plain scan costs less than building and probing the index.
constexpr std::size_t kListMax = 32;

std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t p = 0; p < s.size();) out.push_back(kovo::unicode::decode_utf8(s, p));
  return out;
}

void decode_into(std::string_view s, std::u32string& out) {
  out.clear();
  for (std::size_t p = 0; p < s.size();) out.push_back(kovo::unicode::decode_utf8(s, p));
}

std::u32string& thread_buffer() {
  thread_local std::u32string buffer;
  return buffer;
}

bool starts_with_at(const std::u32string& text, std::size_t j, const std::u32string& lit) {
  return !lit.empty() && j + lit.size() <= text.size() &&
         std::equal(lit.begin(), lit.end(), text.begin() + static_cast<std::ptrdiff_t>(j));
}

}  // namespace

struct Enum::Index {
  // First character -> literal numbers in literal order (empty and repeated
  // literals are left out).
  std::unordered_map<char32_t, std::vector<std::uint32_t>> by_first;
  std::unordered_set<std::string> whole;
};

Enum::Enum(std::vector<std::string> texts) : texts_(std::move(texts)) {
  kind_ = texts_.size() == 1 ? Kind::Single : texts_.size() <= kListMax ? Kind::List : Kind::Indexed;
  chars_.reserve(texts_.size());
  for (const std::string& t : texts_) chars_.push_back(decode(t));
}

Enum::~Enum() = default;

const Enum::Index& Enum::index() const {
  // Built once, on first use, even when threads share the pattern.
  std::call_once(index_once_, [&] {
    auto idx = std::make_unique<Index>();
    for (std::size_t i = 0; i < texts_.size(); ++i) {
      if (texts_[i].empty() || !idx->whole.insert(texts_[i]).second) continue;
      idx->by_first[chars_[i][0]].push_back(static_cast<std::uint32_t>(i));
    }
    index_ = std::move(idx);
  });
  return *index_;
}

template <class F>
void Enum::for_each_literal_at(const std::u32string& chars, std::size_t j, F&& f) const {
  if (kind_ == Kind::Indexed) {
    const Index& idx = index();
    auto it = idx.by_first.find(chars[j]);
    if (it == idx.by_first.end()) return;
    for (std::uint32_t n : it->second) {
      if (starts_with_at(chars, j, chars_[n])) f(chars_[n].size());
    }
    return;
  }
  for (const std::u32string& lit : chars_) {
    if (starts_with_at(chars, j, lit)) f(lit.size());
  }
}

std::size_t Enum::longest_at(const std::u32string& chars, std::size_t j) const {
  std::size_t best = 0;
  for_each_literal_at(chars, j, [&](std::size_t len) { best = std::max(best, len); });
  return best;
}

bool Enum::greedy_cover(const std::u32string& chars) const {
  std::size_t at = 0;
  while (at < chars.size()) {
    std::size_t len = longest_at(chars, at);
    if (len == 0) return false;
    at += len;
  }
  return true;
}

bool Enum::matches_whole(std::string_view text) const {
  switch (kind_) {
    case Kind::Single: return texts_[0] == text;
    case Kind::List: return std::find(texts_.begin(), texts_.end(), text) != texts_.end();
    case Kind::Indexed: break;
  }
  // The longest literal at the start ends at the text's end exactly when the
  // text is one of the (non-empty) literals.
  return !text.empty() && index().whole.count(std::string(text)) > 0;
}

bool Enum::test_surface(std::string_view surface, Mode mode) const {
  if (mode == Mode::Exact) return matches_whole(surface);
  if (mode == Mode::Partial) {
    if (kind_ != Kind::Indexed) {
      for (const std::string& lit : texts_) {
        if (surface.find(lit) != std::string_view::npos) return true;
      }
      return false;
    }
    std::u32string& chars = thread_buffer();
    decode_into(surface, chars);
    for (std::size_t j = 0; j < chars.size(); ++j) {
      if (longest_at(chars, j) > 0) return true;
    }
    return false;
  }
  if (surface.empty()) return false;
  std::u32string& chars = thread_buffer();
  decode_into(surface, chars);
  return !greedy_cover(chars);
}

std::optional<std::vector<CharSpan>> Enum::find_surface(std::string_view surface, Mode mode) const {
  // Most surfaces hold none of a small set's literals: a byte search settles
  // that without decoding.
  if (mode == Mode::Partial && kind_ != Kind::Indexed) {
    bool any = false;
    for (const std::string& lit : texts_) any = any || (!lit.empty() && surface.find(lit) != std::string_view::npos);
    if (!any) return std::nullopt;
  }
  std::u32string& chars = thread_buffer();
  decode_into(surface, chars);
  const std::size_t m = chars.size();
  std::vector<CharSpan> spans;
  if (mode == Mode::Exact) {
    if (matches_whole(surface)) spans.emplace_back(0, m);
  } else if (mode == Mode::Partial) {
    for (std::size_t j = 0; j < m; ++j) {
      for_each_literal_at(chars, j, [&](std::size_t len) { spans.emplace_back(j, len); });
    }
  } else {
    // Not covered: the gaps between the pieces the literals cover.
    std::size_t covered = 0;
    for (std::size_t j = 0; j < m; ++j) {
      std::size_t len = longest_at(chars, j);
      if (len == 0) continue;
      if (covered < j) spans.emplace_back(covered, j - covered);
      covered = std::max(covered, j + len);
    }
    if (covered < m) spans.emplace_back(covered, m - covered);
  }
  if (spans.empty()) return std::nullopt;
  return spans;
}

std::string Enum::debug_text() const {
  std::string out = "Enum([";
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    if (i) out += ", ";
    out += dravik_lint_core::quote_debug(texts_[i]);
  }
  return out + "])";
}

FirstSet Enum::first_set() const {
  FirstSet f{{}, false, false, false};
  f.literals.insert(texts_.begin(), texts_.end());
  return f;
}

MatcherDescription Enum::describe() const {
  MatcherDescription d;
  d.literals = texts_;
  return d;
}

}  // namespace youjiyougo
