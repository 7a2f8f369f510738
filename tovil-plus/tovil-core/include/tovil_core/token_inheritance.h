// Which earlier token a new statute-text token inherits its context from
// (its `keisyou_token_index`), and which connective settings it carries.
//
//   tokens[i].index = i;
//   tovil_core::set_keisyou_token_index(tokens, i);
//   tokens[i].setsuzokugo_conf = tovil_core::setsuzokugo_conf_for_token(tokens, i)...;
//
// REQUIRES: i is the index of a token of the list. Pure over the list.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tovil_core/link.h"

namespace tovil_core {

// The open parentheses of a token list that grows at its end, token by
// token, so that the PAREN_START a PAREN_END closes is known without walking
// back over the list (a line of unmatched parentheses walked all of it at
// every one). Given to set_keisyou_token_index for every token in order; a
// token set again must be the last one and no parenthesis before or after,
// else the index gives up and the walk back answers.
class ParenIndex {
 public:
  // matching_paren_keisyou_index(tokens, i) for the PAREN_END at i.
  std::optional<int32_t> closed_by(const std::vector<JbnTextToken>& tokens, size_t i) const;
  // Takes token i, now set, into the index.
  void note(const std::vector<JbnTextToken>& tokens, size_t i);

 private:
  bool usable(size_t i) const;

  std::vector<size_t> open_;
  std::vector<int8_t> kinds_;  // per token taken: 1 PAREN_START, -1 PAREN_END, 0 other
  bool stale_ = false;
};

void set_keisyou_token_index(std::vector<JbnTextToken>& tokens, size_t i, ParenIndex* parens = nullptr);
// The inherited index of the PAREN_START that the PAREN_END at i closes.
std::optional<int32_t> matching_paren_keisyou_index(const std::vector<JbnTextToken>& tokens, size_t i);
std::optional<Setsuzokugo> setsuzokugo_conf_for_token(const std::vector<JbnTextToken>& tokens, size_t i);

}  // namespace tovil_core
