/*
 * Checks set_keisyou_token_index, which gives the token just appended the index of the earlier
 * token it inherits from (-1 for none), and also checks setsuzokugo_conf_for_token. Tokens are
 * built one at a time and each is indexed right after it is pushed, optionally with a ParenIndex
 * kept across the calls. The ParenIndex path must give the same indexes as the walk back over the
 * list, including after the last token is set again with a new type.
 */
#include <gtest/gtest.h>

#include "tovil_core/token_inheritance.h"

namespace tovil_core {
namespace {

// Each token's index is its position, and it is indexed right after being appended; the same
// ParenIndex, if any, sees every call.
std::vector<JbnTextToken> run(const std::vector<TokenType>& types, ParenIndex* parens = nullptr) {
  std::vector<JbnTextToken> tokens;
  for (TokenType type : types) {
    JbnTextToken t;
    t.token_type = type;
    t.index = tokens.size();
    tokens.push_back(std::move(t));
    set_keisyou_token_index(tokens, tokens.size() - 1, parens);
  }
  return tokens;
}

std::vector<int32_t> indexes(const std::vector<JbnTextToken>& tokens) {
  std::vector<int32_t> out;
  for (const JbnTextToken& t : tokens) out.push_back(t.keisyou_token_index);
  return out;
}

TEST(TokenInheritance, KeisyouIndexes) {
  using T = TokenType;
  EXPECT_EQ(indexes(run({T::POS_KEY})), (std::vector<int32_t>{-1}));
  // A position after a law name inherits its index; a connective after it
  // inherits what the law name inherited.
  EXPECT_EQ(indexes(run({T::LINK_PARSED_TEXT, T::POS_KEY})), (std::vector<int32_t>{-1, 0}));
  EXPECT_EQ(indexes(run({T::LINK_PARSED_TEXT, T::CONN_WORD})), (std::vector<int32_t>{-1, -1}));
  // The connective at 2 takes 1, the position before it, and the position after the connective
  // takes the same 1.
  EXPECT_EQ(indexes(run({T::LINK_PARSED_TEXT, T::POS_KEY, T::CONN_WORD, T::POS_KEY})),
            (std::vector<int32_t>{-1, 0, 1, 1}));
  // Nested parentheses: the outer closing one takes the outer opening one's.
  EXPECT_EQ(indexes(run({T::LINK_PARSED_TEXT, T::PAREN_START, T::POS_KEY, T::PAREN_START, T::PAREN_END,
                         T::PAREN_END})),
            (std::vector<int32_t>{-1, 0, 0, 2, 2, 0}));
  // A closing parenthesis with no opening one before it inherits nothing.
  EXPECT_EQ(indexes(run({T::OTHER_TEXT, T::PAREN_END})), (std::vector<int32_t>{-1, -1}));
}

TEST(TokenInheritance, ConnectiveSettings) {
  JbnTextToken first;
  first.token_type = TokenType::POS_KEY;
  first.setsuzokugo_conf = Box<Setsuzokugo>(Setsuzokugo{"x", std::nullopt, std::nullopt});
  JbnTextToken conn;
  conn.token_type = TokenType::CONN_WORD;
  conn.setsuzokugo_conf = Box<Setsuzokugo>(Setsuzokugo{"及び", std::string("AND"), std::nullopt});
  JbnTextToken after;
  after.token_type = TokenType::POS_KEY;
  std::vector<JbnTextToken> tokens = {first, conn, after};
  // A token with its own record returns it; the POS_KEY after the connective has none and gets the
  // connective's AND.
  EXPECT_EQ(setsuzokugo_conf_for_token(tokens, 0)->setsuzokugo, "x");
  EXPECT_EQ(setsuzokugo_conf_for_token(tokens, 1)->group, "AND");
  EXPECT_EQ(setsuzokugo_conf_for_token(tokens, 2)->group, "AND");
  EXPECT_FALSE(setsuzokugo_conf_for_token({}, 0).has_value());
  std::vector<JbnTextToken> plain = {first, after};
  // A POS_KEY after a non-connective gets nothing, even though that earlier token carries a
  // record.
  EXPECT_FALSE(setsuzokugo_conf_for_token(plain, 1).has_value());
}

// The index of open parentheses pairs each closing one as the walk back
// does: nested, unpaired on either side, at the first token.
TEST(TokenInheritance, ParenIndexPairsAsTheWalkBack) {
  using T = TokenType;
  // The lists cover closings unpaired at the start and in the middle, an opening that is never
  // closed, and text between nested closings.
  const std::vector<std::vector<TokenType>> lists = {
      {T::LINK_PARSED_TEXT, T::PAREN_START, T::POS_KEY, T::PAREN_START, T::PAREN_END, T::PAREN_END},
      {T::PAREN_END, T::PAREN_END, T::LINK_PARSED_TEXT, T::PAREN_START, T::PAREN_END},
      {T::PAREN_START, T::POS_KEY, T::PAREN_END, T::PAREN_END, T::PAREN_START, T::LINK_PARSED_TEXT, T::PAREN_START,
       T::POS_KEY, T::PAREN_END},
      {T::LINK_PARSED_TEXT, T::PAREN_START, T::PAREN_START, T::POS_KEY, T::PAREN_END, T::OTHER_TEXT, T::PAREN_END,
       T::PAREN_END, T::PAREN_START, T::POS_KEY, T::PAREN_END},
  };
  for (const auto& types : lists) {
    ParenIndex parens;
    EXPECT_EQ(indexes(run(types, &parens)), indexes(run(types)));
  }
}

// Setting the last token again keeps the index right; a parenthesis set
// again makes it give the walk back's answer.
TEST(TokenInheritance, ParenIndexAfterTheLastTokenIsSetAgain) {
  using T = TokenType;
  for (T again : {T::POS_KEY, T::PAREN_START, T::PAREN_END}) {
    std::vector<JbnTextToken> tokens = run({T::LINK_PARSED_TEXT, T::PAREN_START, T::POS_KEY});
    ParenIndex parens;
    std::vector<JbnTextToken> indexed = run({T::LINK_PARSED_TEXT, T::PAREN_START, T::POS_KEY}, &parens);
    for (auto* list : {&tokens, &indexed}) {
      // The same ParenIndex sees the last index set twice, the second time with a different type,
      // before a closing parenthesis is appended and indexed.
      list->back().token_type = again;
      set_keisyou_token_index(*list, list->size() - 1, list == &indexed ? &parens : nullptr);
      JbnTextToken t;
      t.token_type = T::PAREN_END;
      t.index = list->size();
      list->push_back(std::move(t));
      set_keisyou_token_index(*list, list->size() - 1, list == &indexed ? &parens : nullptr);
    }
    EXPECT_EQ(indexes(indexed), indexes(tokens)) << static_cast<int>(again);
  }
}

}  // namespace
}  // namespace tovil_core
