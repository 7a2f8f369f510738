#include "tovil_core/parse_text.h"

#include <charconv>

#include "halvren/str_util.h"
#include "tovil_core/paragraph_parser.h"
#include "tovil_core/paragraph_split.h"

namespace tovil_core {

// Uses naiyo_gz_ymd when it is seven characters long and, after one leading '+' is dropped, parses
// wholly as a decimal number. Otherwise it falls back to today's wareki date code from the clock,
// and to 0 when that is not positive.
uint64_t request_date_code(const std::optional<std::string>& naiyo_gz_ymd, const halvren::Clock& clock) {
  if (naiyo_gz_ymd && halvren::char_count(*naiyo_gz_ymd) == 7) {
    std::string_view digits = *naiyo_gz_ymd;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc() && end == digits.data() + digits.size()) return value;
  }
  const int64_t today = halvren::today_wareki_date_code(clock);
  return today > 0 ? static_cast<uint64_t>(today) : 0;
}

// Parses request text into document paragraphs. Paragraph keys are assigned first, but only when a
// non-empty law code is given and the configured jtt_cd is found in the jititai list. Each
// paragraph then goes through prepare_ryaku_definitions in order, and a stop from that step
// returns ParseStopped at once. Otherwise the whole document state is handed to
// parse_document_paragraphs.
std::variant<std::vector<ParagraphContent>, ParseStopped> parse_text(const EngineState& engine,
                                                                     ParseTextOptions options,
                                                                     const halvren::Clock& clock) {
  const std::string text(halvren::trim_ascii_whitespace(options.text.value_or(std::string())));
  std::vector<ParagraphContent> paragraphs = split_text_paragraphs(text);
  const uint8_t style = style_code(options.jkg_style.value_or(std::string()));
  if (options.hou_cd && !options.hou_cd->empty()) {
    if (auto parser = ParagraphParser::create(engine.config.jititai_list, engine.config.jtt_cd, style)) {
      parser->assign_keys(paragraphs);
    }
  }
  const uint64_t date = request_date_code(options.naiyo_gz_ymd, clock);
  // An empty law code names no law: the text is not the law's own.
  if (options.hou_cd && options.hou_cd->empty()) options.hou_cd.reset();
  DocumentParseState state(engine);
  reset_document_parse_state(state, options.hou_cd, date, style);
  state.stop = options.stop;
  // One entry per paragraph is reserved in each per-paragraph list before the loop.
  state.paragraph_infos.reserve(paragraphs.size());
  state.ryaku_definitions.reserve(paragraphs.size());
  state.fresh_paragraphs.reserve(paragraphs.size());
  for (ParagraphContent& p : paragraphs) {
    if (auto stop = prepare_ryaku_definitions(state, std::move(p))) return *stop;
  }
  // Cleared after all paragraphs are prepared, so nothing set during preparation carries into the
  // document pass.
  state.pending_next_hss.reset();
  return parse_document_paragraphs(std::move(state));
}

}  // namespace tovil_core
