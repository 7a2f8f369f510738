// List labels of numbered paragraphs (as recorded and with changes
// accepted) and the final indentation of every paragraph.
#include <map>
#include <set>

#include "document_assembly.h"
#include "ooxml_parser/list_label.h"

namespace ooxml_parser {

namespace {

// Word numbers list levels 0 to 8.
constexpr size_t kWordLevelCount = 9;

struct LevelCounter {
  bool set = false;
  uint32_t value = 0;
};

class NumberingCounters {
 public:
  explicit NumberingCounters(const NumberingDefinitions& defs) : defs_(defs) {}

  // REQUIRES: level <= kMaxListLevel (paragraphs above it are not numbered).
  void advance(const std::string& num_id, uint32_t level) {
    const std::string key = defs_.abstract_num_id(num_id).value_or(num_id);
    const uint32_t start = defs_.level_start(num_id, level).value_or(1);
    auto& slots = abstract_[key];
    if (slots.empty()) slots.resize(kWordLevelCount);
    if (level >= slots.size()) slots.resize(static_cast<size_t>(level) + 1);
    if (defs_.has_start_override(num_id, level) && applied_.insert({num_id, level}).second) {
      slots[level] = {true, start};
    } else if (slots[level].set) {
      ++slots[level].value;
    } else {
      slots[level] = {true, start};
    }
    // Only Word's own levels restart below a counted one; a deeper level
    // keeps counting on.
    for (size_t i = static_cast<size_t>(level) + 1; i < kWordLevelCount && i < slots.size(); ++i) slots[i].set = false;
    for (uint32_t i = 0; i <= level; ++i) {
      const uint32_t v = slots[i].set ? slots[i].value : defs_.level_start(num_id, i).value_or(1);
      counters_.set(num_id, i, v);
    }
  }
  const ListCounters& counters() const { return counters_; }

 private:
  const NumberingDefinitions& defs_;
  std::map<std::string, std::vector<LevelCounter>> abstract_;
  std::set<std::pair<std::string, uint32_t>> applied_;
  ListCounters counters_;
};

}  // namespace

namespace {

// A paragraph without its own numbering takes the nearest one of its style
// chain.
void apply_style_numbering(std::vector<WalkedParagraph>& records, const StyleSheet& styles) {
  std::map<std::string, std::optional<StyleNumbering>> cache;
  for (WalkedParagraph& w : records) {
    if (w.num_id || !w.style_id) continue;
    auto it = cache.find(*w.style_id);
    if (it == cache.end()) it = cache.emplace(*w.style_id, resolve_style_numbering(styles, *w.style_id)).first;
    if (it->second) {
      w.num_id = it->second->num_id;
      w.ilvl = it->second->ilvl;
    }
  }
}

// The labels as the document shows them, tracked changes included.
void count_recorded_labels(std::vector<WalkedParagraph>& records, const NumberingDefinitions& numbering) {
  NumberingCounters recorded(numbering);
  for (WalkedParagraph& w : records) {
    if (!w.num_id) continue;
    recorded.advance(*w.num_id, w.ilvl);
    w.paragraph.numbering_text = format_list_label(numbering, *w.num_id, w.ilvl, recorded.counters());
    w.paragraph.list_value = recorded.counters().value(*w.num_id, w.ilvl);
    w.paragraph.list_level_number = w.ilvl;
  }
}

// The labels with every change accepted: neither a paragraph that the
// previous one's deleted mark joins to it nor a wholly deleted paragraph is
// counted.
void count_accepted_labels(std::vector<WalkedParagraph>& records, const NumberingDefinitions& numbering) {
  NumberingCounters accepted(numbering);
  for (WalkedParagraph& w : records) {
    const Paragraph& p = w.paragraph;
    if (!w.num_id || w.continues_previous || (p.revision_applied_text.empty() && !p.deleted_texts.empty())) continue;
    accepted.advance(*w.num_id, w.ilvl);
    w.paragraph.accepted_numbering_text = format_list_label(numbering, *w.num_id, w.ilvl, accepted.counters());
  }
}

}  // namespace

void number_paragraphs(std::vector<WalkedParagraph>& records, const NumberingDefinitions* numbering,
                       const StyleSheet* styles) {
  if (styles != nullptr) apply_style_numbering(records, *styles);
  for (WalkedParagraph& w : records) {
    // A level beyond the bound cannot be counted without unbounded memory;
    // such a paragraph is taken as not numbered.
    if (w.num_id && (*w.num_id == "0" || w.ilvl > kMaxListLevel)) w.num_id.reset();
  }
  if (numbering == nullptr) return;
  count_recorded_labels(records, *numbering);
  count_accepted_labels(records, *numbering);
}

void resolve_indentation(std::vector<WalkedParagraph>& records, const NumberingDefinitions* numbering,
                         const StyleSheet* styles) {
  std::map<std::string, std::optional<ParagraphIndent>> style_cache;
  std::map<std::pair<std::string, uint32_t>, std::optional<ParagraphIndent>> level_cache;
  for (WalkedParagraph& w : records) {
    std::optional<ParagraphIndent> acc;
    auto merge = [&](const std::optional<ParagraphIndent>& layer) {
      if (!layer || layer->empty()) return;
      if (!acc) acc = *layer; else merge_indent(*acc, *layer);
    };
    if (styles != nullptr && w.style_id) {
      auto it = style_cache.find(*w.style_id);
      if (it == style_cache.end()) it = style_cache.emplace(*w.style_id, resolve_style_indent(*styles, *w.style_id)).first;
      merge(it->second);
    }
    if (numbering != nullptr && w.num_id) {
      const auto key = std::make_pair(*w.num_id, w.ilvl);
      auto it = level_cache.find(key);
      if (it == level_cache.end()) {
        const NumberingLevel* level = numbering->level(*w.num_id, w.ilvl);
        it = level_cache.emplace(key, level ? level->indent : std::nullopt).first;
      }
      merge(it->second);
    }
    merge(w.direct_indent);
    if (acc && !acc->empty()) w.paragraph.indent = acc;
  }
}

}  // namespace ooxml_parser
