// Feeds arbitrary bytes to the link cache reader and the configuration
// reader. Neither may crash, hang or reserve memory out of proportion to the
// input; a link that was read must write back to the bytes it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "tovil_core/config.h"
#include "tovil_core/link_cache.h"
#include "tovil_core/link_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tovil_core::CacheReader r(std::span<const uint8_t>(data, size));
  tovil_core::CacheResult<tovil_core::Link> link = tovil_core::read_link_cache(r);
  if (link.ok()) {
    std::vector<uint8_t> again;
    tovil_core::write_link_cache(link.value(), again);
    if (again.size() != r.position() || !std::equal(again.begin(), again.end(), data)) std::abort();
    uint64_t n = 0;
    tovil_core::link_cache_size(link.value(), n);
    if (n != again.size()) std::abort();
    std::string json;
    tovil_core::write_link_json(link.value(), json);
  }
  tovil_core::CacheReader s(std::span<const uint8_t>(data, size));
  tovil_core::read_scope_cache(s);
  tovil_core::read_config(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
