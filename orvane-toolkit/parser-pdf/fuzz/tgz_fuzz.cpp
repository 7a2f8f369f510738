// Reads the input as the provisioning step's release archive, which comes
// from the network and is unpacked before its library's digest is checked.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tar_gzip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvane::TgzLimits limits;
  limits.max_entry_bytes = 1 << 20;
  limits.max_inflated_bytes = 16 << 20;
  (void)orvane::read_tgz_entry(std::string_view(reinterpret_cast<const char*>(data), size), "lib/libpdfium.so", limits);
  return 0;
}
