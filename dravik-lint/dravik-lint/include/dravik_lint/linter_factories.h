// The constructors of every linter library, as the table the facade builds
// from. Kept apart from the facade because the linter libraries build on the
// facade's configuration types; linking this library brings them all in.
//
// Pure: each call returns a new table; the constructors may be called from
// any thread.
//
//   auto built = dravik_lint::create(std::move(ja), std::move(en), config,
//                                    dravik_lint::all_linter_factories());
#pragma once

#include "dravik_lint/dravik_linter.h"

namespace dravik_lint {

LinterFactories all_linter_factories();

}  // namespace dravik_lint
