#include "tovil_session/parser.h"

#include "kovo_hash/blake3.h"
#include <stdexcept>

#include "tovil_core/document_parse.h"
#include "tovil_core/paragraph_parser.h"

namespace tovil_session {
namespace {

// Abbreviation definitions are written with quotes or as "…とは" / "…という"
// sentences; a paragraph without these marks defines nothing for others.
bool may_define(std::string_view text) {
  return text.find("「") != std::string_view::npos || text.find("という") != std::string_view::npos ||
         text.find("とは") != std::string_view::npos;
}

void append_context(const tovil_core::ParagraphContent& p, kovo::hash::Blake3Hasher& h, bool& any) {
  if (const auto* t = std::get_if<tovil_core::TextParagraph>(&p)) {
    if (may_define(t->text)) {
      h.update(t->text);
      any = true;
    }
    return;
  }
  for (const tovil_core::Tr& tr : std::get<tovil_core::CellGroup>(p).tr_list)
    for (const tovil_core::Cell& c : tr.cell_list)
      if (may_define(c.text)) {
        h.update(c.text);
        h.update(std::string_view("\0", 1));
        any = true;
      }
}

}  // namespace

std::vector<std::array<uint8_t, 32>> TovilParser::prepare(const tovil_core::DocumentOptions& options,
                                                          std::vector<tovil_core::ParagraphContent>& paragraphs,
                                                          const std::vector<bool>& fresh) const {
  // A document that names its own law is a statute: its paragraphs get the
  // position keys of their provisions.
  if (options.hou_cd && !options.hou_cd->empty()) {
    auto structure =
        tovil_core::ParagraphParser::create(state_.config.jititai_list, state_.config.jtt_cd, options.style_code);
    if (structure) structure->assign_keys(paragraphs);
  }
  std::vector<std::array<uint8_t, 32>> out(paragraphs.size());
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if (!fresh.empty() && !fresh[i]) continue;
    kovo::hash::Blake3Hasher h;
    bool any = false;
    append_context(paragraphs[i], h, any);
    if (any) out[i] = h.finish();
  }
  return out;
}

namespace {

// A broken internal invariant of the paragraph passes stops the request; the
// sync that ran it drops its session.
[[noreturn]] void stop(const tovil_core::ParseStopped& stopped) { throw std::runtime_error(stopped.message); }

void blank(tovil_core::ParagraphContent& p) {
  if (auto* t = std::get_if<tovil_core::TextParagraph>(&p)) {
    t->text.clear();
    t->link_info_list.clear();
    return;
  }
  for (tovil_core::Tr& tr : std::get<tovil_core::CellGroup>(p).tr_list)
    for (tovil_core::Cell& c : tr.cell_list) {
      c.text.clear();
      c.link_info_list.clear();
    }
}

bool defines_anything(const tovil_core::ParagraphContent& p) {
  if (const auto* t = std::get_if<tovil_core::TextParagraph>(&p)) return may_define(t->text);
  for (const tovil_core::Tr& tr : std::get<tovil_core::CellGroup>(p).tr_list)
    for (const tovil_core::Cell& c : tr.cell_list)
      if (may_define(c.text)) return true;
  return false;
}

// The abbreviation pass over every paragraph, as the whole-document parse
// starts.
tovil_core::DocumentParseState prepared_state(const tovil_core::EngineState& engine,
                                              const tovil_core::DocumentOptions& options,
                                              const std::vector<tovil_core::ParagraphContent>& paragraphs,
                                              const std::vector<bool>* selected = nullptr) {
  tovil_core::DocumentParseState state(engine);
  std::optional<std::string> hou_cd = options.hou_cd;
  if (hou_cd && hou_cd->empty()) hou_cd.reset();
  const uint64_t date = options.date_code > 0 ? static_cast<uint64_t>(options.date_code) : 0;
  tovil_core::reset_document_parse_state(state, hou_cd, date, options.style_code);
  state.paragraph_infos.reserve(paragraphs.size());
  state.ryaku_definitions.reserve(paragraphs.size());
  state.fresh_paragraphs.reserve(paragraphs.size());
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    // A paragraph outside the selection matters to the others only through
    // its definitions; one that can define nothing skips the law-name parser.
    if (selected != nullptr && !(*selected)[i] && !defines_anything(paragraphs[i])) {
      tovil_core::ParagraphContent shell = paragraphs[i];
      blank(shell);
      if (auto stopped = tovil_core::prepare_ryaku_definitions(state, std::move(shell))) stop(*stopped);
      continue;
    }
    if (auto stopped = tovil_core::prepare_ryaku_definitions(state, paragraphs[i])) stop(*stopped);
  }
  state.pending_next_hss.reset();
  return state;
}

std::vector<tovil_core::ParagraphContent> parse_prepared(tovil_core::DocumentParseState state) {
  auto parsed = tovil_core::parse_document_paragraphs(std::move(state));
  if (auto* stopped = std::get_if<tovil_core::ParseStopped>(&parsed)) stop(*stopped);
  return std::move(std::get<std::vector<tovil_core::ParagraphContent>>(parsed));
}

}  // namespace

std::vector<tovil_core::ParagraphContent> TovilParser::parse_whole(
    const tovil_core::DocumentOptions& options, const std::vector<tovil_core::ParagraphContent>& paragraphs) const {
  return parse_prepared(prepared_state(state_, options, paragraphs));
}

std::vector<tovil_core::ParagraphContent> TovilParser::parse_selected(
    const tovil_core::DocumentOptions& options, const std::vector<tovil_core::ParagraphContent>& paragraphs,
    const std::vector<std::pair<size_t, size_t>>& ranges) const {
  // Paragraphs outside the selection keep their keys, numbers and
  // definitions as context but lose their text, so the pass finds nothing in
  // them and no table link is carried into a selected chunk.
  std::vector<bool> selected(paragraphs.size(), false);
  for (auto [first, count] : ranges)
    for (size_t i = first; i < first + count && i < selected.size(); ++i) selected[i] = true;
  tovil_core::DocumentParseState state = prepared_state(state_, options, paragraphs, &selected);
  for (size_t i = 0; i < selected.size(); ++i)
    if (!selected[i]) blank(state.paragraph_infos[i].paragraph);
  std::vector<tovil_core::ParagraphContent> all = parse_prepared(std::move(state));
  std::vector<tovil_core::ParagraphContent> out;
  for (size_t i = 0; i < all.size() && i < selected.size(); ++i)
    if (selected[i]) out.push_back(std::move(all[i]));
  return out;
}

}  // namespace tovil_session
