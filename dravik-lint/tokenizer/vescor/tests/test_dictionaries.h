// Small dictionaries written in the source formats, for the engine's tests.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dictionary_format.h"
#include "raw_sources.h"

namespace vescor::testing {

// One directory per process, named by its pid, is created on the first call and reused afterwards
// through the static.
inline std::filesystem::path temp_dir() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path d = std::filesystem::temp_directory_path() / ("vescor_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// Binary mode writes the bytes unchanged and replaces any earlier file of that name. The function
// returns the full path.
inline std::string write_temp(const std::string& name, const std::string& content) {
  const std::filesystem::path p = temp_dir() / name;
  std::ofstream(p, std::ios::binary) << content;
  return p.string();
}

// A 1x1 all-zero matrix: only word costs decide.
inline std::string flat_text_dictionary(const std::string& entries) {
  return entries + "matrix\t1\t1\n0\n";
}

// Character definitions with the usual IPADIC-like categories.
inline const char* CHAR_DEF =
    "DEFAULT 0 1 0\n"
    "SPACE 0 1 0\n"
    "KANJI 0 0 2\n"
    "ALPHA 1 1 0\n"
    "NUMERIC 1 1 0\n"
    "HIRAGANA 0 1 2\n"
    "0x0020 SPACE\n"
    "0x0030..0x0039 NUMERIC\n"
    "0x0041..0x005A ALPHA\n"
    "0x0061..0x007A ALPHA\n"
    "0x3041..0x309F HIRAGANA # comment\n"
    "0x4E00..0x9FA5 KANJI\n";

// One unknown entry per CHAR_DEF category, in the same order, with ids 0 so that they fit the
// default 6x6 matrix.
inline const char* UNK_DEF =
    "DEFAULT,0,0,5000,記号,一般,*,*,*,*,*\n"
    "SPACE,0,0,5000,記号,空白,*,*,*,*,*\n"
    "KANJI,0,0,3000,名詞,一般,*,*,*,*,*\n"
    "ALPHA,0,0,4000,名詞,固有名詞,組織,*,*,*,*\n"
    "NUMERIC,0,0,4000,名詞,数,*,*,*,*,*\n"
    "HIRAGANA,0,0,6000,名詞,一般,*,*,*,*,*\n";

// The defaults form a valid set, so a test can vary one source. The dictionary is returned even
// when parsing fails, and the code goes to err only if a pointer is given.
inline AnalyzerDictionary raw_dictionary(const std::string& lexicon, const std::string& matrix = "6 6\n",
                                         const std::string& char_def = CHAR_DEF,
                                         const std::string& unk_def = UNK_DEF, Err* err = nullptr) {
  AnalyzerDictionary d;
  Err e = parse_raw_sources(lexicon, matrix, char_def, unk_def, d);
  if (err) *err = e;
  return d;
}

// A non-empty XDG_CACHE_HOME is used, and otherwise HOME plus "/.cache".
inline std::string ipadic_dir() {
  const char* x = std::getenv("XDG_CACHE_HOME");
  std::string base = (x && *x) ? std::string(x) : std::string(std::getenv("HOME")) + "/.cache";
  return base + "/kovo-build/ipadic";
}

}  // namespace vescor::testing
