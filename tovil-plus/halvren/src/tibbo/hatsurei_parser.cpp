/*
 * Reads a date followed by a type name and a law number out of law text into a HatsureiInfo, with
 * status codes raised for whatever was missing or ambiguous. The constructor builds a trie from
 * (type name, code) pairs. DatedText decodes the text once, finds its dates and numerals, and
 * tables the next date, next numeral and space-run start for each position, so many parse_at calls
 * over one text share that work. read narrows the text's items to the window by binary search, and
 * parse_window takes the window's first date, the longest type name after it, then a numeral with
 * its 第, 号 and sub-numbers. From those it fills hou_cd_source: the date code, the type code, and
 * the numbers or the date-derived number with its kind.
 */
#include "halvren/hatsurei_parser.h"

#include <algorithm>
#include <limits>

#include "halvren/str_util.h"
#include "kovo_unicode/utf.h"

namespace halvren {

namespace {

// ・ and ， count as 、 in law type names.
char32_t normalize(char32_t c) { return (c == 0x30FB || c == 0xFF0C) ? 0x3001 : c; }

// Characters that join a law number to its sub-numbers.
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

// Keeps each status once, in the order first raised.
void raise(HatsureiInfo& info, uint8_t status) {
  if (std::find(info.status_list.begin(), info.status_list.end(), status) == info.status_list.end()) {
    info.status_list.push_back(status);
  }
}

}  // namespace

// Names are stored with normalize applied, so ・ and ， in a name match 、 in the text. Duplicate
// names add their codes to one node; an empty name puts its codes on the root, which lookup_sbt
// never returns.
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

// The stretch of a dated text that one parse reads, with item positions
// taken relative to it.
struct HatsureiParser::Window {
  const DatedText& t;
  // Window positions k are text positions base + k.
  uint64_t base;  // character index of the stretch in the text
  uint64_t count;
  // item(i) is t.items[first + i].
  size_t first;   // index of the stretch's first item among the text's items
  size_t item_count;
  bool slash_as_comma;
  bool texts;     // whether the record's three texts are cut out

