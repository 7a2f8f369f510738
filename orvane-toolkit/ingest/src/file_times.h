// The modification time the ingest keys its caches on.
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace orvane {

// Nanoseconds since 1970-01-01 00:00 UTC; 0 for earlier times.
inline std::uint64_t mtime_nanos(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
}

}  // namespace orvane
