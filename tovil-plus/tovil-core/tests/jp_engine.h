// The engine over the real Japanese dictionary and packed configuration that
// the build makes from data/japanese-law-list, opened once per test binary.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>

#include "halvren/hou_cd.h"
#include "tovil_core/engine.h"

namespace tovil_test {

inline const tovil_core::EngineState& jp_engine() {
  static const tovil_core::EngineState engine = [] {
    std::ifstream in(TOVIL_JP_CONFIG_TEXT);
    std::string text;
    std::getline(in, text);
    tovil_core::EngineState state = tovil_core::new_jurisdiction_table();
    auto err = tovil_core::open_dictionaries(state, text, {{"JP", TOVIL_JP_DICTIONARY}});
    EXPECT_FALSE(err.has_value()) << err->text();
    return state;
  }();
  return engine;
}

// The law code the dictionary gives the law of a promulgation number.
inline std::string code_of(std::string_view law_number) {
  const tovil_core::Jititai& j = jp_engine().config.jititai_list.at(0);
  auto info = tovil_core::LawDictionary::find_hatsurei(j, law_number);
  EXPECT_TRUE(info.has_value()) << law_number;
  if (!info) return {};
  return halvren::build_hou_cd(info->hou_cd_source).value_or("");
}

}  // namespace tovil_test
