// Feeds hostile dictionaries to every loader; whatever loads is then used for
// analysis, which must stay inside the dictionary's lists.
//
// First input byte chooses the loader:
//   0 compiled image, in place       1 compiled image, copied
//   2 dictionary text                3 raw sources (four parts split at NUL)
//   4 patches to a valid image: (u32 offset, u8 value) records
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dictionary_format.h"
#include "lattice.h"
#include "raw_sources.h"

namespace {

using namespace vescor;

const std::string& valid_image() {
  static const std::string image = [] {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "entry\t語" + std::to_string(i) + "\t0\t1\t" + std::to_string(i) + "\tF" + std::to_string(i) + "\n";
    text += "entry\tabc\t1\t0\t3\tX\tY\nmatrix\t2\t2\n0\t1\n2\t3\n";
    AnalyzerDictionary d;
    std::string bytes;
    if (parse_text_dictionary(text, d) != Err::Ok || encode_binary_dictionary(d, bytes) != Err::Ok) __builtin_trap();
    return bytes;
  }();
  return image;
}

void exercise(const AnalyzerDictionary& d, std::string_view extra) {
  AnalyzerWorker w;
  w.dict = &d;
  const std::string_view texts[] = {"語1abc漢字 xyz123。", "abc", "\xF0\x9F\x98\x80z", extra};
  for (std::string_view t : texts) {
    if (tokenize_core(w, t) == Err::Ok) {
      for (const TokenSpan& s : w.tokens) {
        if (s.end > t.size() || s.start > s.end) __builtin_trap();
        volatile char sink = s.feature.empty() ? 0 : s.feature.back();
        (void)sink;
      }
    }
    analyze_text_core(w, t);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  AnalyzerDictionary d;
  Err e = Err::InvalidDictionary;
  switch (data[0] % 5) {
    case 0: e = decode_binary_dictionary(body, false, d); break;
    case 1: e = decode_binary_dictionary(body, true, d); break;
    case 2: e = parse_text_dictionary(std::string(body), d); break;
    case 3: {
      std::vector<std::string> parts(4);
      std::size_t part = 0;
      for (char c : body) {
        if (c == '\0' && part < 3) ++part;
        else parts[part].push_back(c);
      }
      e = parse_raw_sources(parts[0], parts[1], parts[2], parts[3], d);
      break;
    }
    default: {
      static std::string image;
      image = valid_image();
      for (std::size_t i = 0; i + 5 <= body.size(); i += 5) {
        std::uint32_t off;
        std::memcpy(&off, body.data() + i, 4);
        image[off % image.size()] = body[i + 4];
      }
      e = decode_binary_dictionary(image, false, d);
      break;
    }
  }
  if (e == Err::Ok) exercise(d, body.substr(0, 64));
  return 0;
}
