// Linter: one check of the proofreading engine, shown a document piece by
// piece by a LintStore, leaving its findings in its own member of the run's
// outputs (LintOutputs).
//
// Ownership: a LintStore owns its linters (std::unique_ptr<Linter>).
// Thread safety: a linter is used by one run at a time; hooks are called on
// the run's thread.
//
//   class MyLinter : public Linter {
//     std::string_view name() const override { return "my"; }
//     bool wants_check_line() const override { return true; }
//     LintStatus check_line(LintContext& ctx, const TextLine& line) override {
//       std::vector<LintItem>& items = output_list(ctx.outputs.ng_word);  ...
//       return {};
//     }
//   };
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik_lint_core/lint_error.h"
#include "dravik_lint_core/linter_outputs.h"
#include "dravik_lint_core/text_block.h"
#include "dravik_shared/token.h"

namespace dravik_lint_core {

// Asked by a run between steps; true stops the run with Cancelled.
using CancelCallback = std::function<bool()>;

struct LintContext {
  LintOutputs outputs;
  // Index of the current text block over all blocks of the run.
  std::uint64_t block_index = 0;
  // Index of the current line over all lines of the run.
  std::uint64_t line_index = 0;
  // Character offset of the current line's first character in its block.
  std::uint64_t char_offset = 0;
  Language language = Language::Ja;
  bool mixed_languages = false;
  // type_name() of the store's tokenizer: linters that cache results derived
  // from tokens key them with it.
  std::string_view tokenizer_name;
  // The run's cancel callback (may be null or empty). The store asks it
  // between lines and hooks; a linter whose work on one line grows with the
  // line (a search per match, a parse per token) asks it too, through
  // cancel_requested(), so that one long line cannot outlast its request.
  const CancelCallback* cancel = nullptr;
};

// Whether the run's caller asked it to stop; a linter that sees true returns
// LintError::cancelled().
inline bool cancel_requested(const LintContext& ctx) { return ctx.cancel != nullptr && *ctx.cancel && (*ctx.cancel)(); }

class Linter {
 public:
  virtual ~Linter() = default;

  virtual std::string_view name() const = 0;
  // Forgets everything gathered in an earlier run.
  virtual void reset() {}

  // Read once, when the linter is added to a store.
  virtual bool wants_check_document() const { return false; }
  virtual bool wants_check_document_end() const { return false; }
  virtual bool wants_check_text_block() const { return false; }
  virtual bool wants_check_text_block_end() const { return false; }
  virtual bool wants_check_line() const { return false; }
  virtual bool wants_check_line_end() const { return false; }
  virtual bool wants_check_token() const { return false; }
  virtual bool wants_check_token_end() const { return false; }

  virtual LintStatus check_document(LintContext&, const std::vector<SharedTextBlock>&) { return {}; }
  virtual LintStatus check_document_end(LintContext&) { return {}; }
  virtual LintStatus check_text_block(LintContext&, const TextBlock&) { return {}; }
  virtual LintStatus check_text_block_end(LintContext&) { return {}; }
  virtual LintStatus check_line(LintContext&, const TextLine&) { return {}; }
  virtual LintStatus check_line_end(LintContext&) { return {}; }
  virtual LintStatus check_token(LintContext&, const dravik_shared::Token&) { return {}; }
  virtual LintStatus check_token_end(LintContext&) { return {}; }
};

}  // namespace dravik_lint_core
