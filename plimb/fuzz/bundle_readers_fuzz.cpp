// The readers of a pipeline bundle's files on arbitrary bytes: the first byte
// picks the file (manifest, weights header, rule-based tokenizer file,
// Japanese tokenizer file), the rest is its content. Every input must give a
// value or the reader's error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plimb/bundle.h"
#include "plimb/japanese_tokenizer.h"
#include "plimb/regex_tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0: {
      auto manifest = kovo::plimb::read_bundle_manifest(bytes, kovo::plimb::BundleLimits{});
      if (!manifest) (void)manifest.error().describe();
      break;
    }
    case 1: {
      auto index = kovo::plimb::parse_safetensors(bytes);
      (void)index;
      break;
    }
    case 2: {
      auto built = kovo::plimb::build_regex_tokenizer(bytes);
      if (!built) {
        (void)built.error().text();
        break;
      }
      // A tokenizer that builds must also tokenise, whatever its rules.
      auto doc = kovo::plimb::tokenize_regex(**built, "Dr. Smith's e-mail: a@b.jp (2026年1月) 東京 ...");
      (void)doc;
      break;
    }
    default: {
      auto config = kovo::plimb::read_japanese_tokenizer_config(bytes);
      if (!config) (void)config.error().text();
      break;
    }
  }
  return 0;
}
