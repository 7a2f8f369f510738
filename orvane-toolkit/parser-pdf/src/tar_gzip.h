// One file out of a gzip-compressed tar archive (.tgz), read in a single
// pass without holding more than that file in memory.
//
// Accepts ustar headers (with their name prefix), GNU long names and pax
// path records; names are compared after dropping a leading "./".
// Everything the archive declares is bounded by TgzLimits.
//
// Thread safety: a pure function.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result/result.h"

namespace orvane {

struct TgzLimits {
  std::uint64_t max_entry_bytes = std::uint64_t{256} << 20;
  std::uint64_t max_inflated_bytes = std::uint64_t{1} << 30;
};

// The bytes of the regular file `name`, none when the archive holds no such
// file, or the unpacking fault.
kovo::Result<std::optional<std::string>, std::string> read_tgz_entry(std::string_view archive, std::string_view name,
                                                                     const TgzLimits& limits = {});

}  // namespace orvane
