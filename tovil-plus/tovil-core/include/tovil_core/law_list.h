// The bundled Japanese law list (data/japanese-law-list/) as a
// jurisdiction's laws: every row's law number goes through the promulgation
// parser to give its law code, its title becomes the law's name.
//
//   auto list = tovil_core::read_japanese_law_list(dir);   // LawListRead
//   if (!list.error.empty()) fail(list.error);
//
// Pure; reads only the four files of the folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tovil_core/config.h"

namespace tovil_core {

struct LawListRead {
  std::vector<Hourei> laws;          // one per distinct law code, in list order
  std::vector<HouSbt> hou_sbt_list;  // the law kinds met, with the codes given to them
  size_t rows = 0;                   // rows read
  size_t without_code = 0;           // rows whose number gives no law code
  std::string error;                 // set when a file cannot be read
};

LawListRead read_japanese_law_list(const std::filesystem::path& dir);

}  // namespace tovil_core
