// The document structure pass: gives every text paragraph of a statute its
// own position key (title area, table of contents, article / paragraph /
// item, supplementary provisions, appended tables, forms, appendices) and the
// character offset at which its body starts.
//
//   auto paragraphs = tovil_core::split_text_paragraphs(text);
//   auto parser = tovil_core::ParagraphParser::create(config.jititai_list, "JP", style);
//   if (parser) parser->assign_keys(paragraphs);
//   // 第一条　… → "h:h:L20::2:1.0.0.0-1.0-0.0.0-0-0-0-0:1"
//
// A parser belongs to one run of one document and to one thread; every
// assign_keys call starts from the initial state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "halvren/hatsurei_parser.h"
#include "halvren/order_matcher.h"
#include "halvren/poskey.h"
#include "tovil_core/config.h"
#include "tovil_core/link.h"

namespace tovil_core {

class ParagraphParser {
 public:
  // None when the jurisdiction is not in the list.
  static std::optional<ParagraphParser> create(const std::vector<Jititai>& jititai_list, std::string_view jtt_cd,
                                               uint8_t style);

  // Section codes: 1 title area, 3 contents, 5 main provisions, 6 the law's
  // own supplementary provisions, 7 an amending act's, 8 appended tables,
  // 9 forms, 10 appendices. A code is entered at most once.
  void enter_section(uint8_t code);
  uint8_t current_section() const { return sections_.empty() ? 1 : sections_.back(); }

  void assign_keys(std::vector<ParagraphContent>& paragraphs);

 private:
  ParagraphParser(std::shared_ptr<const halvren::HatsureiParser> hatsurei, uint8_t style);
  void reset();
  void key_one(std::vector<ParagraphContent>& paragraphs, size_t index);
  bool numbered_provision(TextParagraph& p, std::string_view label);
  halvren::TibboPosKey new_key() const;
  std::string derived_from_last(std::string_view syubetsu, bool drop_detail, int32_t danraku) const;

  std::shared_ptr<const halvren::HatsureiParser> hatsurei_;
  halvren::OrderLevels levels_;
  std::vector<uint8_t> sections_;
  std::string amendment_hou_cd_;
  std::string last_key_;
  std::optional<halvren::TibboPosKey> prev_article_key_;
  std::optional<halvren::TibboPosKey> prev_heading_key_;
  uint64_t bracket_lines_ = 0;
  uint64_t history_count_ = 0;
  uint64_t contents_count_ = 0;
  std::optional<size_t> pending_caption_;
  bool history_mode_ = false;
  bool contents_mode_ = false;
};

}  // namespace tovil_core
