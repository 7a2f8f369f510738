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

void set_keisyou_token_index(std::vector<JbnTextToken>& tokens, size_t i);
// The inherited index of the PAREN_START that the PAREN_END at i closes.
std::optional<int32_t> matching_paren_keisyou_index(const std::vector<JbnTextToken>& tokens, size_t i);
std::optional<Setsuzokugo> setsuzokugo_conf_for_token(const std::vector<JbnTextToken>& tokens, size_t i);

}  // namespace tovil_core
