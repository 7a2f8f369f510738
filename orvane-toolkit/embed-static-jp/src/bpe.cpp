/*
 * Reads a BPE model from a tokenizer.json model object and encodes one word with it.
 * read_bpe_model fills the vocab both ways and keys each merge by its id pair, storing the merge's
 * rank and merged id. bpe_encode splits the word into per-character pieces, each matched in the
 * vocab or else replaced by byte tokens or the unknown token. merge_all then applies merges,
 * lowest rank first, over a doubly linked list of symbols, using a min-heap whose outdated entries
 * are skipped when popped. The resulting ids, and optionally the token strings, are appended to
 * the caller's vectors.
 */
#include "bpe.h"

#include <queue>

#include "json_fields.h"
#include "kovo_unicode/utf.h"

namespace orvane {
namespace {

using kovo::json::Value;
using tokenizer_json::field;
using tokenizer_json::str_field;

// One token in the word's linked list. prev and next are indices into the symbol vector, which
// never shrinks, so a merge marks the right symbol instead of erasing it.
struct Symbol {
  std::uint32_t id;
  std::int64_t prev, next;  // -1 at either end
  bool merged_away = false;
};

// A possible merge of the symbol at pos with its right neighbour. Its rank and result are kept so
// that a later pop can tell whether the pair still holds.
struct Candidate {
  std::uint32_t rank;
  std::size_t pos;  // the left symbol
  std::uint32_t id;
  // Lowest rank first; among equal ranks the leftmost pair.
  bool operator>(const Candidate& o) const { return rank != o.rank ? rank > o.rank : pos > o.pos; }
};

const BpeModel::Merge* merge_of(const BpeModel& m, std::uint32_t left, std::uint32_t right) {
  auto it = m.merges.find({left, right});
  return it == m.merges.end() ? nullptr : &it->second;
}

void merge_all(const BpeModel& m, std::vector<Symbol>& symbols) {
  std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
  // Queues the pair formed by pos and its right neighbour when the model has a merge for it; the
  // last symbol has no pair.
  auto offer = [&](std::size_t pos) {
    if (symbols[pos].next < 0) return;
    if (const auto* merge = merge_of(m, symbols[pos].id, symbols[static_cast<std::size_t>(symbols[pos].next)].id))
      queue.push({merge->rank, pos, merge->id});
  };
  for (std::size_t i = 0; i + 1 < symbols.size(); ++i) offer(i);
  // Every merge removes one symbol and adds at most two candidates, so the
  // queue sees at most three entries per symbol.
  while (!queue.empty()) {
    const Candidate top = queue.top();
    queue.pop();
    // Example: symbols a, b, c with merges (a, b) rank 0 to ab and (ab, c) rank 1 to abc. Popping
    // rank 0 turns symbol 0 into ab and marks b; offer(0) then queues (ab, c), and the next pop
    // yields abc.
    Symbol& left = symbols[top.pos];
    // Skips entries whose left symbol was absorbed, or lost its right neighbour, after being
    // queued.
    if (left.merged_away || left.next < 0) continue;
    Symbol& right = symbols[static_cast<std::size_t>(left.next)];
    const auto* merge = merge_of(m, left.id, right.id);
    if (!merge || merge->rank != top.rank || merge->id != top.id) continue;  // stale: a neighbour changed
    left.id = merge->id;
    right.merged_away = true;
    left.next = right.next;
    if (right.next >= 0) symbols[static_cast<std::size_t>(right.next)].prev = static_cast<std::int64_t>(top.pos);
    // The merged symbol forms new pairs on both sides, so its left neighbour's pair and its own
    // pair are offered again.
    if (left.prev >= 0) offer(static_cast<std::size_t>(left.prev));
    offer(top.pos);
  }
}

// For example, byte 0x0A becomes "<0x0A>": always two upper-case hexadecimal digits.
std::string byte_token(unsigned char b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("<0x") + kHex[b >> 4] + kHex[b & 15] + ">";
}

// A merge is either "left right" with exactly one space, or an array of two strings; anything else
// fails loading.
Result<std::pair<std::string, std::string>> merge_pair(const Value& entry) {
  if (entry.is_string()) {
    const std::string& text = entry.as_string();
    const std::size_t space = text.find(' ');
    if (space == std::string::npos || text.find(' ', space + 1) != std::string::npos)
      return CoreError::embed("tokenizer: bad BPE merge \"" + text + "\"");
    return std::pair{text.substr(0, space), text.substr(space + 1)};
  }
  if (entry.is_array() && entry.as_array().size() == 2 && entry.as_array()[0].is_string() &&
      entry.as_array()[1].is_string())
    return std::pair{entry.as_array()[0].as_string(), entry.as_array()[1].as_string()};
  return CoreError::embed("tokenizer: bad BPE merge entry");
}

}  // namespace

// Fails on any vocab id that is not an unsigned integer fitting 32 bits, and on any merge naming a
// token absent from the vocab. A missing merges field leaves the model with no merges.
Result<BpeModel> read_bpe_model(const Value& v) {
  BpeModel m;
  const Value* vocab = field(v, "vocab");
  if (!vocab || !vocab->is_object()) return CoreError::embed("tokenizer: model without vocab");
  for (const auto& [token, id] : vocab->as_object()) {
    if (id.kind() != Value::Kind::kUnsigned || id.as_unsigned() > UINT32_MAX)
      return CoreError::embed("tokenizer: bad vocab id for " + token);
    const auto id32 = static_cast<std::uint32_t>(id.as_unsigned());
    m.vocab.emplace(token, id32);
    // emplace keeps the first token seen for an id, so when two tokens share an id, token strings
    // come from whichever was inserted first.
    m.tokens_by_id.emplace(id32, token);
  }
  m.prefix = str_field(v, "continuing_subword_prefix");
  m.suffix = str_field(v, "end_of_word_suffix");
  if (const Value* unk = field(v, "unk_token"); unk && unk->is_string()) m.unk_token = unk->as_string();
  m.byte_fallback = tokenizer_json::bool_field(v, "byte_fallback", false);
  m.fuse_unk = tokenizer_json::bool_field(v, "fuse_unk", false);
  m.ignore_merges = tokenizer_json::bool_field(v, "ignore_merges", false);
  const Value* merges = field(v, "merges");
  if (merges && !merges->is_array()) return CoreError::embed("tokenizer: BPE merges must be a list");
  if (!merges) return m;
  const auto& list = merges->as_array();
  if (list.size() > UINT32_MAX) return CoreError::embed("tokenizer: too many BPE merges");
  for (std::size_t rank = 0; rank < list.size(); ++rank) {
    auto pair = merge_pair(list[rank]);
    if (!pair) return pair.error();
    auto& [a, b] = pair.value();
    auto a_id = m.vocab.find(a), b_id = m.vocab.find(b);
    // The right half's prefix is not repeated inside the merged token.
    const std::string joined = a + (!m.prefix.empty() && b.starts_with(m.prefix) ? b.substr(m.prefix.size()) : b);
    // Example with prefix "##": the merge "un ##able" joins to "unable", which must itself be in
    // the vocab.
    auto joined_id = m.vocab.find(joined);
    for (const std::string* name : std::initializer_list<const std::string*>{&a, &b, &joined})
      if (!m.vocab.contains(*name)) return CoreError::embed("tokenizer: BPE merge token " + *name + " is not in the vocab");
    // A pair listed twice keeps its later rank, as the format's own reader does.
    m.merges.insert_or_assign({a_id->second, b_id->second},
                              BpeModel::Merge{static_cast<std::uint32_t>(rank), joined_id->second});
  }
  return m;
}

Status bpe_encode(const BpeModel& m, std::string_view word, std::vector<std::uint32_t>& ids,
                  std::vector<std::string>* toks) {
  // With ignore_merges, a word found whole in the vocab becomes that one token without being
  // split.
  if (m.ignore_merges) {
    if (auto it = m.vocab.find(std::string(word)); it != m.vocab.end()) {
      ids.push_back(it->second);
      if (toks) toks->push_back(it->first);
      return ok_status();
    }
  }
  std::vector<Symbol> symbols;
  std::optional<std::uint32_t> unk_id;
  // The unknown token's id is looked up once. An unk_token missing from the vocab fails only when
  // some character actually needs it.
  if (m.unk_token)
    if (auto it = m.vocab.find(*m.unk_token); it != m.vocab.end()) unk_id = it->second;
  auto add = [&](std::uint32_t id) {
    const auto pos = static_cast<std::int64_t>(symbols.size());
    if (!symbols.empty()) symbols.back().next = pos;
    symbols.push_back({id, pos - 1, -1});
  };
  bool pending_unk = false;  // an unknown run not yet added, for fusing
  // Each UTF-8 character becomes a piece. Every piece but the first gets the subword prefix and
  // the last gets the end-of-word suffix, so with prefix "##" the word "ab" gives "a" and "##b".
  for (std::size_t pos = 0; pos < word.size();) {
    const std::size_t begin = pos;
    kovo::unicode::decode_utf8(word, pos);
    std::string piece(word.substr(begin, pos - begin));
    if (begin > 0) piece = m.prefix + piece;
    if (pos == word.size()) piece += m.suffix;
    if (auto it = m.vocab.find(piece); it != m.vocab.end()) {
      if (pending_unk) add(*unk_id), pending_unk = false;
      add(it->second);
      continue;
    }
    // Byte fallback applies only if every byte of the piece, prefix and suffix included, has a
    // byte token. Otherwise the collected ids are dropped and the piece is handled as unknown.
    if (m.byte_fallback) {
      std::vector<std::uint32_t> bytes;
      for (char c : piece) {
        auto it = m.vocab.find(byte_token(static_cast<unsigned char>(c)));
        if (it == m.vocab.end()) break;
        bytes.push_back(it->second);
      }
      if (bytes.size() == piece.size()) {
        if (pending_unk) add(*unk_id), pending_unk = false;
        for (auto id : bytes) add(id);
        continue;
      }
    }
    if (!m.unk_token) continue;  // without an unknown token the character is dropped
    if (!unk_id) return CoreError::embed("tokenizer: unk_token " + *m.unk_token + " is not in the vocab");
    // Without fuse_unk, each unknown character gets its own unk id. With it, a run of unknowns
    // stays pending and becomes one id, added before the next known piece or at the end.
    if (pending_unk && !m.fuse_unk) add(*unk_id);
    pending_unk = true;
  }
  if (pending_unk) add(*unk_id);
  merge_all(m, symbols);
  // Vector order matches list order because a merge keeps the left symbol in place and only marks
  // the right one. Skipping marked symbols therefore reads the word left to right.
  for (const Symbol& s : symbols) {
    if (s.merged_away) continue;
    ids.push_back(s.id);
    if (toks) {
      auto it = m.tokens_by_id.find(s.id);
      toks->push_back(it == m.tokens_by_id.end() ? std::string() : it->second);
    }
  }
  return ok_status();
}

}  // namespace orvane
