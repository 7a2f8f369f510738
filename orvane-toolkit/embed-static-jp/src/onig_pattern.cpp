/*
 * Compiles UTF-8 Oniguruma patterns and lists their non-empty matches in a subject. The library is
 * set up once per process before the first compile, and each OnigPattern owns its compiled regex
 * and frees it when destroyed.
 */
#include "onig_pattern.h"

#include <oniguruma.h>

#include <mutex>

namespace orvane {

Result<std::shared_ptr<OnigPattern>> OnigPattern::compile(const std::string& pattern) {
  static std::once_flag init;
  // call_once makes the library setup happen once, even when several threads compile patterns at
  // the same moment.
  std::call_once(init, [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
  });
  auto p = std::make_shared<OnigPattern>();
  OnigErrorInfo info;
  regex_t* re = nullptr;
  const auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
  int rc = onig_new(&re, begin, begin + pattern.size(), ONIG_OPTION_NONE, ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &info);
  if (rc != ONIG_NORMAL) {
    OnigUChar text[ONIG_MAX_ERROR_MESSAGE_LEN];
    onig_error_code_to_str(text, rc, &info);
    // Oniguruma fills the message from rc and info; p is dropped with a null re_, so its
    // destructor has nothing to free.
    return CoreError::embed(std::string("tokenizer: regex: ") + reinterpret_cast<char*>(text));
  }
  p->re_ = re;
  return p;
}

OnigPattern::~OnigPattern() {
  if (re_) onig_free(static_cast<regex_t*>(re_));
}

std::vector<std::pair<std::size_t, std::size_t>> OnigPattern::matches(std::string_view s) const {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  OnigRegion* region = onig_region_new();
  const auto* str = reinterpret_cast<const OnigUChar*>(s.data());
  const auto* end = str + s.size();
  std::size_t start = 0;
  // Each round moves past the previous match (or one character after an
  // empty one), so the loop ends within the subject's length.
  while (start <= s.size()) {
    int r = onig_search(static_cast<regex_t*>(re_), str, end, str + start, end, region, ONIG_OPTION_NONE);
    if (r < 0) break;
    auto b = static_cast<std::size_t>(region->beg[0]), e = static_cast<std::size_t>(region->end[0]);
    if (e > b) out.emplace_back(b, e);
    // After an empty match at e the search resumes one byte on, then skips UTF-8 continuation
    // bytes so that it starts on a character boundary.
    start = e > b ? e : e + 1;
    while (start < s.size() && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) ++start;
  }
  onig_region_free(region, 1);
  return out;
}

}  // namespace orvane
