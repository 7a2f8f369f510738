#pragma once
// ResultWriter: the JSON writer of lint results, for lint_results_to_json and
// for the results that a lint route builds itself (notation matches, prh
// findings). Texts pass through one UTF-8 check, so that a result holding a
// broken text is reported as a failure instead of being sent as JSON that no
// client can read.
//
//   std::string out;
//   ResultWriter w(out);
//   w.json().begin_object();
//   w.json().key("word");
//   w.text(item.word);
//   w.json().key("span");
//   w.span(item.span);
//   w.json().end_object();
//   if (!w.ok()) return LintTaskError::failed(std::string(dravik_lint::kResultsNotUtf8));
//
// Thread safety: one writer per result; no shared state.
#include <string>
#include <string_view>

#include "common/json/writer.h"
#include "dravik_lint_core/lint_item.h"
#include "kovo_unicode/utf.h"

namespace dravik_lint {

class ResultWriter {
 public:
  explicit ResultWriter(std::string& out) : w_(out) {}

  kovo::json::Writer& json() { return w_; }
  // False once a text was not valid UTF-8.
  bool ok() const { return valid_; }

  void text(std::string_view s) {
    if (!kovo::unicode::is_valid_utf8(s)) valid_ = false;
    w_.string(s);
  }
  // {"block", "end", "start"}: keys in byte order.
  void span(const dravik_lint_core::LintSpan& s) {
    w_.begin_object();
    w_.key("block");
    w_.unsigned_integer(s.block);
    w_.key("end");
    w_.unsigned_integer(s.end);
    w_.key("start");
    w_.unsigned_integer(s.start);
    w_.end_object();
  }

 private:
  kovo::json::Writer w_;
  bool valid_ = true;
};

}  // namespace dravik_lint
