#include "tovil_session/options.h"

#include "common/log/log.h"
#include "kovo_unicode/utf.h"
#include "halvren/era.h"
#include "tovil_core/engine.h"
#include "tovil_core/paragraph_split.h"
#include "tovil_session/parser.h"

namespace tovil_session {

std::string default_jkg_style(const std::optional<std::string>& value) {
  if (!value || kovo::unicode::is_blank(*value)) return "vertical";
  return *value;
}

std::optional<std::string> check_naiyo_gz_ymd(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  bool ok = value->size() == 7;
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
    o.naiyo_gz_ymd = std::to_string(halvren::to_wareki_date_code(halvren::SystemClock().now()));
  }
  return o;
}

std::vector<TovilParseResult> tovil_parse(const TovilParser& parser, std::string text,
                                          const std::optional<std::string>& jkg_style,
                                          const std::optional<std::string>& hou_cd,
                                          const std::optional<std::string>& naiyo_gz_ymd) {
  tovil_core::IncrementalCache doc = tovil_core::new_incremental_cache(nullptr, default_jkg_style(jkg_style), hou_cd,
                                                                       check_naiyo_gz_ymd(naiyo_gz_ymd));
  const tovil_core::DocumentOptions options = tovil_core::document_options(doc);
  std::vector<tovil_core::ParagraphContent> paragraphs = tovil_core::split_text_paragraphs(text);
  parser.prepare(options, paragraphs, {});
  std::vector<TovilParseResult> out(1);
  out[0].paragraphs = parser.parse_whole(options, paragraphs);
  return out;
}

}  // namespace tovil_session
