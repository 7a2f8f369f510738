// The compiled dictionary image: "VSCDIC02" written and read, "VSCDIC01" read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "dictionary_model.h"

namespace vescor {

inline constexpr std::string_view MAGIC_V1 = "VSCDIC01";
inline constexpr std::string_view MAGIC_V2 = "VSCDIC02";

// Told, while reading, about input bytes the reader has finished with and
// that the dictionary will not read until an analysis needs them. A loader
// over a private read-only file mapping drops such pages from memory (the
// file gives them back on the next read), which keeps the loader's peak
// resident size near what the analysis itself uses.
struct ScanRelease {
  void (*release)(void* context, const unsigned char* from, std::size_t length) = nullptr;
  void* context = nullptr;
};

// With copy false the dictionary refers into `bytes`, which must stay
// unchanged and alive for its whole life.
Err decode_binary_dictionary(std::string_view bytes, bool copy, AnalyzerDictionary& out,
                             ScanRelease release = {});

// REQUIRES: `d` holds its lexicon in the full form (built from sources).
Err encode_binary_dictionary(const AnalyzerDictionary& d, std::string& out);

// Drops what only tokenizing needs; the word count still works.
void strip_dictionary(AnalyzerDictionary& d);

}  // namespace vescor
