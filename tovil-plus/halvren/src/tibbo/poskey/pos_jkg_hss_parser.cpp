// Reading 第三条の二第一項第三号イ and 第一編第二章第三節 style notation.
#include <initializer_list>
#include <optional>
#include <vector>

#include "halvren/number_matcher.h"
#include "halvren/pos_notation.h"
#include "halvren/str_util.h"
#include "kovo_unicode/utf.h"

namespace halvren::pos_jkg_hss_parser {

namespace {

struct Span {
  bool found = false;
  int64_t start = 0;
  int64_t end = 0;
};

struct Numeral {
  int64_t start;
  int64_t end;
  uint64_t value;
};

constexpr std::initializer_list<char32_t> kConnectors = {U'の', U'ノ', 0xFF89};

bool is_space(char32_t c) { return c == 0x20 || c == 0x0A || c == 0x0D || c == 0x3000; }

class NotationParser {
 public:
  NotationParser(OrderLevels& levels, std::string_view text, const std::vector<NumberMatch>& nums)
      : levels_(levels), text_(text) {
    size_t pos = 0;
    while (pos < text.size()) cps_.push_back(kovo::unicode::decode_utf8(text, pos));
    for (const NumberMatch& m : nums) {
      // Position numbers are unsigned; a wrapped numeral keeps its bits.
      numerals_.push_back(Numeral{static_cast<int64_t>(m.char_start), static_cast<int64_t>(m.char_start + m.char_len),
                                  static_cast<uint64_t>(m.value)});
    }
  }

  bool run() {
    TibboPosKeyDetailJkgEx j;
    TibboPosKeyDetailHss h;
    TibboPosKeyDetailJkgEx s;
    Span sub;
    Span structural;
    bool is_jkg = true;
    const auto n = static_cast<int64_t>(cps_.size());
    for (int64_t i = 0; i < n; ++i) {
      if (!sub.found && !levels_.level1.empty()) {
        Span got = parse_subdivisions(i, s);
        if (got.found) sub = got;
      }
      char32_t c = cps_[static_cast<size_t>(i)];
      if (c == U'条') {
        structural = read_top(i, &j.jkg.jou_oya, {&j.jkg.jou_eda1, &j.jkg.jou_eda2, &j.jkg.jou_eda3}, j, h, true);
        break;
      }
      if (c == U'編') {
        structural = read_top(i, &h.hen_oya, {&h.hen_eda1, &h.hen_eda2}, j, h, false);
        is_jkg = false;
        break;
      }
      if (c == U'項') {
        structural = parse_level(U'項', i, j, h);
        break;
      }
      if (c == U'号') {
        structural = parse_level(U'号', i, j, h);
        break;
      }
      if (c == U'章' || c == U'節' || c == U'款' || c == U'目') {
        structural = parse_level(c, i, j, h);
        is_jkg = false;
        break;
      }
    }
    Span chosen;
    bool use_sub = false;
    if (structural.found) {
      if (sub.found && sub.end <= structural.start) {
        use_sub = true;
        chosen = sub;
      } else {
        chosen = structural;
      }
    } else if (sub.found) {
      use_sub = true;
      chosen = sub;
    } else {
      return false;
    }
    if (use_sub || is_jkg) {
      TibboPosKeyDetailJkgEx d = use_sub ? s : j;
      d.separator_dot = false;
      levels_.match_detail = d;
      levels_.match_is_jkg = true;
    } else {
      levels_.match_detail = h;
      levels_.match_is_jkg = false;
    }
    levels_.match_start = static_cast<uint64_t>(chosen.start);
    levels_.match_length = static_cast<uint64_t>(chosen.end - chosen.start);
    return true;
  }

 private:
  int64_t size() const { return static_cast<int64_t>(cps_.size()); }
  char32_t at(int64_t i) const { return cps_[static_cast<size_t>(i)]; }

  const Numeral* numeral_containing(int64_t i) const {
    for (const Numeral& m : numerals_) {
      if (i >= m.start && i < m.end) return &m;
    }
    return nullptr;
  }
  const Numeral* numeral_starting(int64_t i) const {
    for (const Numeral& m : numerals_) {
      if (m.start == i) return &m;
    }
    return nullptr;
  }

