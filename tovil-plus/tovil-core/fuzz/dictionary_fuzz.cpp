// Arbitrary bytes as a law dictionary file: opening either fails with an
// error value or gives an image whose views, lookups and walks stay inside
// it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tovil_core/dictionary_v2.h"
#include "tovil_core/law_name_trie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto image = tovil_core::DictionaryV2::open_bytes(std::string(reinterpret_cast<const char*>(data), size));
  if (!image.ok()) return 0;
  auto view = image.value()->view();
  if (!view.ok()) return 0;
  auto trie = tovil_core::build_law_name_trie(view.value(), std::nullopt);
  if (!trie.ok()) return 0;
  trie.value().build_root_table();
  tovil_core::LawNameSource src{&trie.value(), &view.value(), nullptr};
  for (uint64_t i = 0; i < 4; ++i) tovil_core::match_law_name_at(src, "民法第三条𠮷野法", i);
  tovil_core::find_law_by_code(view.value(), "H129");
  return 0;
}
