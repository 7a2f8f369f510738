/*
 * Adapts tovil_core's document preparation and paragraph passes to the DocumentParser interface.
 * prepare wraps the core PreparedParagraphs in a private Prepared object, and parse_whole or
 * parse_selected later unwrap it. For that reason, only documents this parser prepared may be
 * passed back to it. Every ParseStopped result from the core goes through stop() and becomes an
 * exception instead of a return value.
 */
#include "tovil_session/parser.h"

#include <stdexcept>

#include "tovil_core/document_parse.h"
#include "tovil_core/document_prepare.h"
#include "tovil_core/paragraph_parser.h"

namespace tovil_session {
namespace {

// A broken internal invariant of the paragraph passes stops the request; the
// sync that ran it drops its session. A cancelled parse broke nothing.
[[noreturn]] void stop(const tovil_core::ParseStopped& stopped) {
  // Cancellation gets its own exception type, so the session code can rethrow it without dropping
  // the session.
  if (stopped.cancelled) throw TovilParseCancelled();
  throw std::runtime_error(stopped.message);
}

// Carries the whole core preparation between prepare and the later parse; the paragraph count is
// read from its state's paragraph infos.
struct Prepared final : tovil_core::PreparedDocument {
  explicit Prepared(tovil_core::PreparedParagraphs p) : prepared(std::move(p)) {}
  size_t paragraph_count() const override { return prepared.state.paragraph_infos.size(); }
  tovil_core::PreparedParagraphs prepared;
};

const Prepared& of(const tovil_core::PreparedDocument& document) {
  const auto* p = dynamic_cast<const Prepared*>(&document);
  // A PreparedDocument from another DocumentParser has no PreparedParagraphs inside it, so it is
  // refused here instead of being misread.
  if (p == nullptr) throw std::logic_error("the document was prepared by another parser");
  return *p;
}

}  // namespace

tovil_core::Preparation TovilParser::prepare(const tovil_core::DocumentOptions& options,
                                             std::vector<tovil_core::ParagraphContent> paragraphs,
                                             const std::vector<tovil_core::ParagraphReuse>& reuse,
                                             bool shape) const {
  // A document that names its own law is a statute: its paragraphs get the
  // position keys of their provisions.
  if (options.hou_cd && !options.hou_cd->empty()) {
    // If create gives no parser, the paragraphs go on without position keys; when it does give
    // one, the keys are set before prepare_document, so the preparation sees them.
    auto structure =
        tovil_core::ParagraphParser::create(state_.config.jititai_list, state_.config.jtt_cd, options.style_code);
    if (structure) structure->assign_keys(paragraphs);
  }
  auto prepared = tovil_core::prepare_document(state_, options, std::move(paragraphs), reuse, shape);
  if (auto* stopped = std::get_if<tovil_core::ParseStopped>(&prepared)) stop(*stopped);
  auto& p = std::get<tovil_core::PreparedParagraphs>(prepared);
  tovil_core::Preparation out;
  // entries and context_unchanged are taken out of p before p is moved into Prepared; reading them
  // after the move would read moved-from members.
  out.entries = std::move(p.entries);
  out.context_unchanged = p.state.context_unchanged;
  out.document = std::make_unique<Prepared>(std::move(p));
  return out;
}

std::vector<tovil_core::ParagraphContent> TovilParser::parse_whole(
    std::unique_ptr<tovil_core::PreparedDocument> document) const {
  if (document == nullptr) throw std::logic_error("no prepared document to parse");
  // The call is made only for its type check, which the static_cast on the next line relies on.
  of(*document);
  auto& p = static_cast<Prepared&>(*document).prepared;
  // The links of reused paragraphs are put back into the state before the parse, which then
  // consumes the state by move; the document is owned here and is destroyed on return.
  if (auto stopped = tovil_core::restore_prepared_links(p.state, p.reused)) stop(*stopped);
  auto parsed = tovil_core::parse_document_paragraphs(std::move(p.state));
  if (auto* stopped = std::get_if<tovil_core::ParseStopped>(&parsed)) stop(*stopped);
  return std::move(std::get<std::vector<tovil_core::ParagraphContent>>(parsed));
}

std::vector<tovil_core::ParagraphContent> TovilParser::parse_selected(
    const tovil_core::PreparedDocument& document, const std::vector<std::pair<size_t, size_t>>& ranges) const {
  // The prepared state is only read through a const reference, so the same document can be parsed
  // again for other ranges.
  auto parsed = tovil_core::parse_selected_paragraphs(of(document).prepared.state, ranges);
  if (auto* stopped = std::get_if<tovil_core::ParseStopped>(&parsed)) stop(*stopped);
  return std::move(std::get<std::vector<tovil_core::ParagraphContent>>(parsed));
}

}  // namespace tovil_session
