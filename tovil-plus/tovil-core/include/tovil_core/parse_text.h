// The law references of one plain text: its lines as paragraphs, each with
// the links to laws and provisions found in it.
//
//   tovil_core::ParseTextOptions o;
//   o.text = "民法第九十条の規定により";
//   o.jkg_style = "vertical";
//   auto r = tovil_core::parse_text(engine, std::move(o));
//   // std::get<0>(r)[0]: one text paragraph whose links name the Civil Code, article 90
//
// Reads the engine state only; all working data belongs to the call, so any
// number of threads may parse at once.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "halvren/era.h"
#include "tovil_core/document_parse.h"
#include "tovil_core/engine.h"
#include "tovil_core/link.h"

namespace tovil_core {

struct ParseTextOptions {
  std::optional<std::string> text;
  std::optional<std::string> jkg_style;
  // The law code of the document itself, when the text is that law's text:
  // then every paragraph gets its statute position first.
  std::optional<std::string> hou_cd;
  // Seven-digit era date code choosing the law versions; today's otherwise.
  std::optional<std::string> naiyo_gz_ymd;
  // Once set, the parse gives up; it must outlive the call.
  const std::atomic<bool>* stop = nullptr;
};

// The paragraphs with their links, or why the request stopped (a broken
// internal invariant or the stop flag, never bad input).
std::variant<std::vector<ParagraphContent>, ParseStopped> parse_text(const EngineState& engine,
                                                                     ParseTextOptions options,
                                                                     const halvren::Clock& clock = halvren::SystemClock());

// The date code of a request: the seven-digit text when it is one, else today's.
uint64_t request_date_code(const std::optional<std::string>& naiyo_gz_ymd, const halvren::Clock& clock);

}  // namespace tovil_core
