#pragma once
// Stand-in for the proofreading service's lint state until that service
// lands: AppState's lint-state holder needs a type and a construction
// function. Replace both names in app_state.h when LintState exists.
namespace kovo_server {

struct StandInLintState {};

inline StandInLintState build_stand_in_lint_state() { return {}; }

}  // namespace kovo_server
