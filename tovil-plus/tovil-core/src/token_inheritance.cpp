/*
 * Sets each token's inheritance index (keisyou_token_index) from the token just before it, or, for
 * a closing parenthesis, from the token that opened it. With a ParenIndex, set_keisyou_token_index
 * keeps a stack of open parentheses, so a match needs no backward walk. That stack only holds
 * while calls come in increasing index order from 0. Any other order marks it stale, and every
 * later match uses matching_paren_keisyou_index. setsuzokugo_conf_for_token reads the connective
 * settings of a token, or of a connective just before it.
 */
#include "tovil_core/token_inheritance.h"

namespace tovil_core {

namespace {

bool is_any(TokenType t, std::initializer_list<TokenType> types) {
  for (TokenType x : types) {
    if (t == x) return true;
  }
  return false;
}

int8_t paren_kind(const JbnTextToken& t) {
  if (t.token_type == TokenType::PAREN_START) return 1;
  if (t.token_type == TokenType::PAREN_END) return -1;
  return 0;
}

}  // namespace

// The cache answers for i only when i is the next token to note, or when i was just noted as a
// non-parenthesis and so left open_ unchanged.
bool ParenIndex::usable(size_t i) const {
  if (stale_) return false;
  return i == kinds_.size() || (i + 1 == kinds_.size() && kinds_[i] == 0);
}

// The walk back pairs a PAREN_END with the nearest PAREN_START whose span in
// between is balanced, and with none when an unpaired PAREN_END lies before
// every candidate: the top of the stack of parentheses still open.
std::optional<int32_t> ParenIndex::closed_by(const std::vector<JbnTextToken>& tokens, size_t i) const {
  if (!usable(i) || i >= tokens.size()) return matching_paren_keisyou_index(tokens, i);
  // No parenthesis is open, so the closing one pairs with nothing and the caller stores -1.
  if (open_.empty()) return std::nullopt;
  return tokens[open_.back()].keisyou_token_index;
}

void ParenIndex::note(const std::vector<JbnTextToken>& tokens, size_t i) {
  if (stale_ || i >= tokens.size()) return;
  const int8_t kind = paren_kind(tokens[i]);
  // This is the in-order case. For example, kinds 1, 0, 1 leave open_ = {0, 2}, and a later -1
  // pops 2.
  if (i == kinds_.size()) {
    kinds_.push_back(kind);
    if (kind == 1) {
      open_.push_back(i);
    } else if (kind == -1 && !open_.empty()) {
      open_.pop_back();
    }
    return;
  }
  // Noting the last non-parenthesis token again as a non-parenthesis is allowed. Any other
  // repeated, skipped or changed note makes the cache stale for good.
  if (!usable(i) || kind != 0) stale_ = true;
}

std::optional<int32_t> matching_paren_keisyou_index(const std::vector<JbnTextToken>& tokens, size_t i) {
  if (i >= tokens.size()) return std::nullopt;
  int64_t depth = 0;
  // The loop counts down from i to 0, and k-- > 0 tests before decrementing, so the unsigned index
  // never wraps. The PAREN_END at i raises depth to 1 first. In ( ( ) at i = 2, depth returns to 0
  // at index 1.
  for (size_t k = i + 1; k-- > 0;) {
    if (tokens[k].token_type == TokenType::PAREN_END) {
      ++depth;
    } else if (tokens[k].token_type == TokenType::PAREN_START) {
      if (--depth == 0) return tokens[k].keisyou_token_index;
    }
  }
  return std::nullopt;
}

namespace {

void assign_keisyou_token_index(std::vector<JbnTextToken>& tokens, size_t i, ParenIndex* parens) {
  JbnTextToken& t = tokens[i];
  // The index is reset first, so the first token, and any type no branch below handles, ends with
  // -1.
  t.keisyou_token_index = -1;
  if (tokens.size() == 1 || i == 0) return;
  const JbnTextToken& p = tokens[i - 1];
  using T = TokenType;
  if (is_any(t.token_type, {T::POS_KEY, T::PAREN_START, T::TADASHIGAKI, T::FUSOKU})) {
    const bool anchor = is_any(p.token_type, {T::LINK_PARSED_TEXT, T::POS_KEY, T::RELATE_POS_KEY_PREV,
                                              T::RELATE_POS_KEY_NEXT, T::RELATE_POS_KEY_CURR,
                                              T::RELATE_POS_KEY_DOU_HOU, T::RELATE_POS_KEY_DOU_HOU_KANKEI,
                                              T::RELATE_POS_KEY_DOU_JOU, T::FUSOKU});
    // When the predecessor is an anchor type, the token points at it through its index field.
    // Otherwise it copies the predecessor's own inheritance index, so a run of such tokens shares
    // one target.
    t.keisyou_token_index = anchor ? static_cast<int32_t>(p.index) : p.keisyou_token_index;
  } else if (is_any(t.token_type, {T::CONN_WORD, T::CONN_WORD_FROM, T::CONN_WORD_TO})) {
    // A connective after a law name or a same-law word does not inherit
    // from that token itself.
    const bool anchor = is_any(p.token_type, {T::POS_KEY, T::RELATE_POS_KEY_PREV, T::RELATE_POS_KEY_NEXT,
                                              T::RELATE_POS_KEY_CURR, T::RELATE_POS_KEY_DOU_JOU, T::FUSOKU});
    t.keisyou_token_index = anchor ? static_cast<int32_t>(p.index) : p.keisyou_token_index;
  } else if (t.token_type == T::PAREN_END) {
    // A closing parenthesis copies its opener's inheritance index, not the opener's position.
    t.keisyou_token_index =
        (parens != nullptr ? parens->closed_by(tokens, i) : matching_paren_keisyou_index(tokens, i)).value_or(-1);
  }
}

}  // namespace

void set_keisyou_token_index(std::vector<JbnTextToken>& tokens, size_t i, ParenIndex* parens) {
  if (i >= tokens.size()) return;
  assign_keisyou_token_index(tokens, i, parens);
  // Noting must come after assigning, because closed_by uses the stack only while i has not yet
  // been noted.
  if (parens != nullptr) parens->note(tokens, i);
}

std::optional<Setsuzokugo> setsuzokugo_conf_for_token(const std::vector<JbnTextToken>& tokens, size_t i) {
  if (tokens.empty() || i >= tokens.size()) return std::nullopt;
  auto own = [](const JbnTextToken& t) -> std::optional<Setsuzokugo> {
    if (t.setsuzokugo_conf) return *t.setsuzokugo_conf;
    return std::nullopt;
  };
  if (tokens[i].token_type == TokenType::CONN_WORD || i == 0) return own(tokens[i]);
  // Position 0 yields only its own settings, whatever its type. A token right after a connective
  // reads that connective's settings.
  if (tokens[i - 1].token_type == TokenType::CONN_WORD) return own(tokens[i - 1]);
  return std::nullopt;
}

}  // namespace tovil_core
