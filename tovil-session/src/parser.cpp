#include "tovil_session/parser.h"

#include "kovo_hash/blake3.h"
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

std::vector<tovil_core::ParagraphContent> TovilParser::parse_whole(
    const tovil_core::DocumentOptions& options, const std::vector<tovil_core::ParagraphContent>& paragraphs) const {
  return parse_selected(options, paragraphs, {{0, paragraphs.size()}});
}

std::vector<tovil_core::ParagraphContent> TovilParser::parse_selected(
    const tovil_core::DocumentOptions&, const std::vector<tovil_core::ParagraphContent>& paragraphs,
    const std::vector<std::pair<size_t, size_t>>& ranges) const {
  std::vector<tovil_core::ParagraphContent> out;
  for (auto [first, count] : ranges)
    for (size_t i = first; i < first + count && i < paragraphs.size(); ++i) out.push_back(paragraphs[i]);
  return out;
}

}  // namespace tovil_session