  char32_t cp(uint64_t k) const {
    const char32_t c = t.cps[base + k];
    // ／ reads as 、 only in the slash_as_comma mode.
    return slash_as_comma && c == U'／' ? U'、' : c;
  }
  const DateMatch& item(size_t i) const { return t.items[first + i]; }
  uint64_t item_start(size_t i) const { return item(i).char_start - base; }
  // Empty without texts, the only reading that takes ／ as 、.
  std::string slice(uint64_t a, uint64_t b) const {
    if (!texts) return {};
    a = base + std::min(a, count);
    b = base + std::min(b, count);
    return std::string(t.text.substr(t.starts[a], t.starts[b] - t.starts[a]));
  }
};

// next_date[i] and next_numeral[i] hold the index of the first date or numeral at or after item i,
// or items.size(); e.g. items numeral, date, numeral give next_date [1,1,3,3] and next_numeral
// [0,2,2,3].
DatedText::DatedText(std::string_view t) : text(t) {
  for (size_t pos = 0; pos < t.size();) {
    starts.push_back(pos);
    cps.push_back(kovo::unicode::decode_utf8(t, pos));
  }
  starts.push_back(t.size());
  if (auto found = hiduke_matcher::find_dates(t)) items = std::move(*found);
  next_date.assign(items.size() + 1, items.size());
  next_numeral.assign(items.size() + 1, items.size());
  for (size_t i = items.size(); i-- > 0;) {
    next_date[i] = items[i].precision != 0 ? i : next_date[i + 1];
    next_numeral[i] = items[i].precision == 0 ? i : next_numeral[i + 1];
  }
  // space_run_start[k] is the start of the run of law spaces just before position k, or k when
  // none: for a, space, space, b it is [0,1,1,1,4], so from the b at 3 one step reaches 1.
  space_run_start.resize(cps.size() + 1);
  space_run_start[0] = 0;
  for (uint64_t k = 1; k <= cps.size(); ++k) {
    space_run_start[k] = is_law_space(cps[k - 1]) ? space_run_start[k - 1] : k;
  }
}

// Walks the trie from pos and keeps the longest name that has codes; nodes passed on the way
// without codes are not results.
std::optional<HatsureiParser::Lookup> HatsureiParser::lookup_sbt(const Window& w, uint64_t pos) const {
  const SbtTrieNode* node = sbt_trie_.get();
  const SbtTrieNode* best = nullptr;
  uint64_t best_end = 0;
  for (uint64_t i = pos; i < w.count; ++i) {
    auto it = node->children.find(normalize(w.cp(i)));
    if (it == node->children.end()) break;
    node = it->second.get();
    if (node->sbt_codes && !node->sbt_codes->empty()) {
      best = node;
      best_end = i + 1;
    }
  }
  if (best == nullptr) return std::nullopt;
  Lookup l;
  l.text = w.slice(pos, best_end);
  l.char_len = best_end - pos;
  l.codes = *best->sbt_codes;
  return l;
}

std::optional<HatsureiInfo> HatsureiParser::parse(std::string_view text) const {
  const DatedText t(text);
  return read(t, 0, t.cps.size(), false, true);
}

std::optional<HatsureiInfo> HatsureiParser::parse_at(const DatedText& t, uint64_t at, uint64_t end,
                                                     bool slash_as_comma) const {
  return read(t, at, end, slash_as_comma, false);
}

std::optional<HatsureiInfo> HatsureiParser::read(const DatedText& t, uint64_t at, uint64_t end, bool slash_as_comma,
                                                 bool texts) const {
  // Items must be in char_start order; an item that starts before `at` is outside the window even
  // when it reaches into it.
  end = std::min<uint64_t>(end, t.cps.size());
  if (at >= end) return std::nullopt;
  const auto by_start = [](const DateMatch& m, uint64_t c) { return m.char_start < c; };
  const auto first = std::lower_bound(t.items.begin(), t.items.end(), at, by_start);
  const auto last = std::lower_bound(first, t.items.end(), end, by_start);
  // Nothing is found in a text without dates and numerals.
  if (first == last) return std::nullopt;
  const Window w{t,
                 at,
                 end - at,
                 static_cast<size_t>(first - t.items.begin()),
                 static_cast<size_t>(last - first),
                 slash_as_comma,
                 texts};
  return parse_window(w);
}

HatsureiInfo HatsureiParser::parse_window(const Window& w) const {
  HatsureiInfo info;
  const DateMatch* date = nullptr;
  size_t date_index = 0;
  // The window starts at its first item: the first date of the text from
  // there is the window's, when it lies inside it.
  if (const size_t i = w.t.next_date[w.first] - w.first; i < w.item_count) {
    date = &w.item(i);
    date_index = i;
  }
  if (date == nullptr) {
    raise(info, kHatsureiNoDate);
    return info;
  }
  const uint64_t count = w.count;
  auto slice = [&](uint64_t a, uint64_t b) { return w.slice(a, b); };

  // Filled with 99 for a missing month or day; -1 when the date fits no era.
  int64_t code = date->to_era_date_code(false);
  const uint64_t date_start = date->char_start - w.base;
  const uint64_t date_end = date_start + date->char_len;
  // The first character from `at` that is not a space; `at` itself when
  // only spaces follow.
  auto skip_from = [&](uint64_t at) {
    uint64_t k = at;
    while (k < count && is_law_space(w.cp(k))) ++k;
    return k < count ? k : at;
  };
  // A 日 after nothing but spaces from `at`.
  auto day_after_spaces = [&](uint64_t at) -> std::optional<uint64_t> {
    for (uint64_t k = at; k < count; ++k) {
      if (w.cp(k) == U'日') return k;
      // A space at the window's last character also ends the search.
      if (!is_law_space(w.cp(k)) || k + 1 == count) return std::nullopt;
    }
    return std::nullopt;
  };
  uint64_t p = skip_from(date_end);
  std::optional<Lookup> name = lookup_sbt(w, p);
  // A month-level date with no type name after it may be followed by a bare 日; the name is then
  // looked up after that 日.
  if (!name && date->precision == 2) {
    if (std::optional<uint64_t> day = day_after_spaces(p)) {
      p = skip_from(*day + 1);
      name = lookup_sbt(w, p);
      // Turns the day filler 99 into 01: ...0699 becomes ...0601.
      code -= 98;
    }
  }
  info.date_text = slice(date_start, p);
  info.hou_cd_source.date_code = static_cast<int32_t>(std::clamp<int64_t>(code, INT32_MIN, INT32_MAX));
  if (!name) {
    info.hou_cd_source.sbt_code = default_sbt_code_;
    raise(info, kHatsureiDefaultType);
  } else {
    info.sbt_code_list = name->codes;
    // Several codes for one name raise the ambiguous status, and the first code is used.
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
    // Items are in text order: skip those before p, then take the next numeral.
    const auto items = w.t.items.begin() + static_cast<std::ptrdiff_t>(w.first);
    // Skips items before p, starting after the date, then next_numeral gives the first numeral
    // from there; one past the window counts as none.
    const auto from = std::lower_bound(items + static_cast<std::ptrdiff_t>(date_index + 1),
                                       items + static_cast<std::ptrdiff_t>(w.item_count), w.base + p,
                                       [](const DateMatch& m, uint64_t c) { return m.char_start < c; });
    if (const size_t i = w.t.next_numeral[static_cast<size_t>(from - w.t.items.begin())] - w.first;
        i < w.item_count) {
      n1 = &w.item(i);
      n1_index = i;
    }
  }
  if (n1 != nullptr) {
    uint64_t region = p;
    bool dai = false;
    const uint64_t n1_start = n1->char_start - w.base;
    // Walks back from the numeral to p over spaces and at most one 第; region ends up p when
    // nothing else lies between, or just after the last other character. Example: p at 第 with 五
    // after it gives dai true and region p.
    if (n1_start != p) {
      uint64_t k = n1_start;
      region = p;
      while (k > p) {
        char32_t c = w.cp(k - 1);
        if (is_law_space(c)) {
          // A run of spaces in one step, so that a long run before a numeral
          // that many places share is not walked by each of them.
          k = std::max(w.base + p, w.t.space_run_start[w.base + k]) - w.base;
        } else if (c == U'第' && !dai) {
          dai = true;
          --k;
        } else {
          region = k;
          break;
        }
      }
    }
    const uint64_t n1_end = n1_start + n1->char_len;
    // A numeral that ends inside the window may take up to four sub-numbers, each right after a
    // one-character separator with no space, with one 号 allowed between them; a following date
    // item stops the reading.
    if (n1_end < count) {
      if (region != p) raise(info, kHatsureiTextBeforeNumber);
      std::vector<int64_t> collected = {n1->value};
      uint64_t cursor = n1_end;
      bool gou = false;
      size_t next = n1_index + 1;
      int more = 0;
      bool take_trailing_gou = false;
      for (;;) {
        if (next >= w.item_count || w.item(next).precision != 0) {
          take_trailing_gou = true;
          break;
        }
        if (more == 4) break;
        char32_t c = cursor < count ? w.cp(cursor) : 0;
        if (c == U'号') {
          if (gou) break;
          gou = true;
          ++cursor;
          continue;
        }
        if (is_sub_separator(c) && w.item_start(next) == cursor + 1) {
          collected.push_back(w.item(next).value);
          cursor = w.item_start(next) + w.item(next).char_len;
          ++next;
          ++more;
          continue;
        }
        break;
      }
      // When the loop stopped because items ran out or a date came next, a 号 right at the cursor
      // is still taken.
      if (take_trailing_gou && !gou && cursor < count && w.cp(cursor) == U'号') {
        gou = true;
        ++cursor;
      }
      info.hou_number_text = slice(region, cursor);
      // A single bare number with other text before it, no 第 and no 号, is not taken as a law
      // number.
      if (!dai && !gou && collected.size() == 1 && region != p) {
        raise(info, kHatsureiLoneNumber);
      } else {
        numbers = std::move(collected);
        expr_end = cursor;
      }
    } else {
      info.hou_number_text = slice(region, count);
      // A numeral reaching the window's end is taken only after 第 or with nothing but spaces
      // before it.
      if (dai || region == p) {
        numbers = {n1->value};
        expr_end = count;
        if (region != p) raise(info, kHatsureiTextBeforeNumber);
      } else {
        raise(info, kHatsureiLoneNumber);
      }
    }
  }

  info.char_start = date_start;
  // The match runs to the end of the number expression, or to just past the type name when no
  // number was taken.
  info.char_len = (numbers.empty() ? p : expr_end) - date_start;
  HouCdSource& src = info.hou_cd_source;
  if (!numbers.empty()) {
    for (int64_t v : numbers) src.numbers.push_back(narrow_law_number(v));
    // The first number decides the kind: below 10000 gives 1, with has_sub_numbers when more
    // numbers follow; otherwise 2.
    if (src.numbers.front() < 10000) {
      src.number_kind = 1;
      src.has_sub_numbers = src.numbers.size() >= 2;
    } else {
      src.number_kind = 2;
    }
  } else if (name) {
    // With a type name but no number, a 99 day or month filler or a negative code means the date
    // is incomplete; otherwise the code's last four digits, month and day, become the number:
    // 4020601 gives 601.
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
