// Any bytes as rule text: parsing and compiling must finish without a crash,
// and a compiled rule set must match a short token list without one.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "youjiyougo/dsl_linter.h"
#include "youjiyougo/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto built = youjiyougo::build_youjiyougo_dsl_linter(text, std::nullopt);
  if (!built.ok()) return 0;
  dravik_lint_core::TextLine line;
  line.text = "甲は乙に。";
  for (const char* s : {"甲", "は", "乙", "に", "。"}) {
    dravik_shared::Token t;
    t.surface = dravik_shared::make_shared_text(s);
    t.index = line.tokens.size();
    line.tokens.push_back(t);
  }
  dravik_lint_core::LintContext ctx;
  (void)built.value()->check_line(ctx, line);
  return 0;
}
