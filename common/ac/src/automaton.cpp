/*
 * Builds the automaton in stages and searches it. Builder::run decodes every pattern into
 * characters, gives the most frequent characters the smallest alphabet codes and builds a plain
 * trie with sorted children. place() then packs the trie into the base/check double array breadth
 * first, and link_failures() adds failure and output links in the same breadth-first order. The
 * Builder keeps scratch arrays and a free-slot list while placing; only the finished tables move
 * into the returned Automaton. A search decodes the text one character at a time, maps it to a
 * code (0 for anything outside the patterns) and follows child or failure transitions; the two
 * match kinds differ only in how they report the outputs they meet.
 */
#include "kovo_ac/automaton.h"

#include <algorithm>
#include <deque>
#include <string>
#include <unordered_map>

#include "utf8_step.h"

namespace kovo::ac {

namespace {

// Marks a slot that no state owns; check_ otherwise holds parent slot numbers, which are never
// negative.
constexpr std::int32_t kFree = -1;
// One entry per 256-character block up to U+10FFFF, so block_of_ can be indexed by c >> 8 for any
// scalar value: 0x10FF + 1 = 4352 entries.
constexpr std::size_t kBlockCount = (0x10FFFF >> 8) + 1;

struct TrieNode {
  // Kept sorted so lookups can binary-search and find_base() can read the smallest and largest
  // code from the ends.
  std::vector<std::pair<std::uint32_t, std::int32_t>> children;  // (code, node), sorted by code
  // Index of the pattern ending at this node, or -1; a second pattern reaching a node that already
  // has one is a duplicate.
  std::int32_t pattern = -1;
  std::uint32_t depth = 0;
};

}  // namespace

class Builder {
 public:
  Builder(MatchKind kind, const BuildLimits& limits) : limits_(limits) { out_.kind_ = kind; }

  BuildResult run(std::span<const Pattern> patterns) {
    // The count is checked before any decoding, so an oversized set fails without further work.
    if (patterns.size() > limits_.max_patterns) {
      return BuildError(BuildError::Kind::TooManyPatterns,
                        "pattern count " + std::to_string(patterns.size()) + " exceeds the limit " +
                            std::to_string(limits_.max_patterns));
    }
    std::vector<std::vector<char32_t>> chars;
    chars.reserve(patterns.size());
    std::unordered_map<char32_t, std::size_t> frequency;
    // The first empty or ill-formed pattern ends the build, and the message carries its index.
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      std::string_view t = patterns[i].text;
      if (t.empty()) {
        return BuildError(BuildError::Kind::EmptyPattern,
                          "pattern " + std::to_string(i) + " is empty");
      }
      std::vector<char32_t> cs;
      for (std::size_t at = 0; at < t.size();) {
        std::size_t len = 0;
        char32_t c = decode_utf8(t, at, &len);
        if (c == kInvalidChar) {
          return BuildError(BuildError::Kind::InvalidUtf8,
                            "pattern " + std::to_string(i) + " is not valid UTF-8");
        }
        cs.push_back(c);
        // Frequencies count every occurrence across all patterns: {"aa", "ab"} gives a 3 and b 1,
        // so a gets code 1 and b code 2.
        ++frequency[c];
        at += len;
      }
      chars.push_back(std::move(cs));
    }
    // Codes must exist before the trie is built, because children are keyed by code, not by
    // character.
    assign_codes(frequency);

