// The compiled dictionary image: "VSCDIC02" written and read, "VSCDIC01" read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "dictionary_model.h"
#include "vescor/analyser.h"

namespace vescor {

inline constexpr std::string_view MAGIC_V1 = "VSCDIC01";
inline constexpr std::string_view MAGIC_V2 = "VSCDIC02";

// With copy false the dictionary refers into `bytes`, which must stay
// unchanged and alive for its whole life.
Err decode_binary_dictionary(std::string_view bytes, bool copy, AnalyzerDictionary& out,
                             ScanRelease release = {});

// REQUIRES: `d` holds its lexicon in the full form (built from sources).
Err encode_binary_dictionary(const AnalyzerDictionary& d, std::string& out);

// Drops what only tokenizing needs; the word count still works.
void strip_dictionary(AnalyzerDictionary& d);

}  // namespace vescor
