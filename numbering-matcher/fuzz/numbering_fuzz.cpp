// Any bytes as a paragraph: the detectors must return without fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kovo_regex/regex.h"
#include "numbering_matcher/find.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!kovo::regex::is_valid_utf8(text)) return 0;  // request texts are JSON strings, always valid UTF-8
  namespace nm = numbering_matcher;
  nm::Numbering context;
  context.jou = nm::NumberingBranch{nm::NumberingElement{"第5条", 5}, std::nullopt, true};
  context.kou = nm::NumberingBranch{nm::NumberingElement{"2", 2}, std::nullopt, false};
  for (nm::NumberingLocale locale : {nm::NumberingLocale::ja, nm::NumberingLocale::en}) {
    (void)nm::find_references(text, locale, context, nm::ResolutionPolicy::strict, nullptr);
    (void)nm::classify_references(text, locale, context, nullptr);
    (void)nm::parse_paragraph_numbering(text, locale);
  }
  return 0;
}