    // Plain trie first; its size bounds the double array from below.
    std::vector<TrieNode> trie(1);
    out_.patterns_.reserve(patterns.size());
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      std::int32_t node = 0;
      for (char32_t c : chars[i]) {
        const std::uint32_t code = out_.code_of(c);
        auto& kids = trie[node].children;
        // Pairing `code` with -1 finds the first entry whose code is not below `code`, which is
        // both the hit and the insertion point that keeps the list sorted.
        auto it = std::lower_bound(kids.begin(), kids.end(), std::make_pair(code, std::int32_t{-1}));
        if (it != kids.end() && it->first == code) {
          node = it->second;
          continue;
        }
        // Nodes are counted before one is added: with max_states 5, "abcdefgh" creates the root
        // and a to d, then fails at e.
        if (trie.size() >= limits_.max_states) return too_many_states();
        const auto child = static_cast<std::int32_t>(trie.size());
        const std::uint32_t depth = trie[node].depth + 1;
        kids.insert(it, {code, child});
        trie.push_back(TrieNode{{}, -1, depth});
        node = child;
      }
      // Reaching a node that already ends a pattern means the same character sequence was given
      // twice.
      if (trie[node].pattern >= 0) {
        return BuildError(BuildError::Kind::DuplicatePattern,
                          "pattern " + std::to_string(i) + " repeats pattern " +
                              std::to_string(trie[node].pattern));
      }
      trie[node].pattern = static_cast<std::int32_t>(i);
      // patterns_ follows input order, so the indices stored in output_ index it directly; byte
      // and character lengths let a search derive both starts from the end.
      out_.patterns_.push_back({patterns[i].value, static_cast<std::uint32_t>(patterns[i].text.size()),
                                static_cast<std::uint32_t>(chars[i].size())});
    }
    // place() can also fail, because the packed array may be larger than the trie.
    if (!place(trie)) return too_many_states();
    link_failures();
    return BuildResult(std::move(out_));
  }

 private:
  BuildError too_many_states() const {
    return BuildError(BuildError::Kind::TooManyStates,
                      "automaton needs more than " + std::to_string(limits_.max_states) +
                          " states (the limit)");
  }

  // Frequent characters get small codes so that busy nodes pack tightly.
  void assign_codes(const std::unordered_map<char32_t, std::size_t>& frequency) {
    std::vector<std::pair<std::size_t, char32_t>> order;
    order.reserve(frequency.size());
    for (auto [c, n] : frequency) order.push_back({n, c});
    // Ties are broken by character, so a pattern set gets the same codes whatever the hash map's
    // iteration order.
    std::sort(order.begin(), order.end(), [](auto a, auto b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    out_.block_of_.assign(kBlockCount, 0);
    // Every block_of_ entry starts at 0, so characters whose block holds no pattern character map
    // to code 0 without storage of their own.
    out_.codes_.assign(256, 0);  // block 0: the all-zero block
    std::uint32_t code = 1;
    for (auto [n, c] : order) {
      std::uint16_t& block = out_.block_of_[c >> 8];
      if (block == 0) {
        // A block gets its 256 entries on first use; its number is its offset in codes_ divided by
        // 256.
        block = static_cast<std::uint16_t>(out_.codes_.size() / 256);
        out_.codes_.resize(out_.codes_.size() + 256, 0);
      }
      out_.codes_[std::size_t{block} * 256 + (c & 0xFF)] = code++;
    }
  }

  // Extends both arrays to `size` slots: new check entries are free, new base entries are 0 (no
  // children), and each new slot joins the free list. A smaller size changes nothing.
  void grow(std::size_t size) {
    std::size_t old = check_.size();
    if (size <= old) return;
    check_.resize(size, kFree);
    base_.resize(size, 0);
    for (std::size_t i = old; i < size; ++i) free_list_push(static_cast<std::int32_t>(i));
  }

  // Free slots form a doubly linked list in ascending order, appended as the
  // array grows, so the base search visits only free slots.
  void free_list_push(std::int32_t i) {
    // The vectors grow by one here, so `i` must equal their old length; grow() keeps this by
    // pushing slots in increasing order.
    next_free_.push_back(-1);
    prev_free_.push_back(free_tail_);
    if (free_tail_ >= 0) next_free_[free_tail_] = i; else free_head_ = i;
    free_tail_ = i;
  }
  void take(std::int32_t i) {
    // Unlinks slot i in constant time; i must still be on the list.
    const std::int32_t p = prev_free_[i], n = next_free_[i];
    if (p >= 0) next_free_[p] = n; else free_head_ = n;
    if (n >= 0) prev_free_[n] = p; else free_tail_ = p;
  }

  // Tries only bases that put the smallest child code on a free slot, then checks every child.
  // Example: with codes 2 and 5 and free head 7, b is 5, and if slot 10 is taken the walk moves on
  // to the next free slot.
  std::int32_t find_base(const std::vector<std::pair<std::uint32_t, std::int32_t>>& kids) {
    const std::uint32_t first = kids.front().first;
    const std::uint32_t last = kids.back().first;
    for (std::int32_t f = free_head_;; f = next_free_[f]) {
      if (f < 0) {
        // Nothing free fits: start past the end of the array.
        const std::int64_t b = std::max<std::int64_t>(1, std::int64_t(check_.size()) - first);
        // Reserves room through the largest child slot b + last, so the caller can claim every
        // child.
        grow(static_cast<std::size_t>(b + last + 1));
        return static_cast<std::int32_t>(b);
      }
      const std::int64_t b = std::int64_t(f) - first;
      // A base of 0 or below is skipped because step() reads base <= 0 as a state without
      // children.
      if (b < 1) continue;
      // Slots appended by grow() land on the free list after f, so the walk can go on into them.
      if (std::size_t(b + last) >= check_.size()) grow(static_cast<std::size_t>(b + last + 1));
      bool fits = true;
      for (auto& [code, node] : kids) {
        if (check_[b + code] != kFree) { fits = false; break; }
      }
      if (fits) return static_cast<std::int32_t>(b);
    }
  }

  // The root takes slot 0 with check 0. Each parent, once its own slot is known, picks a base and
  // claims one slot per child, writing the parent's slot into check.
  bool place(const std::vector<TrieNode>& trie) {
    std::vector<std::int32_t> slot_of(trie.size(), -1);
    grow(1);
    take(0);
    check_[0] = 0;
    slot_of[0] = 0;
    std::deque<std::int32_t> queue{0};
    while (!queue.empty()) {
      const std::int32_t node = queue.front();
      queue.pop_front();
      const auto& kids = trie[node].children;
      if (kids.empty()) continue;
      const std::int32_t s = slot_of[node];
      const std::int32_t b = find_base(kids);
      // The array size is what is limited, not the trie size, since gaps left by the packing count
      // too.
      if (check_.size() > limits_.max_states) return false;
      base_[s] = b;
      for (auto& [code, child] : kids) {
        const std::int32_t t = b + static_cast<std::int32_t>(code);
        take(t);
        check_[t] = s;
        slot_of[child] = t;
        queue.push_back(child);
      }
    }
    const std::size_t n = check_.size();
    out_.base_ = std::move(base_);
    out_.check_ = std::move(check_);
    // output_ and depth_ are indexed by slot; slots that no state uses keep -1 and 0.
    out_.output_.assign(n, -1);
    out_.depth_.assign(n, 0);
    for (std::size_t node = 0; node < trie.size(); ++node) {
      out_.output_[slot_of[node]] = trie[node].pattern;
      out_.depth_[slot_of[node]] = trie[node].depth;
    }
    // Slots never used keep check kFree (-1), which no state number equals.
    order_.clear();
    order_.reserve(trie.size());
    // Failure links need each state's links resolved before its children's, so the slots are
    // recorded in breadth-first order.
    for (std::int32_t node : bfs(trie)) order_.push_back({slot_of[node], node});
    // Points at run()'s local trie and is valid only until run() returns, which happens after
    // link_failures().
    trie_ = &trie;
    slot_of_ = std::move(slot_of);
    return true;
  }

  // Level order with children in code order, using the growing vector itself as the queue.
  static std::vector<std::int32_t> bfs(const std::vector<TrieNode>& trie) {
    std::vector<std::int32_t> order{0};
    order.reserve(trie.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      for (auto& [code, child] : trie[order[i]].children) order.push_back(child);
    }
    return order;
  }

  // A child of the root fails to the root. A deeper child reached from s by `code` fails to the
  // deepest state on s's failure chain that has a child by `code`, or else to the root. Its output
  // link is that state if it ends a pattern, otherwise that state's own output link. So output
  // chains hold only pattern-ending states, deepest first.
  void link_failures() {
    const std::size_t n = out_.base_.size();
    out_.fail_.assign(n, 0);
    out_.output_link_.assign(n, -1);
    const auto& trie = *trie_;
    // In breadth-first order every shallower state's fail_ and output_link_ are final before they
    // are read.
    for (auto [s, node] : order_) {
      for (auto& [code, child] : trie[node].children) {
        const std::int32_t t = slot_of_[child];
        std::int32_t f = 0;
        if (s != 0) {
          f = out_.fail_[s];
          std::int32_t next;
          while ((next = out_.step(f, code)) < 0 && f != 0) f = out_.fail_[f];
          f = next < 0 ? 0 : next;
        }
        out_.fail_[t] = f;
        out_.output_link_[t] = out_.output_[f] >= 0 ? f : out_.output_link_[f];
      }
    }
  }

  BuildLimits limits_;
  Automaton out_;
  std::vector<std::int32_t> base_, check_;
  std::vector<std::int32_t> next_free_, prev_free_;
  std::int32_t free_head_ = -1, free_tail_ = -1;
  std::vector<std::pair<std::int32_t, std::int32_t>> order_;  // (slot, trie node) in BFS order
  const std::vector<TrieNode>* trie_ = nullptr;
  std::vector<std::int32_t> slot_of_;
};

BuildResult Automaton::build(std::span<const Pattern> patterns, MatchKind kind,
                             const BuildLimits& limits) {
  Builder b(kind, limits);
  return b.run(patterns);
}

BuildResult Automaton::build(std::span<const std::string_view> texts, MatchKind kind,
                             const BuildLimits& limits) {
  std::vector<Pattern> patterns;
  patterns.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    patterns.push_back({texts[i], static_cast<std::uint32_t>(i)});
  }
  return build(patterns, kind, limits);
}

