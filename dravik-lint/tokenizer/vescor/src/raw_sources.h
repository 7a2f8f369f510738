// Builds an AnalyzerDictionary from the four MeCab-format source files.
#pragma once

#include <string>

#include "dictionary_model.h"

namespace vescor {

Err load_raw_sources(const std::string& lexicon_path, const std::string& matrix_path,
                     const std::string& char_def_path, const std::string& unk_def_path,
                     AnalyzerDictionary& out);

// The same, from texts already in memory (used by tests and by the file entry).
Err parse_raw_sources(std::string lexicon, std::string matrix, std::string_view char_def,
                      std::string_view unk_def, AnalyzerDictionary& out);

// Builds an AnalyzerDictionary from the engine's tab-separated dictionary text.
Err parse_text_dictionary(std::string text, AnalyzerDictionary& out);

}  // namespace vescor
