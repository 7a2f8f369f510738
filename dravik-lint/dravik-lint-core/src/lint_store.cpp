/*
 * Runs registered linters over tokenized text blocks, walking document, blocks, lines and tokens
 * and calling each hook only on the linters that asked for it. add_linter records each linter's
 * index in per-hook lists. run resets every linter, parses blocks through the shared block cache,
 * then dispatches hooks in nesting order while one LintContext carries block, line and character
 * positions. The cancel callback is polled between linters, blocks, lines and every 256 tokens,
 * and a cancel seen at any point, even after the last hook, turns the run into a Cancelled error.
 */
#include "dravik_lint_core/lint_store.h"

#include <algorithm>

#include "common/log/span.h"
#include "dravik_lint_core/lint_item.h"
#include "dravik_lint_core/segmentation.h"

namespace dravik_lint_core {

LintStore::LintStore(std::unique_ptr<dravik_shared::Tokenizer> tokenizer, Language language,
                     bool output_document)
    : tokenizer_(std::move(tokenizer)), language_(language), output_document_(output_document) {}

// A linter whose name is already registered replaces the old one in place. Its index is removed
// from all hook lists and registered again, so it keeps its slot in linters_ but moves to the end
// of each hook list it wants.
void LintStore::add_linter(std::unique_ptr<Linter> linter) {
  const std::string_view name = linter->name();
  for (std::size_t m = 0; m < linters_.size(); ++m) {
    if (linters_[m]->name() != name) continue;
    for (auto& list : hooks_) list.erase(std::remove(list.begin(), list.end(), m), list.end());
    linters_[m] = std::move(linter);
    register_index(m);
    return;
  }
  linters_.push_back(std::move(linter));
  register_index(linters_.size() - 1);
}

void LintStore::register_index(std::size_t i) {
  const Linter& l = *linters_[i];
  // The position of each flag picks the hook list it joins, so this order has to match how hook
  // lists are indexed by hook.
  const bool wants[kHookCount] = {
      l.wants_check_document(),   l.wants_check_document_end(), l.wants_check_text_block(),
      l.wants_check_text_block_end(), l.wants_check_line(),     l.wants_check_line_end(),
      l.wants_check_token(),      l.wants_check_token_end(),
  };
  for (std::size_t h = 0; h < kHookCount; ++h) {
    if (wants[h]) hooks_[h].push_back(i);
  }
}

namespace {

constexpr std::string_view kSpanTarget = "dravik_lint_core::store";

constexpr std::string_view hook_name(Hook h) {
  switch (h) {
    case Hook::Document: return "check_document";
    case Hook::DocumentEnd: return "check_document_end";
    case Hook::TextBlock: return "check_text_block";
    case Hook::TextBlockEnd: return "check_text_block_end";
    case Hook::Line: return "check_line";
    case Hook::LineEnd: return "check_line_end";
    case Hook::Token: return "check_token";
    case Hook::TokenEnd: return "check_token_end";
  }
  return "check";
}

// Calls the hook on every linter of its list, in list order, inside a span
// named after the hook. Whether spans are wanted is decided once per run, so
// a dispatch with spans off costs one flag test.
template <class Call>
LintStatus dispatch(Hook hook, bool spans, const std::vector<std::size_t>& list,
                    std::vector<std::unique_ptr<Linter>>& linters, const CancelCallback& cancelled, Call&& call) {
  // The span stays default-constructed when spans are off.
  kovo::log::Span span;
  if (spans) span = kovo::log::Span::open(kovo::log::Level::Info, kSpanTarget, hook_name(hook), {});
  LintStatus result;
  {
    kovo::log::SpanScope scope(span);
    for (std::size_t i : list) {
      // Cancellation is checked before each linter, so a cancel stops the dispatch before the next
      // linter is called.
      if (cancelled && cancelled()) {
        result = LintError::cancelled();
        break;
      }
      LintStatus s = call(*linters[i]);
      // The first failing linter ends the dispatch, and linters after it in the list are not
      // called for this hook.
      if (!s.ok()) {
        result = std::move(s);
        break;
      }
    }
  }
  span.end();
  return result;
}

// Copies each token's surface, and its features when present, into plain nested vectors of blocks,
// lines and tokens that do not share the cached blocks.
LintDocument build_document(const std::vector<SharedTextBlock>& blocks) {
  LintDocument doc;
  doc.reserve(blocks.size());
  for (const SharedTextBlock& block : blocks) {
    auto& lines = doc.emplace_back();
    lines.reserve(block->lines.size());
    for (const TextLine& line : block->lines) {
      auto& tokens = lines.emplace_back();
      tokens.reserve(line.tokens.size());
      for (const dravik_shared::Token& t : line.tokens) {
        DocumentToken dt;
        dt.surface = std::string(t.surface_text());
        if (t.features) dt.features = *t.features;
        tokens.push_back(std::move(dt));
      }
    }
  }
  return doc;
}

}  // namespace

LintResult<LintRunOutput> LintStore::run(std::span<const std::string> texts,
                                         std::span<const LanguageBits> text_languages, bool mixed,
                                         const CancelCallback& cancel_requested) {
  // Every linter is reset, including ones with no hooks, so state from a previous run never
  // carries over.
  for (auto& l : linters_) l->reset();

  LintContext ctx;
  ctx.language = language_;
  ctx.mixed_languages = mixed;
  ctx.tokenizer_name = tokenizer_->type_name();
  ctx.cancel = &cancel_requested;

  auto cancelled = [&] { return cancel_requested && cancel_requested(); };
  auto parsed = parse_blocks(texts, text_languages, *tokenizer_, language_, mixed);
  // A word split stopped by the cancel flag part-way through a line fails;
  // the request was cancelled, not its text.
  if (!parsed.ok()) return cancelled() ? LintError::cancelled() : std::move(parsed).error();
  std::vector<SharedTextBlock> blocks = std::move(parsed).value();
  if (cancelled()) return LintError::cancelled();

  auto hook = [&](Hook h) -> const std::vector<std::size_t>& { return hook_list(h); };
  // Checked once per run and passed to every dispatch.
  const bool spans = kovo::log::enabled(kovo::log::Level::Info, kSpanTarget);

// Skips the dispatch when no linter wants the hook, and returns the first error straight out of
// run.
#define KOVO_DISPATCH(h, call)                                                                \
  if (!hook(h).empty()) {                                                                     \
    LintStatus s = dispatch(h, spans, hook(h), linters_, cancel_requested, [&](Linter& l) { return l.call; });  \
    if (!s.ok()) return std::move(s).error();                                                 \
  }
  // Tokens between two questions: a long line's token hooks are polled
  // without asking once per token.
  constexpr std::size_t kTokensPerCancelPoll = 256;

  // The document hook is not called in mixed mode, where some blocks may be skipped; the document
  // end hook below still is.
  if (!mixed) KOVO_DISPATCH(Hook::Document, check_document(ctx, blocks));

  const std::uint8_t own_bit = language_bit(language_);
  for (const SharedTextBlock& block_ptr : blocks) {
    if (cancelled()) return LintError::cancelled();
    const TextBlock& block = *block_ptr;
    // A block is skipped only in mixed mode when its language bits are known (non-zero) and lack
    // this store's bit. Its lines still advance line_index, so line indices stay aligned with the
    // input.
    const bool skipped = mixed && block.language != 0 && (block.language & own_bit) == 0;
    if (skipped) {
      ctx.line_index += block.lines.size();
      ++ctx.block_index;
      continue;
    }
    // char_offset counts characters from the start of the current block.
    ctx.char_offset = 0;
    KOVO_DISPATCH(Hook::TextBlock, check_text_block(ctx, block));
    for (std::size_t j = 0; j < block.lines.size(); ++j) {
      if (cancelled()) return LintError::cancelled();
      const TextLine& line = block.lines[j];
      KOVO_DISPATCH(Hook::Line, check_line(ctx, line));
      // The token loop runs only when a token hook has linters. Inside it, cancel is polled at
      // tokens 255, 511 and so on.
      if (!hook(Hook::Token).empty() || !hook(Hook::TokenEnd).empty()) {
        for (std::size_t t = 0; t < line.tokens.size(); ++t) {
          if (t % kTokensPerCancelPoll == kTokensPerCancelPoll - 1 && cancelled()) return LintError::cancelled();
          const dravik_shared::Token& token = line.tokens[t];
          KOVO_DISPATCH(Hook::Token, check_token(ctx, token));
          KOVO_DISPATCH(Hook::TokenEnd, check_token_end(ctx));
        }
      }
      if (cancelled()) return LintError::cancelled();
      KOVO_DISPATCH(Hook::LineEnd, check_line_end(ctx));
      ++ctx.line_index;
      const std::uint64_t chars =
          j < block.line_char_counts.size() ? block.line_char_counts[j] : count_chars(line.text);
      // The +1 stands for the newline removed by line splitting; for example, lines of 4 and 6
      // characters start at offsets 0 and 5.
      ctx.char_offset += chars + 1;
    }
    KOVO_DISPATCH(Hook::TextBlockEnd, check_text_block_end(ctx));
    ++ctx.block_index;
  }
  KOVO_DISPATCH(Hook::DocumentEnd, check_document_end(ctx));
#undef KOVO_DISPATCH
  // A search stopped by the flag inside the last hook looks like "no more
  // matches": its partial outputs must not pass as a finished run.
  if (cancelled()) return LintError::cancelled();

  LintRunOutput out;
  if (output_document_) out.document = build_document(blocks);
  out.outputs = std::move(ctx.outputs);
  return out;
}

}  // namespace dravik_lint_core