std::size_t Automaton::memory_bytes() const {
  // The factor 5 covers base_, check_, fail_, output_ and output_link_, which all have one entry
  // per slot.
  return block_of_.size() * sizeof(std::uint16_t) + codes_.size() * sizeof(std::uint32_t) +
         base_.size() * sizeof(std::int32_t) * 5 + depth_.size() * sizeof(std::uint32_t) +
         patterns_.size() * sizeof(PatternInfo);
}

std::uint32_t Automaton::code_of(char32_t c) const {
  // Values above U+10FFFF, kInvalidChar among them, get code 0 before block_of_ could be indexed
  // out of range.
  if (c > 0x10FFFF) return 0;
  return codes_[std::size_t{block_of_[c >> 8]} * 256 + (c & 0xFF)];
}

// The child of `state` by `code`, or -1.
std::int32_t Automaton::step(std::int32_t state, std::uint32_t code) const {
  // Computed in 64 bits so that base + code cannot overflow before the bounds check.
  const std::int64_t t = std::int64_t(base_[state]) + code;
  // Leaf states keep base 0, and the check_ test rejects slots owned by another parent.
  if (base_[state] <= 0 || t >= std::int64_t(check_.size()) || check_[t] != state) return -1;
  return static_cast<std::int32_t>(t);
}

