// The law-link parser of the sessions: the engine state (configuration and
// one dictionary per jurisdiction) with the paragraph parse that the
// incremental document parse and the single-text parse run.
//
// Built once at start-up, then only read, by any number of threads at once.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tovil_core/document_parse.h"
#include "tovil_core/engine.h"
#include "tovil_core/incremental.h"

namespace tovil_session {

// The caller's stop flag was set: the parse gave up and nothing of it was
// kept. Its text is tovil_core::kParseCancelled.
class TovilParseCancelled : public std::runtime_error {
 public:
  TovilParseCancelled() : std::runtime_error(std::string(tovil_core::kParseCancelled)) {}
};

class TovilParser final : public tovil_core::DocumentParser {
 public:
  explicit TovilParser(tovil_core::EngineState state) : state_(std::move(state)) {}

  const tovil_core::EngineState& state() const { return state_; }

  tovil_core::Preparation prepare(const tovil_core::DocumentOptions& options,
                                  std::vector<tovil_core::ParagraphContent> paragraphs,
                                  const std::vector<tovil_core::ParagraphReuse>& reuse, bool shape) const override;
  std::vector<tovil_core::ParagraphContent> parse_whole(
      std::unique_ptr<tovil_core::PreparedDocument> document) const override;
  std::vector<tovil_core::ParagraphContent> parse_selected(
      const tovil_core::PreparedDocument& document,
      const std::vector<std::pair<size_t, size_t>>& ranges) const override;

 private:
  tovil_core::EngineState state_;
};

}  // namespace tovil_session
