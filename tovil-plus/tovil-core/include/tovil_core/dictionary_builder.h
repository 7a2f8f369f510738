// Writing law dictionary files: the laws of a jurisdiction (the
// configuration's `Hourei`/`HouName` records) become a dictionary that the
// reader accepts, with or without a law-code index and a name index.
//
//   tovil_core::DictionaryBuildOptions opt;
//   opt.name_index = tovil_core::NameIndexMode::V2;
//   auto bytes = tovil_core::build_dictionary(laws, opt);   // DictResult<std::string>
//
// Pure functions; any number of threads may build at once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tovil_core/config.h"
#include "tovil_core/dictionary_v2.h"

namespace tovil_core {

enum class NameIndexMode { None, V1, V2 };

struct DictionaryBuildOptions {
  NameIndexMode name_index = NameIndexMode::V2;
  bool law_code_index = true;
  std::array<uint8_t, 16> identity{};
};

struct SectionSpec {
  uint32_t kind = 0;
  uint16_t flags = 0;
  std::string bytes;
};

// Header, directory right after it and the sections in the given order, each
// at the next multiple of 8, with their digests.
std::string assemble_dictionary(const std::vector<SectionSpec>& sections, const std::array<uint8_t, 16>& identity = {});

// Fails (InvalidDictionary) on a repeated law code, a date or count above
// 32 bits, or a name longer than the name index can hold.
DictResult<std::string> build_dictionary(const std::vector<Hourei>& laws, const DictionaryBuildOptions& options);

}  // namespace tovil_core