// The state after reading `code` in `state`, following failure links.
std::int32_t Automaton::advance(std::int32_t state, std::uint32_t code) const {
  // No state has a transition on code 0, so the partial match is dropped and the search restarts
  // at the root.
  if (code == 0) return 0;
  std::int32_t next;
  while ((next = step(state, code)) < 0 && state != 0) state = fail_[state];
  return next < 0 ? 0 : next;
}

std::vector<Match> Automaton::find_all(std::string_view text) const {
  std::vector<Match> out;
  for_each_match(text, [&](const Match& m) { out.push_back(m); });
  return out;
}

void Automaton::search(std::string_view text, void* ctx, Sink sink) const {
  if (base_.empty()) return;
  if (kind_ == MatchKind::Standard) {
    search_standard(text, ctx, sink);
  } else {
    search_leftmost_longest(text, ctx, sink);
  }
}

// Outputs are walked from the deepest pattern-ending state, so at one end the longer pattern comes
// first. Starts are the end minus the lengths: ユーザー ending after 12 bytes and 4 characters starts
// at byte 0, character 0.
void Automaton::search_standard(std::string_view text, void* ctx, Sink sink) const {
  std::int32_t s = 0;
  std::size_t chars = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t len = 0;
    // An ill-formed byte decodes with length 1, counts as one character and maps to code 0.
    const std::uint32_t code = code_of(decode_utf8(text, at, &len));
    at += len;
    ++chars;
    s = advance(s, code);
    for (std::int32_t o = output_[s] >= 0 ? s : output_link_[s]; o >= 0; o = output_link_[o]) {
      const PatternInfo& p = patterns_[output_[o]];
      sink(ctx, Match{p.value, at - p.byte_len, at, chars - p.char_len, chars});
    }
  }
}

// Runs the standard automaton and holds back the best match seen so far until
// no longer candidate can start at or before it: the current state's depth
// tells the leftmost start that is still alive. A held match is final once that
// start has moved past it; the scan then resumes at the match's end.
void Automaton::search_leftmost_longest(std::string_view text, void* ctx, Sink sink) const {
  std::size_t at = 0, chars = 0;
  while (at < text.size()) {
    std::int32_t s = 0;
    bool held = false;
    Match best;
    while (at < text.size()) {
      std::size_t len = 0;
      const std::uint32_t code = code_of(decode_utf8(text, at, &len));
      at += len;
      ++chars;
      s = advance(s, code);
      // depth_[s] is the longest text suffix still on a pattern path, so alive_from is the
      // leftmost start that an unfinished match could have.
      const std::size_t alive_from = chars - depth_[s];
      // Example: with bc and abcd over "abce", state abc holds bc from 1 after c; after e the
      // state is the root, alive_from is 4 > 1, and bc is final.
      if (held && alive_from > best.char_start) break;
      // Only the deepest output is needed: among patterns ending here, the longest has the
      // leftmost start.
      const std::int32_t o = output_[s] >= 0 ? s : output_link_[s];
      if (o < 0) continue;
      const PatternInfo& p = patterns_[output_[o]];
      const std::size_t start = chars - p.char_len;
      if (!held || start < best.char_start ||
          (start == best.char_start && chars > best.char_end)) {
        best = Match{p.value, at - p.byte_len, at, start, chars};
        held = true;
      }
    }
    // If nothing is held when the text runs out, no further match exists.
    if (!held) return;
    sink(ctx, best);
    // The scan restarts from the root at the reported end, so matches never overlap; characters
    // already read past that end are read again.
    at = best.end;
    chars = best.char_end;
  }
}

}  // namespace kovo::ac
