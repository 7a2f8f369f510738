// A tiny reader of the e-Gov statute XML for the tests: the main provision's
// articles turned into paragraphs (one per 項 and one per 号), each with the
// numbering of the provision that holds it.
#pragma once

#include <expat.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "numbering_matcher/converter.h"
#include "numbering_matcher/records.h"

namespace numbering_matcher::testing {

// `numbering` always has a `jou` and a `kou`; items also have a `gou`. `text` is the article title
// or label, a separator, then the sentence text.
struct StatuteParagraph {
  std::string text;
  Numbering numbering;
  bool article_head = false;  // first paragraph of its article
};

// Expat calls the static handlers with `this` as user data. They track the current article,
// paragraph and item in members, and the `flush_*` methods append finished paragraphs to `out_`.
class StatuteReader {
 public:
  // The whole file is read in binary. Parsing starts on a fresh reader, so no state is carried
  // over from another file.
  static std::vector<StatuteParagraph> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    StatuteReader reader;
    return reader.parse(buffer.str());
  }

 private:
  // The document is fed in one call, marked final. `XML_Parse`'s return value is not looked at, so
  // the result holds whatever paragraphs were flushed before parsing stopped.
  std::vector<StatuteParagraph> parse(const std::string& xml) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &StatuteReader::on_start, &StatuteReader::on_end);
    XML_SetCharacterDataHandler(parser, &StatuteReader::on_text);
    XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
    XML_ParserFree(parser);
    return std::move(out_);
  }

  // Expat gives attributes as a null-terminated array of alternating names and values. This
  // returns null when the name is absent.
  static const char* attr(const XML_Char** attrs, const char* name) {
    for (int i = 0; attrs[i]; i += 2) {
      if (std::strcmp(attrs[i], name) == 0) return attrs[i + 1];
    }
    return nullptr;
  }

  // "3_2" gives article 3 with branch 2.
  static std::pair<int32_t, std::optional<int32_t>> split_num(const char* num) {
    // A missing attribute counts as "0", and `atoi` gives 0 for text that is not numeric. Without
    // an underscore there is no branch.
    std::string s = num ? num : "0";
    std::size_t u = s.find('_');
    int32_t main = std::atoi(s.substr(0, u).c_str());
    if (u == std::string::npos) return {main, std::nullopt};
    return {main, std::atoi(s.substr(u + 1).c_str())};
  }

  static void on_start(void* self_ptr, const XML_Char* name, const XML_Char** attrs) {
    auto* self = static_cast<StatuteReader*>(self_ptr);
    std::string n = name;
    // Nothing outside MainProvision is read.
    if (n == "MainProvision") self->in_main_ = true;
    if (!self->in_main_) return;
    if (n == "Article") {
      auto [main, branch] = split_num(attr(attrs, "Num"));
      self->article_num_ = main;
      self->article_branch_ = branch;
      self->article_title_.clear();
      // The next paragraph flushed in this article is marked as its head.
      self->first_in_article_ = true;
    } else if (n == "ArticleTitle") {
      self->target_ = &self->article_title_;
    } else if (n == "Paragraph") {
      self->paragraph_num_ = split_num(attr(attrs, "Num")).first;
      self->paragraph_label_.clear();
      self->sentence_.clear();
      self->item_num_.reset();
    } else if (n == "ParagraphNum") {
      self->target_ = &self->paragraph_label_;
    } else if (n == "Item") {
      // The paragraph's lead sentence is emitted before the first item reuses `sentence_`. Because
      // `item_num_` is then set, the Paragraph end does not flush it a second time.
      self->flush_paragraph();
      self->item_num_ = split_num(attr(attrs, "Num")).first;
      self->item_label_.clear();
      self->sentence_.clear();
    } else if (n == "ItemTitle") {
      self->target_ = &self->item_label_;
    } else if (n == "Sentence" && self->article_num_ > 0 && !self->in_subitem_) {
      self->target_ = &self->sentence_;
    } else if (n.rfind("Subitem", 0) == 0) {
      self->in_subitem_ = true;
    } else if (n == "Rt") {
      self->in_rt_ = true;
    }
  }

  static void on_end(void* self_ptr, const XML_Char* name) {
    auto* self = static_cast<StatuteReader*>(self_ptr);
    std::string n = name;
    if (n == "MainProvision") self->in_main_ = false;
    // Clearing `target_` stops text between elements from being appended to the last captured
    // string.
    if (n == "ArticleTitle" || n == "ParagraphNum" || n == "ItemTitle" || n == "Sentence") self->target_ = nullptr;
    if (n == "Rt") self->in_rt_ = false;
    // Only subitem container elements, not their Title or Sentence children, clear the flag.
    if (n.rfind("Subitem", 0) == 0 && n.find("Title") == std::string::npos &&
        n.find("Sentence") == std::string::npos) {
      self->in_subitem_ = false;
    }
    if (!self->in_main_ && n != "MainProvision") return;
    if (n == "Item") {
      self->flush_item();
    } else if (n == "Paragraph") {
      // A paragraph that had items was already flushed when its first item began.
      if (!self->item_num_) self->flush_paragraph();
      self->item_num_.reset();
    } else if (n == "Article") {
      // `article_num_` 0 makes both flush methods skip any text until the next Article.
      self->article_num_ = 0;
    }
  }

  // Expat may deliver one text node in several chunks, so chunks are appended. Text inside Rt is
  // dropped.
  static void on_text(void* self_ptr, const XML_Char* s, int len) {
    auto* self = static_cast<StatuteReader*>(self_ptr);
    if (self->target_ != nullptr && !self->in_rt_) self->target_->append(s, static_cast<std::size_t>(len));
  }

  // The title is cut after 条, which is 3 bytes in UTF-8. For 第三条の二, the number text is 第三条 and the
  // branch text is の二, with the nums taken from the Num attribute. A title without 条 is kept
  // whole, with no branch.
  Numbering article_numbering() const {
    Numbering n;
    NumberingBranch jou;
    std::string title = article_title_;
    std::size_t jo = title.find("条");
    jou.number = NumberingElement{jo == std::string::npos ? title : title.substr(0, jo + 3), article_num_};
    if (article_branch_ && jo != std::string::npos) jou.branch = NumberingElement{title.substr(jo + 3), *article_branch_};
    jou.is_jou = true;
    n.jou = jou;
    return n;
  }

  void flush_paragraph() {
    // Nothing is emitted outside an article or when no sentence text was collected.
    if (article_num_ == 0 || sentence_.empty()) return;
    StatuteParagraph p;
    p.numbering = article_numbering();
    // An empty ParagraphNum falls back to the number from the Num attribute.
    std::string label = paragraph_label_.empty() ? std::to_string(paragraph_num_) : paragraph_label_;
    p.numbering.kou = NumberingBranch{NumberingElement{label, paragraph_num_}, std::nullopt, false};
    p.article_head = first_in_article_;
    // The head paragraph starts with the article title, so heading parsers can read the article
    // number from it.
    p.text = (first_in_article_ ? article_title_ : paragraph_label_) + "\xE3\x80\x80" + sentence_;
    first_in_article_ = false;
    sentence_.clear();
    out_.push_back(std::move(p));
  }

  void flush_item() {
    if (article_num_ == 0 || !item_num_) return;
    StatuteParagraph p;
    p.numbering = article_numbering();
    // The 項 label is used as collected, even when it is empty.
    p.numbering.kou = NumberingBranch{NumberingElement{paragraph_label_, paragraph_num_}, std::nullopt, false};
    p.numbering.gou = NumberingBranch{NumberingElement{item_label_, *item_num_}, std::nullopt, false};
    p.text = item_label_ + "\xE3\x80\x80" + sentence_;
    sentence_.clear();
    out_.push_back(std::move(p));
  }

  std::vector<StatuteParagraph> out_;
  bool in_main_ = false;
  bool in_rt_ = false;
  bool in_subitem_ = false;
  bool first_in_article_ = false;
  int32_t article_num_ = 0;
  std::optional<int32_t> article_branch_;
  int32_t paragraph_num_ = 0;
  std::optional<int32_t> item_num_;
  std::string article_title_, paragraph_label_, item_label_, sentence_;
  // Points at the member string that `on_text` fills, or is null when no text is wanted.
  std::string* target_ = nullptr;
};

}  // namespace numbering_matcher::testing
