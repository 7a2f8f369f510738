#pragma once
#include "kovo_testing/eventually.h"

namespace kovo_server::testing {

using kovo::testing::eventually;

}  // namespace kovo_server::testing
