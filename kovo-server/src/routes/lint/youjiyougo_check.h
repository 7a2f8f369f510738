#pragma once
// The check behind POST "/lint/youjiyougo", apart from the route so that it
// can be run directly. Blocking: call it on the blocking pool.
//
//   auto checked = check_youjiyougo(state, texts, flags, cancel);
//   if (auto* error = std::get_if<LintTaskError>(&checked)) ...;
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dravik_lint/dravik_linter.h"
#include "kovo_server/cancel_token.h"
#include "lint_state.h"
#include "routes/lint/frame.h"

namespace kovo_server {

// "is_table の長さ (<flags>) が texts の長さ (<texts>) と一致しません".
std::string is_table_length_message(std::size_t flags, std::size_t texts);

// Without flags every text goes to the JBN store; with flags, flagged texts go
// to the KEIHYO store and the others to the JBN store, one store at a time,
// and the findings come back merged, ordered by block, start, end (JBN first
// on ties), each block indexing `texts`.
std::variant<dravik_lint::LintResults, LintTaskError> check_youjiyougo(const LintState& state,
                                                                        const std::vector<std::string>& texts,
                                                                        const std::optional<std::vector<bool>>& is_table,
                                                                        const CancelToken& cancel);

}  // namespace kovo_server
