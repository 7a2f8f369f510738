// The three parse options a caller may send (style, law code, date) with
// their defaults, and the one-shot parse of a single text.
//
//   auto options = tovil_session::build_parse_options(std::nullopt, std::nullopt, "5080401");
//   options.jkg_style == "vertical";
//
// Stateless; any thread.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "tovil_core/link.h"

namespace tovil_session {

class TovilParser;

struct TovilParseOptions {
  std::string jkg_style;
  std::optional<std::string> hou_cd;
  std::string naiyo_gz_ymd;
  bool operator==(const TovilParseOptions&) const = default;
};

// Absent or only white space (U+3000 included) gives "vertical"; any other
// text is kept exactly, blanks around it included.
std::string default_jkg_style(const std::optional<std::string>& value);
// Exactly seven ASCII digits pass unchanged; anything else is dropped with a
// warning.
std::optional<std::string> check_naiyo_gz_ymd(const std::optional<std::string>& value);
// The options of a session: a dropped or missing date becomes today's era
// date code in the machine's local time.
TovilParseOptions build_parse_options(const std::optional<std::string>& jkg_style,
                                      const std::optional<std::string>& hou_cd,
                                      const std::optional<std::string>& naiyo_gz_ymd);

struct TovilParseResult {
  std::vector<tovil_core::ParagraphContent> paragraphs;
};

// Always exactly one element: the paragraphs of `text` with their links.
// Throws TovilParseCancelled once `stop` is set.
std::vector<TovilParseResult> tovil_parse(const TovilParser& parser, std::string text,
                                          const std::optional<std::string>& jkg_style,
                                          const std::optional<std::string>& hou_cd,
                                          const std::optional<std::string>& naiyo_gz_ymd,
                                          const std::atomic<bool>* stop = nullptr);

}  // namespace tovil_session
