#include "halvren/hatsurei_parser.h"

#include <algorithm>
#include <limits>

#include "halvren/str_util.h"
#include "kovo_unicode/utf.h"

namespace halvren {

namespace {

// ・ and ， count as 、 in law type names.
char32_t normalize(char32_t c) { return (c == 0x30FB || c == 0xFF0C) ? 0x3001 : c; }

bool is_space(char32_t c) { return c == 0x0A || c == 0x0D || c == 0x20 || c == 0x3000; }

bool is_sub_separator(char32_t c) {
  return c == U'-' || c == U'－' || c == U'―' || c == U'‐' || c == U'の' || c == U'ノ';
}

// A law number that does not fit 32 bits becomes the largest value, which no
// law code accepts, instead of wrapping into a small, wrong number.
uint32_t narrow_law_number(int64_t v) {
  if (v < 0 || v > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
    return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(v);
}

void raise(HatsureiInfo& info, uint8_t status) {
  if (std::find(info.status_list.begin(), info.status_list.end(), status) == info.status_list.end()) {
    info.status_list.push_back(status);
  }
}

}  // namespace

HatsureiParser::HatsureiParser(const std::vector<std::pair<std::string, std::string>>& pairs) {
  auto root = std::make_shared<SbtTrieNode>();
  for (const auto& [name, code] : pairs) {
    SbtTrieNode* node = root.get();
    size_t pos = 0;
    while (pos < name.size()) {
      char32_t c = normalize(kovo::unicode::decode_utf8(name, pos));
      auto& child = node->children[c];
      if (!child) child = std::make_unique<SbtTrieNode>();
      node = child.get();
    }
    if (!node->sbt_codes) node->sbt_codes.emplace();
    node->sbt_codes->push_back(code);
  }
  sbt_trie_ = std::move(root);
}

std::optional<HatsureiParser::Lookup> HatsureiParser::lookup_sbt(const std::vector<char32_t>& cps,
                                                                std::string_view text,
                                                                const std::vector<size_t>& starts,
                                                                uint64_t pos) const {
  const SbtTrieNode* node = sbt_trie_.get();
  const SbtTrieNode* best = nullptr;
  uint64_t best_end = 0;
  for (uint64_t i = pos; i < cps.size(); ++i) {
    auto it = node->children.find(normalize(cps[i]));
    if (it == node->children.end()) break;
    node = it->second.get();
    if (node->sbt_codes && !node->sbt_codes->empty()) {
      best = node;
      best_end = i + 1;
    }
  }
  if (best == nullptr) return std::nullopt;
  Lookup l;
  l.text = std::string(text.substr(starts[pos], starts[best_end] - starts[pos]));
  l.char_len = best_end - pos;
  l.codes = *best->sbt_codes;
  return l;
}

std::optional<HatsureiInfo> HatsureiParser::parse(std::string_view text) const {
  if (text.empty()) return std::nullopt;
  auto items = hiduke_matcher::find_dates(text);
  if (!items) return std::nullopt;
  return parse_from(text, 0, *items);
}

HatsureiInfo HatsureiParser::parse_from(std::string_view text, uint64_t start,
                                        const std::vector<DateMatch>& items) const {
  HatsureiInfo info;
  const DateMatch* date = nullptr;
  size_t date_index = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].precision != 0 && items[i].char_start >= start) {
      date = &items[i];
      date_index = i;
      break;
    }
  }
  if (date == nullptr) {
    raise(info, kHatsureiNoDate);
    return info;
  }
  std::vector<char32_t> cps;
  std::vector<size_t> starts;
  for (size_t pos = 0; pos < text.size();) {
    starts.push_back(pos);
    cps.push_back(kovo::unicode::decode_utf8(text, pos));
  }
  starts.push_back(text.size());
  const uint64_t count = cps.size();
  auto slice = [&](uint64_t a, uint64_t b) {
    a = std::min(a, count);
    b = std::min(b, count);
    return std::string(text.substr(starts[a], starts[b] - starts[a]));
  };

  int64_t code = date->to_era_date_code(false);
  const uint64_t date_end = date->char_start + date->char_len;
  auto skip_from = [&](uint64_t at) {
    int32_t q = skip_spaces_from(text, at);
    return q < 1 ? at : static_cast<uint64_t>(q);
  };
  uint64_t p = skip_from(date_end);
  std::optional<Lookup> name = lookup_sbt(cps, text, starts, p);
  if (!name && date->precision == 2) {
    int32_t day = find_char_after_spaces(text, p, "日");
    if (day >= 0) {
      p = skip_from(static_cast<uint64_t>(day) + 1);
      name = lookup_sbt(cps, text, starts, p);
      code -= 98;
    }
  }
  info.date_text = slice(date->char_start, p);
  info.hou_cd_source.date_code = static_cast<int32_t>(std::clamp<int64_t>(code, INT32_MIN, INT32_MAX));
  if (!name) {
    info.hou_cd_source.sbt_code = default_sbt_code_;
    raise(info, kHatsureiDefaultType);
  } else {
    info.sbt_code_list = name->codes;
    if (name->codes.size() >= 2) raise(info, kHatsureiAmbiguousType);
    info.sbt_text = name->text;
    info.hou_cd_source.sbt_code = name->codes.front();
    p += name->char_len;
  }

  std::vector<int64_t> numbers;
  uint64_t expr_end = 0;
  const DateMatch* n1 = nullptr;
  size_t n1_index = 0;
  if (p < count) {
    for (size_t i = date_index + 1; i < items.size(); ++i) {
      if (items[i].precision == 0 && items[i].char_start >= p) {
        n1 = &items[i];
        n1_index = i;
        break;
      }
    }
  }
  if (n1 != nullptr) {
    uint64_t region = p;
    bool dai = false;
    if (n1->char_start != p) {
      uint64_t k = n1->char_start;
      region = p;
      while (k > p) {
        char32_t c = cps[k - 1];
        if (is_space(c)) {
          --k;
        } else if (c == U'第' && !dai) {
          dai = true;
          --k;
        } else {
          region = k;
          break;
        }
      }
    }
    const uint64_t n1_end = n1->char_start + n1->char_len;
    if (n1_end < count) {
      if (region != p) raise(info, kHatsureiTextBeforeNumber);
      std::vector<int64_t> collected = {n1->value};
      uint64_t cursor = n1_end;
      bool gou = false;
      size_t next = n1_index + 1;
      int more = 0;
      bool take_trailing_gou = false;
      for (;;) {
        if (next >= items.size() || items[next].precision != 0) {
          take_trailing_gou = true;
          break;
        }
        if (more == 4) break;
        char32_t c = cursor < count ? cps[cursor] : 0;
        if (c == U'号') {
          if (gou) break;
          gou = true;
          ++cursor;
          continue;
        }
        if (is_sub_separator(c) && items[next].char_start == cursor + 1) {
          collected.push_back(items[next].value);
          cursor = items[next].char_start + items[next].char_len;
          ++next;
          ++more;
          continue;
        }
        break;
      }
      if (take_trailing_gou && !gou && cursor < count && cps[cursor] == U'号') {
        gou = true;
        ++cursor;
      }
      info.hou_number_text = slice(region, cursor);
      if (!dai && !gou && collected.size() == 1 && region != p) {
        raise(info, kHatsureiLoneNumber);
      } else {
        numbers = std::move(collected);
        expr_end = cursor;
      }
    } else {
      info.hou_number_text = slice(region, count);
      if (dai || region == p) {
        numbers = {n1->value};
        expr_end = count;
        if (region != p) raise(info, kHatsureiTextBeforeNumber);
      } else {
        raise(info, kHatsureiLoneNumber);
      }
    }
  }

  info.char_start = date->char_start;
  info.char_len = (numbers.empty() ? p : expr_end) - date->char_start;
  HouCdSource& src = info.hou_cd_source;
  if (!numbers.empty()) {
    for (int64_t v : numbers) src.numbers.push_back(narrow_law_number(v));
    if (src.numbers.front() < 10000) {
      src.number_kind = 1;
      src.has_sub_numbers = src.numbers.size() >= 2;
    } else {
      src.number_kind = 2;
    }
  } else if (name) {
    bool day_missing = code % 100 == 99;
    bool month_missing = code / 100 % 100 == 99;
    if (code < 0 || day_missing || month_missing) {
      raise(info, kHatsureiIncompleteDate);
    } else {
      src.number_kind = 3;
      src.numbers = {static_cast<uint32_t>(code % 10000)};
    }
  } else {
    raise(info, kHatsureiNoNumberNoType);
  }
  return info;
}

}  // namespace halvren