  const Numeral* numeral_before(int64_t i) const {
    if (i < 0 || i >= size()) return nullptr;
    while (i >= 0 && is_space(at(i))) --i;
    if (i < 0) return nullptr;
    return numeral_containing(i);
  }

  std::optional<int64_t> find_dai_before(int64_t i) const {
    while (i >= 0 && i < size()) {
      if (numeral_containing(i) != nullptr) return std::nullopt;
      if (!is_space(at(i))) break;
      --i;
    }
    if (i >= 0 && i < size() && at(i) == U'第') return i;
    return std::nullopt;
  }

  std::optional<int64_t> match_word_at(int64_t i, std::initializer_list<char32_t> words) const {
    while (i >= 0 && i < size()) {
      if (numeral_containing(i) != nullptr) return std::nullopt;
      if (!is_space(at(i))) break;
      if (i == size() - 1) return std::nullopt;
      ++i;
    }
    if (i < 0 || i >= size()) return std::nullopt;
    for (char32_t w : words) {
      if (at(i) == w) return i;
    }
    return std::nullopt;
  }

  int64_t skip_spaces(int64_t i) const {
    while (i < size() && is_space(at(i))) ++i;
    return i;
  }

  std::optional<int64_t> next_level_word(int64_t i, char32_t level) const {
    i = skip_spaces(i);
    if (i < size() && at(i) == U'第') i = skip_spaces(i + 1);
    const Numeral* m = numeral_starting(i);
    if (m == nullptr) return std::nullopt;
    int64_t e = skip_spaces(m->end);
    if (e < size() && at(e) == level) return e;
    return std::nullopt;
  }

  // Branch numbers after index i into `slots`; the index after the last one.
  std::optional<int64_t> parse_branches(int64_t i, std::initializer_list<uint64_t*> slots) const {
    int64_t end = -1;
    for (uint64_t* slot : slots) {
      std::optional<int64_t> conn = match_word_at(i, kConnectors);
      if (!conn) break;
      const Numeral* m = numeral_starting(skip_spaces(*conn + 1));
      if (m == nullptr) break;
      *slot = m->value;
      end = m->end;
      i = m->end;
    }
    if (end < 0) return std::nullopt;
    return end;
  }

  Span parse_subdivisions(int64_t p, TibboPosKeyDetailJkgEx& d) {
    Span span;
    if (levels_.level1.empty()) return span;
    int32_t q = skip_spaces_from(text_, static_cast<uint64_t>(p));
    if (q < 0) return span;
    levels_.level1.last_pos = OrderMatcherSet::kNoPos;
    levels_.level1.last_len = 0;
    TibboOrder* o = levels_.level1.match_at(text_, static_cast<uint64_t>(q));
    if (o == nullptr) return span;
    d.gou_saibun1 = o->value();
    span.found = true;
    span.start = q;
    span.end = q + levels_.level1.last_len;
    OrderMatcherSet* lower[3] = {&levels_.level2, &levels_.level3, &levels_.level4};
    uint64_t* slots[3] = {&d.gou_saibun2, &d.gou_saibun3, &d.gou_saibun4};
    for (int k = 0; k < 3; ++k) {
      if (lower[k]->empty()) break;
      int32_t r = skip_spaces_from(text_, static_cast<uint64_t>(span.end));
      if (r < 0) break;
      TibboOrder* lo = lower[k]->match_at(text_, static_cast<uint64_t>(r));
      if (lo == nullptr) break;
      *slots[k] = lo->value();
      span.end = r + lower[k]->last_len;
    }
    return span;
  }

