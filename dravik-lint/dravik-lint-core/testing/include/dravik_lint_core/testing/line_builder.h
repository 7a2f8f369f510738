// Test support shared by the word, voice, term and reference checks: lines
// with hand-made tokens, and a run of one linter over blocks of such lines in
// the order a LintStore calls the hooks.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dravik_lint_core/lint_item.h"
#include "dravik_lint_core/linter.h"
#include "dravik_lint_core/linter_outputs.h"
#include "dravik_lint_core/text_block.h"

namespace dravik_lint_core::testing {

struct Tok {
  std::string surface;
  std::vector<std::string> features;
};

// The line is the tokens' surfaces joined; `gaps[i]` (when given) is put
// before token i and belongs to no token.
inline dravik_lint_core::TextLine make_line(const std::vector<Tok>& toks,
                                            const std::vector<std::string>& gaps = {}) {
  dravik_lint_core::TextLine line;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < toks.size(); ++i) {
    if (i < gaps.size()) {
      line.text += gaps[i];
      chars += dravik_lint_core::count_chars(gaps[i]);
    }
    dravik_shared::Token t;
    t.surface = dravik_shared::make_shared_text(toks[i].surface);
    t.features = std::make_shared<const std::vector<std::string>>(toks[i].features);
    t.index = i;
    t.char_offset = chars;
    t.byte_start = line.text.size();
    line.text += toks[i].surface;
    t.byte_end = line.text.size();
    chars += dravik_lint_core::count_chars(toks[i].surface);
    line.tokens.push_back(t);
  }
  return line;
}

// Tokens from the blank-separated words of `spaced`, which are joined without
// the blanks; every token gets `features`.
inline dravik_lint_core::TextLine words_line(const std::string& spaced,
                                             const std::vector<std::string>& features = {"名詞", "一般", "*", "*",
                                                                                         "*", "*", "*", "*", "*"}) {
  std::vector<Tok> toks;
  std::size_t i = 0;
  while (i < spaced.size()) {
    std::size_t j = spaced.find(' ', i);
    if (j == std::string::npos) j = spaced.size();
    if (j > i) toks.push_back({spaced.substr(i, j - i), features});
    i = j + 1;
  }
  return make_line(toks);
}

inline dravik_lint_core::TextLine text_line(const std::string& text) {
  dravik_lint_core::TextLine line;
  line.text = text;
  return line;
}

using Blocks = std::vector<std::vector<dravik_lint_core::TextLine>>;

// Runs the hooks the linter asks for over the blocks; the error of the first
// failing hook, or the outputs.
struct RunResult {
  std::optional<dravik_lint_core::LintError> error;
  dravik_lint_core::LintOutputs outputs;
};

inline RunResult run_linter(dravik_lint_core::Linter& linter, const Blocks& blocks,
                            const dravik_lint_core::CancelCallback* cancel = nullptr) {
  RunResult r;
  dravik_lint_core::LintContext ctx;
  ctx.cancel = cancel;
  auto fail = [&](dravik_lint_core::LintStatus s) {
    if (!s.ok()) r.error = s.error();
    return !s.ok();
  };
  linter.reset();
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    ctx.block_index = b;
    ctx.char_offset = 0;
    for (const dravik_lint_core::TextLine& line : blocks[b]) {
      if (linter.wants_check_line() && fail(linter.check_line(ctx, line))) return r;
      for (const dravik_shared::Token& t : line.tokens) {
        if (linter.wants_check_token() && fail(linter.check_token(ctx, t))) return r;
      }
      ctx.char_offset += dravik_lint_core::count_chars(line.text) + 1;
      ++ctx.line_index;
    }
    if (linter.wants_check_text_block_end() && fail(linter.check_text_block_end(ctx))) return r;
  }
  if (linter.wants_check_document_end() && fail(linter.check_document_end(ctx))) return r;
  r.outputs = std::move(ctx.outputs);
  return r;
}

// The check's member of the run's outputs, or nullptr when the check left
// nothing there.
template <class T>
const T* output_of(const RunResult& r, std::optional<T> dravik_lint_core::LintOutputs::*member) {
  const std::optional<T>& out = r.outputs.*member;
  return out ? &*out : nullptr;
}

using VariantMember = std::optional<std::vector<dravik_lint_core::VariantFinding>> dravik_lint_core::LintOutputs::*;

// key -> word -> count of variant reports, whose item order is free.
using VariantCounts = std::map<std::string, std::map<std::string, std::uint64_t>>;

inline VariantCounts counts_of(const std::vector<dravik_lint_core::VariantFinding>& reports) {
  VariantCounts c;
  for (const auto& f : reports) {
    for (const auto& e : f.items) c[f.key][e.text] = e.count;
  }
  return c;
}

inline VariantCounts variant_counts(const RunResult& r, VariantMember member) {
  const auto* out = output_of(r, member);
  return out == nullptr ? VariantCounts{} : counts_of(*out);
}

// The variant findings of one run of a linter whose output is `member`; a
// failed run or a missing output fails the calling test.
template <class L>
std::vector<dravik_lint_core::VariantFinding> run_variants(L& linter, const Blocks& blocks, VariantMember member) {
  auto r = run_linter(linter, blocks);
  EXPECT_FALSE(r.error.has_value());
  const auto* out = output_of(r, member);
  EXPECT_NE(out, nullptr);
  return out ? *out : std::vector<dravik_lint_core::VariantFinding>{};
}

}  // namespace dravik_lint_core::testing
