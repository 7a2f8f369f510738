// LintStore: the linters of one language with their tokenizer, and the run
// that walks texts in nesting order (document, block, line, token) calling
// only the linters registered for each hook.
//
// Ownership: owns its linters and its tokenizer.
// Thread safety: run() needs exclusive use of the store; stores of different
// facades may run on different threads (they meet only in the process-wide
// caches, which carry their own locks).
//
//   LintStore store(std::move(tokenizer), Language::Ja, false);
//   store.add_linter(std::make_unique<MyLinter>());
//   LintResult<LintRunOutput> r = store.run(texts, bits, false, [] { return false; });
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dravik_lint_core/linter.h"
#include "dravik_shared/tokenizer.h"

namespace dravik_lint_core {

struct DocumentToken {
  std::string surface;
  std::vector<std::string> features;
  friend bool operator==(const DocumentToken&, const DocumentToken&) = default;
};

// Blocks -> lines -> tokens.
using LintDocument = std::vector<std::vector<std::vector<DocumentToken>>>;

struct LintRunOutput {
  std::optional<LintDocument> document;
  LintOutputs outputs;
};

enum class Hook : std::uint8_t {
  Document,
  DocumentEnd,
  TextBlock,
  TextBlockEnd,
  Line,
  LineEnd,
  Token,
  TokenEnd
};
inline constexpr std::size_t kHookCount = 8;

class LintStore {
 public:
  LintStore(std::unique_ptr<dravik_shared::Tokenizer> tokenizer, Language language,
            bool output_document);
  LintStore(LintStore&&) noexcept = default;
  LintStore& operator=(LintStore&&) noexcept = default;
  LintStore(const LintStore&) = delete;
  LintStore& operator=(const LintStore&) = delete;

  // Adds the linter, or replaces the one with the same name in place (its
  // index moves to the end of every hook list the new linter wants).
  void add_linter(std::unique_ptr<Linter> linter);

  // Resets the linters, segments the texts and calls the hooks. With `mixed`
  // true, blocks classified for another language only are skipped and the
  // document hook is not called. Stops at the first hook error, or with
  // Cancelled when `cancel_requested` answers true (asked after segmentation,
  // before each block and before each line).
  LintResult<LintRunOutput> run(std::span<const std::string> texts,
                                std::span<const LanguageBits> text_languages, bool mixed,
                                const CancelCallback& cancel_requested);

  Language language() const { return language_; }
  bool output_document() const { return output_document_; }
  const std::vector<std::unique_ptr<Linter>>& linters() const { return linters_; }
  // Linter indices registered for a hook, in call order.
  const std::vector<std::size_t>& hook_list(Hook hook) const {
    return hooks_[static_cast<std::size_t>(hook)];
  }
  dravik_shared::Tokenizer& tokenizer() { return *tokenizer_; }

 private:
  void register_index(std::size_t i);

  std::vector<std::unique_ptr<Linter>> linters_;
  std::vector<std::size_t> hooks_[kHookCount];
  std::unique_ptr<dravik_shared::Tokenizer> tokenizer_;
  Language language_;
  bool output_document_;
};

}  // namespace dravik_lint_core