  // Lower levels of a level, in the order they are tried.
  static std::initializer_list<char32_t> lower_levels(char32_t level) {
    static constexpr std::initializer_list<char32_t> kJou = {U'項', U'号'};
    static constexpr std::initializer_list<char32_t> kKou = {U'号'};
    static constexpr std::initializer_list<char32_t> kHen = {U'章', U'節', U'款', U'目'};
    static constexpr std::initializer_list<char32_t> kSyou = {U'節', U'款', U'目'};
    static constexpr std::initializer_list<char32_t> kSetsu = {U'款', U'目'};
    static constexpr std::initializer_list<char32_t> kKan = {U'目'};
    static constexpr std::initializer_list<char32_t> kNone = {};
    switch (level) {
      case U'条': return kJou;
      case U'項': return kKou;
      case U'編': return kHen;
      case U'章': return kSyou;
      case U'節': return kSetsu;
      case U'款': return kKan;
      default: return kNone;
    }
  }

  // Tries the lower levels from `end`; runs the subdivisions where the level
  // has them last. Returns the new end.
  int64_t read_lower(char32_t level, int64_t end, TibboPosKeyDetailJkgEx& j, TibboPosKeyDetailHss& h) {
    bool read = false;
    for (char32_t lower : lower_levels(level)) {
      std::optional<int64_t> c = next_level_word(end, lower);
      if (!c) continue;
      Span s = parse_level(lower, *c, j, h);
      if (s.found) end = s.end;
      read = true;
      break;
    }
    bool takes_subdivisions = level == U'号' || ((level == U'条' || level == U'項') && !read);
    if (takes_subdivisions) {
      Span s = parse_subdivisions(end, j);
      if (s.found) end = s.end;
    }
    return end;
  }

  Span read_top(int64_t i, uint64_t* main, std::initializer_list<uint64_t*> branches, TibboPosKeyDetailJkgEx& j,
                TibboPosKeyDetailHss& h, bool jou) {
    Span span;
    const Numeral* m = numeral_before(i - 1);
    if (m == nullptr) return span;
    *main = m->value;
    std::optional<int64_t> dai = find_dai_before(m->start - 1);
    span.start = dai ? *dai : m->start;
    std::optional<int64_t> b = parse_branches(i + 1, branches);
    int64_t end = b ? *b : i + 1;
    span.end = read_lower(jou ? U'条' : U'編', end, j, h);
    span.found = true;
    return span;
  }

  Span parse_level(char32_t level, int64_t c, TibboPosKeyDetailJkgEx& j, TibboPosKeyDetailHss& h) {
    Span span;
    const Numeral* m = numeral_before(c - 1);
    if (m == nullptr) return span;
    uint64_t* main = nullptr;
    std::vector<uint64_t*> br;
    switch (level) {
      case U'項': main = &j.jkg.kou_oya; br = {&j.jkg.kou_eda}; break;
      case U'号': main = &j.jkg.gou_oya; br = {&j.jkg.gou_eda1, &j.jkg.gou_eda2}; break;
      case U'章': main = &h.syou_oya; br = {&h.syou_eda1, &h.syou_eda2}; break;
      case U'節': main = &h.setsu_oya; br = {&h.setsu_eda1, &h.setsu_eda2}; break;
      case U'款': main = &h.kan_oya; br = {&h.kan_eda}; break;
      default: main = &h.moku_oya; br = {&h.moku_eda}; break;
    }
    *main = m->value;
    std::optional<int64_t> dai = find_dai_before(m->start - 1);
    span.start = dai ? *dai : m->start;
    std::optional<int64_t> b;
    if (br.size() == 1) {
      b = parse_branches(c + 1, {br[0]});
    } else {
      b = parse_branches(c + 1, {br[0], br[1]});
    }
    int64_t end = b ? *b : c + 1;
    span.end = read_lower(level, end, j, h);
    span.found = true;
    return span;
  }

  OrderLevels& levels_;
  std::string_view text_;
  std::vector<char32_t> cps_;
  std::vector<Numeral> numerals_;
};

}  // namespace

bool parse(OrderLevels& levels, std::string_view text) {
  levels.match_start = 0;
  levels.match_length = 0;
  levels.match_is_jkg = false;
  levels.match_detail = PosKeyDetailNone{};
  if (text.empty()) return false;
  auto nums = jpn_number_matcher::find_numbers(text, false);
  if (!nums) return false;
  return NotationParser(levels, text, *nums).run();
}

}  // namespace halvren::pos_jkg_hss_parser
