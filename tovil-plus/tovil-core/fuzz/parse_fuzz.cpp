// Feeds arbitrary text to the whole-text parse (structure pass, abbreviation
// pass, statute-text tokenizer and paragraph pass) over a small jurisdiction
// without a dictionary image, in every notation style, and arbitrary bytes to
// the reader of cached abbreviation definitions. Nothing may crash or hang;
// a request may only stop with one of its fixed texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "tovil_core/config.h"
#include "tovil_core/document_parse.h"
#include "tovil_core/engine.h"
#include "tovil_core/parse_text.h"

namespace {

const tovil_core::EngineState& engine() {
  static const tovil_core::EngineState state = [] {
    tovil_core::EngineState s = tovil_core::new_jurisdiction_table();
    auto c = tovil_core::read_config(
        R"({"jtt_cd":"JP","jititai_list":[{"jtt_cd":"JP","inyou_keisyou":{"setuzokugo":[)"
        R"({"setsuzokugo":"及び"},{"setsuzokugo":"又は"},{"setsuzokugo":"、"},{"setsuzokugo":"から","group":"F"}],)"
        R"("douhou":[{"linked_text":"同法","format":["同法"],"title":[]}]},)"
        R"("hou_sbt_list":[{"sbt_string":"法律","sbt_code":"10001"},{"sbt_string":"政令","sbt_code":"20001"}],)"
        R"("parser_setting":{"suffix_list":["ただし書","前段"],"curr_parsed":true},)"
        R"("exclude_word_list":["第三者","同項各号"]}]})");
    if (!c.ok()) std::abort();
    s.config = std::move(*c);
    return s;
  }();
  return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kStyles[] = {"vertical", "horizontal", "none-vertical", "none-horizontal"};
  tovil_core::ParseTextOptions o;
  o.text = std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
  o.jkg_style = kStyles[data[0] % 4];
  if ((data[0] & 4) != 0) o.hou_cd = "H415101630138";
  o.naiyo_gz_ymd = "5080401";
  auto r = tovil_core::parse_text(engine(), std::move(o));
  if (auto* stop = std::get_if<tovil_core::ParseStopped>(&r)) {
    if (stop->message.empty()) std::abort();
  }
  tovil_core::load_cached_ryaku_definitions(std::span<const uint8_t>(data, size), true);
  return 0;
}
