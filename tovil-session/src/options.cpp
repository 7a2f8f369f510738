/*
 * Normalizes the three options a caller sends and runs the one-shot parse of a single text.
 * build_parse_options fills a session's options and puts in today's date code when the sent date
 * is missing or rejected. tovil_parse instead passes the checked date on as an optional, so an
 * absent date is left to tovil_core::parse_text. tovil_parse also turns a stopped parse into an
 * exception, so its callers see only finished results.
 */
#include "tovil_session/options.h"

#include "common/log/log.h"
#include "kovo_unicode/utf.h"
#include "halvren/era.h"
#include "tovil_core/engine.h"
#include "tovil_core/parse_text.h"
#include <stdexcept>
#include "tovil_session/parser.h"

namespace tovil_session {

std::string default_jkg_style(const std::optional<std::string>& value) {
  if (!value || kovo::unicode::is_blank(*value)) return "vertical";
  return *value;
}

std::optional<std::string> check_naiyo_gz_ymd(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  bool ok = value->size() == 7;
  // The size test comes first and every character must be a digit: "5080401" passes, while
  // "508040A" and "50804011" are dropped.
  for (char c : *value) ok = ok && c >= '0' && c <= '9';
  if (ok) return value;
  kovo::log::event(kovo::log::Level::Warn, "tovil_session", "ignoring invalid tovil naiyo_gz_ymd",
                   {{"naiyo_gz_ymd", *value, true}});
  return std::nullopt;
}

TovilParseOptions build_parse_options(const std::optional<std::string>& jkg_style,
                                      const std::optional<std::string>& hou_cd,
                                      const std::optional<std::string>& naiyo_gz_ymd) {
  TovilParseOptions o;
  o.jkg_style = default_jkg_style(jkg_style);
  o.hou_cd = hou_cd;
  if (auto date = check_naiyo_gz_ymd(naiyo_gz_ymd)) {
    o.naiyo_gz_ymd = std::move(*date);
  } else {
    // The date comes from the clock at call time, so the same request with no date builds options
    // that compare unequal on another day.
    o.naiyo_gz_ymd = std::to_string(halvren::to_wareki_date_code(halvren::SystemClock().now()));
  }
  return o;
}

std::vector<TovilParseResult> tovil_parse(const TovilParser& parser, std::string text,
                                          const std::optional<std::string>& jkg_style,
                                          const std::optional<std::string>& hou_cd,
                                          const std::optional<std::string>& naiyo_gz_ymd,
                                          const std::atomic<bool>* stop) {
  tovil_core::ParseTextOptions options;
  options.text = std::move(text);
  options.jkg_style = default_jkg_style(jkg_style);
  options.hou_cd = hou_cd;
  // Unlike build_parse_options, a dropped or missing date stays empty here instead of becoming
  // today's code.
  options.naiyo_gz_ymd = check_naiyo_gz_ymd(naiyo_gz_ymd);
  options.stop = stop;
  auto parsed = tovil_core::parse_text(parser.state(), std::move(options));
  // Only a broken internal invariant or the caller's stop flag stops a
  // parse; the task reports it.
  if (auto* stopped = std::get_if<tovil_core::ParseStopped>(&parsed)) {
    // Cancellation is told apart from a real failure, so callers can keep a session that a
    // cancelled parse did not change.
    if (stopped->cancelled) throw TovilParseCancelled();
    throw std::runtime_error(stopped->message);
  }
  // The result vector always holds exactly one element, built from the parsed paragraphs.
  std::vector<TovilParseResult> out(1);
  out[0].paragraphs = std::move(std::get<std::vector<tovil_core::ParagraphContent>>(parsed));
  return out;
}

}  // namespace tovil_session
