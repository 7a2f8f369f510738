// Reading 第三条の二第一項第三号イ and 第一編第二章第三節 style notation.
#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

#include "halvren/number_matcher.h"
#include "halvren/pos_notation.h"
#include "halvren/str_util.h"
#include "common/log/log.h"
#include "kovo_unicode/utf.h"

namespace halvren::pos_jkg_hss_parser {

namespace {

// A matched range in character indices, end exclusive; found stays false when nothing was read.
struct Span {
  bool found = false;
  int64_t start = 0;
  int64_t end = 0;
};

// A numeral's character range (end exclusive) and its value.
struct Numeral {
  int64_t start;
  int64_t end;
  uint64_t value;
};

constexpr std::string_view kLogTarget = "tovil_core::poskey::pos_jkg_hss_parser";

// How far past its first character an item marker can be read: an opening
// bracket, a roman numeral of up to fifteen characters and a closing one.
constexpr int64_t kOrderReach = 17;

// The connectors that may precede a branch number. LevelledReader::read_branches tests the same
// three code points inline, so the two places must change together.
constexpr std::initializer_list<char32_t> kConnectors = {U'の', U'ノ', 0xFF89};

// Tabs are not counted as spaces, so a tab breaks any look-ahead or look-behind that skips spaces.
bool is_space(char32_t c) { return c == 0x20 || c == 0x0A || c == 0x0D || c == 0x3000; }

// Lower levels of a level, in the order they are tried.
std::initializer_list<char32_t> lower_levels(char32_t level) {
  // The first lower level found is the only one followed, so for 条 a following 項 is preferred and
  // 号 is read directly only when no 項 comes next.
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

// The text as code points with its numerals; shared by both readers.
class NotationText {
 public:
  // Decodes the UTF-8 text into code points and records each one's byte offset, so that character
  // indices can be mapped back to bytes for logging.
  NotationText(std::string_view text, const std::vector<NumberMatch>& nums) : text_(text) {
    size_t pos = 0;
    while (pos < text.size()) {
      byte_starts_.push_back(pos);
      cps_.push_back(kovo::unicode::decode_utf8(text, pos));
    }
    byte_starts_.push_back(text.size());
    // Numeral ranges are kept in character positions, the same indices used for cps_.
    for (const NumberMatch& m : nums) {
      // Position numbers are unsigned; a wrapped numeral keeps its bits.
      numerals_.push_back(Numeral{static_cast<int64_t>(m.char_start), static_cast<int64_t>(m.char_start + m.char_len),
                                  static_cast<uint64_t>(m.value)});
    }
  }

 protected:
  int64_t size() const { return static_cast<int64_t>(cps_.size()); }
  // Every read through at or numeral_containing raises reach_, which parse_pos_notation_prefix
  // uses to tell whether a reading depended on characters near the prefix's end.
  char32_t at(int64_t i) const {
    note(i);
    return cps_[static_cast<size_t>(i)];
  }
  // The furthest character the reading has depended on.
  void note(int64_t i) const { reach_ = std::max(reach_, i); }

  // Linear scan that returns the first numeral whose range covers i.
  const Numeral* numeral_containing(int64_t i) const {
    note(i);
    for (const Numeral& m : numerals_) {
      if (i >= m.start && i < m.end) return &m;
    }
    return nullptr;
  }

  std::string_view text_;
  std::vector<char32_t> cps_;
  std::vector<size_t> byte_starts_;  // one per character, then the text's length
  std::vector<Numeral> numerals_;
  // Starts at -1 while nothing has been examined; mutable so that const readers can record it.
  mutable int64_t reach_ = -1;
};

// Reader behind parse, with no depth limits: it reads the notation at the first level character
// and weighs it against the first item-marker subdivision match found before that character.
class NotationParser : NotationText {
 public:
  NotationParser(OrderLevels& levels, std::string_view text, const std::vector<NumberMatch>& nums)
      : NotationText(text, nums), levels_(levels) {}

  // j collects 条/項/号 values, h collects 編 to 目 values, and s collects only the subdivisions
  // matched on their own.
  bool run() {
    TibboPosKeyDetailJkgEx j;
    TibboPosKeyDetailHss h;
    TibboPosKeyDetailJkgEx s;
    Span sub;
    Span structural;
    bool is_jkg = true;
    const auto n = static_cast<int64_t>(cps_.size());
    for (int64_t i = 0; i < n; ++i) {
      // Subdivisions are tried at every index up to the first level character; only the earliest
      // match is kept.
      if (!sub.found && !levels_.level1.empty()) {
        Span got = parse_subdivisions(i, s);
        if (got.found) sub = got;
      }
      char32_t c = cps_[static_cast<size_t>(i)];
      // Only the first level character in the text is read; the loop ends there whether or not a
      // numeral precedes it.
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
    // A subdivision match that ends at or before the structural notation starts wins because it
    // comes first: a subdivision span of [0,3) beats a notation starting at 3, but not one
    // starting at 2.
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
    // A subdivision match is reported through the 条/項/号 detail, since the subdivision values live
    // in that detail.
    if (use_sub || is_jkg) {
      TibboPosKeyDetailJkgEx d = use_sub ? s : j;
      d.separator_dot = false;
      levels_.match_detail = d;
      levels_.match_is_jkg = true;
    } else {
      levels_.match_detail = h;
      levels_.match_is_jkg = false;
    }
    // Start and length are character counts, not bytes.
    levels_.match_start = static_cast<uint64_t>(chosen.start);
    levels_.match_length = static_cast<uint64_t>(chosen.end - chosen.start);
    return true;
  }

 private:
  const Numeral* numeral_starting(int64_t i) const {
    for (const Numeral& m : numerals_) {
      if (m.start == i) return &m;
    }
    return nullptr;
  }

  // Skips spaces backwards, so for "三 条" called at the space it returns the numeral covering 三;
  // the character reached must lie inside a numeral.
  const Numeral* numeral_before(int64_t i) const {
    if (i < 0 || i >= size()) return nullptr;
    while (i >= 0 && is_space(at(i))) --i;
    if (i < 0) return nullptr;
    return numeral_containing(i);
  }

  // Walks back over spaces from i and returns the index of a 第 found there; a numeral in between
  // blocks it.
  std::optional<int64_t> find_dai_before(int64_t i) const {
    while (i >= 0 && i < size()) {
      if (numeral_containing(i) != nullptr) return std::nullopt;
      if (!is_space(at(i))) break;
      --i;
    }
    if (i >= 0 && i < size() && at(i) == U'第') return i;
    return std::nullopt;
  }

  // Skips spaces forwards and returns the index of the first non-space if it is one of words;
  // nullopt when a numeral or only spaces come first.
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

  // Returns size() when only spaces remain, unlike LevelledReader's version, which returns -1.
  int64_t skip_spaces(int64_t i) const {
    while (i < size() && is_space(at(i))) ++i;
    return i;
  }

  // Accepts an optional 第, a numeral that starts exactly there and then the level character; for
  // "第一項" it returns the index of 項.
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
    // Slots are filled in order and reading stops at the first missing connector or numeral; for
    // "条の二の三" the first two slots get 2 and 3, and the result is the index after 三.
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

  // Matches level1 at the first non-space at or after p, then each deeper set in turn directly
  // after the previous match, stopping at the first empty set or miss.
  Span parse_subdivisions(int64_t p, TibboPosKeyDetailJkgEx& d) {
    Span span;
    if (levels_.level1.empty()) return span;
    int32_t q = skip_spaces_from(text_, static_cast<uint64_t>(p));
    if (q < 0) return span;
    // Clears the previous position and length so that last_len describes this match only.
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
    // Subdivisions always follow 号, and follow 条 or 項 only when no lower level was read; the 編
    // side never takes them. In 第三条第一号 they are therefore read by the nested 号 call.
    bool takes_subdivisions = level == U'号' || ((level == U'条' || level == U'項') && !read);
    if (takes_subdivisions) {
      Span s = parse_subdivisions(end, j);
      if (s.found) end = s.end;
    }
    return end;
  }

  // A level character with no numeral before it yields nothing; the span is widened back to a 第
  // separated from the numeral only by spaces.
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

  // Reads one level's main number, its branches and its lower levels; recursion ends because
  // lower_levels only returns deeper levels. The default case also covers 目.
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
    // parse_branches takes an initializer_list, so the one or two slots in br are passed according
    // to their count.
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
};

// The reader that honours the configured depths: every part is read, but
// only parts within the depth are recorded and linked.
class LevelledReader : NotationText {
  // A level character, whether it belongs to the 条/項/号 family, and its depth within that family,
  // which reaches compares against the configured depth.
  struct LevelChar {
    char32_t ch;
    bool jkg;
    uint8_t level;
  };
  // linked_end marks the end of the text that lies within the configured depths; it equals start
  // when even the top part is not recorded.
  struct Part {
    bool ok = false;
    int64_t start = 0;
    int64_t end = 0;
    int64_t linked_end = 0;
  };

 public:
  LevelledReader(OrderLevels& levels, std::string_view text, const std::vector<NumberMatch>& nums, uint8_t jkg_level,
                 uint8_t hss_level, bool at_start)
      : NotationText(text, nums), levels_(levels), jkg_level_(jkg_level), hss_level_(hss_level), at_start_(at_start) {}

  int64_t reach() const { return reach_; }

  // Only the first level character is tried; if it has no numeral before it, the reading fails
  // without looking at later ones.
  bool run() {
    if (at_start_) return run_at_start();
    for (int64_t j = 0; j < size(); ++j) {
      const LevelChar* lc = level_char(at(j));
      if (lc == nullptr) continue;
      return read_from(j, *lc);
    }
    return false;
  }

 private:
  // Only a notation that opens the text: its level char follows the first
  // numeral, after 第 and spaces. Any level char before that one would be
  // preceded by no numeral, and a later one cannot start at the text's start,
  // so the scan for the first level char stops there.
  bool run_at_start() {
    if (size() == 0) return false;
    int64_t q = 0;
    if (at(0) == U'第') {
      q = skip_spaces(1);
      // A 第 followed only by spaces ends the reading.
      if (q < 0) return false;
    }
    const Numeral* m = numeral_containing(q);
    if (m == nullptr || m->start != q) return false;
    const int64_t e = skip_spaces(m->end);
    if (e < 0) return false;
    const LevelChar* lc = level_char(at(e));
    if (lc == nullptr) return false;
    return read_from(e, *lc);
  }

  // The notation whose first level char is at j.
  bool read_from(int64_t j, const LevelChar& lc) {
    TibboPosKeyDetailJkgEx jd;
    TibboPosKeyDetailHss hd;
    Part part = parse_part(j, lc, &jd, &hd);
    // A reading that must open the text has to start at index 0, either at 第 or at the numeral.
    if (!part.ok || (at_start_ && part.start != 0)) return false;
    if (lc.jkg) {
      levels_.match_detail = jd;
    } else {
      levels_.match_detail = hd;
    }
    levels_.match_start = static_cast<uint64_t>(part.start);
    levels_.match_length = static_cast<uint64_t>(part.end - part.start);
    levels_.match_linked_length = static_cast<uint64_t>(part.linked_end - part.start);
    levels_.match_is_jkg = lc.jkg;
    return true;
  }

  // Depths run from 0: 条 0, 項 1, 号 2, and 編 0 down to 目 4.
  static const LevelChar* level_char(char32_t c) {
    static constexpr LevelChar kChars[] = {{U'条', true, 0},  {U'項', true, 1},  {U'号', true, 2},
                                           {U'編', false, 0}, {U'章', false, 1}, {U'節', false, 2},
                                           {U'款', false, 3}, {U'目', false, 4}};
    for (const LevelChar& lc : kChars) {
      if (lc.ch == c) return &lc;
    }
    return nullptr;
  }
  // With a 条/項/号 depth of 1, for example, 条 and 項 are recorded and 号 is not.
  bool reaches(const LevelChar& lc) const { return (lc.jkg ? jkg_level_ : hss_level_) >= lc.level; }

  // Index of the first non-space at or after i, or -1 when only spaces remain.
  int64_t skip_spaces(int64_t i) const {
    while (i < size() && is_space(at(i))) ++i;
    if (i < size()) return i;
    // Running out of text counts as having looked at its end, so a longer text could be read
    // differently.
    note(size());
    return -1;
  }

  // Walks back from j over spaces and returns the numeral covering the first non-space; the debug
  // check is made once rather than on each step.
  const Numeral* number_before(int64_t j) const {
    const bool trace = kovo::log::enabled(kovo::log::Level::Debug, kLogTarget);
    for (int64_t i = j - 1; i >= 0; --i) {
      if (trace) log_step(j - 1, i);
      if (const Numeral* m = numeral_containing(i)) return m;
      if (!is_space(at(i))) return nullptr;
    }
    return nullptr;
  }

  // Logs the character index with its byte offset and length; index k + 1 exists because
  // byte_starts_ holds one entry past the last character.
  void log_step(int64_t start, int64_t i) const {
    const auto k = static_cast<size_t>(i);
    const std::string from = std::to_string(start);
    const std::string pos = std::to_string(i);
    const std::string offset = std::to_string(byte_starts_[k]);
    const std::string len = std::to_string(byte_starts_[k + 1] - byte_starts_[k]);
    kovo::log::event(kovo::log::Level::Debug, kLogTarget, "number before level char",
                     {{"start", from}, {"pos", pos}, {"byte_offset", offset}, {"byte_len", len}});
  }

  // Widens a part back to a 第 separated from the numeral only by spaces; any other character, or a
  // numeral, keeps the numeral's own start.
  int64_t part_start(const Numeral& m) const {
    for (int64_t i = m.start - 1; i >= 0; --i) {
      if (numeral_containing(i) != nullptr) break;
      if (at(i) == U'第') return i;
      if (!is_space(at(i))) break;
    }
    return m.start;
  }

  // Branch numbers (の二 …) after the level char at j into `slots`; the end.
  int64_t read_branches(int64_t j, std::initializer_list<uint64_t*> slots, bool record) const {
    // Without branches the end is just past the level character. When record is false the branches
    // are still read, so the span covers them even though no value is stored.
    int64_t p = j + 1;
    for (uint64_t* slot : slots) {
      int64_t q = skip_spaces(p);
      if (q < 0) break;
      char32_t c = at(q);
      // A connector inside a numeral is not taken as a connector.
      if (numeral_containing(q) != nullptr || (c != U'の' && c != U'ノ' && c != 0xFF89)) break;
      int64_t r = skip_spaces(q + 1);
      if (r < 0) break;
      const Numeral* m = numeral_containing(r);
      if (m == nullptr) break;
      if (record) *slot = m->value;
      p = m->end;
    }
    return p;
  }

  // Position of the level char `w` of a deeper part that starts at p.
  std::optional<int64_t> next_level(int64_t p, char32_t w) const {
    int64_t q = skip_spaces(p);
    if (q < 0) return std::nullopt;
    if (at(q) == U'第') {
      q = skip_spaces(q + 1);
      // A second 第 ends the look-ahead.
      if (q < 0 || at(q) == U'第') return std::nullopt;
    }
    const Numeral* m = numeral_containing(q);
    if (m == nullptr) return std::nullopt;
    int64_t e = skip_spaces(m->end);
    if (e < 0 || at(e) != w) return std::nullopt;
    return e;
  }

  // Reads the numeral before the level character at j, the branches after it, at most one deeper
  // part and, for 号, the subdivisions. Values are stored only for levels within the configured
  // depth.
  Part parse_part(int64_t j, const LevelChar& lc, TibboPosKeyDetailJkgEx* jd, TibboPosKeyDetailHss* hd) {
    Part part;
    const Numeral* m = number_before(j);
    if (m == nullptr) return part;
    part.ok = true;
    part.start = part_start(*m);
    const bool record = reaches(lc);
    uint64_t* main = nullptr;
    switch (lc.ch) {
      case U'条':
        main = &jd->jkg.jou_oya;
        part.end = read_branches(j, {&jd->jkg.jou_eda1, &jd->jkg.jou_eda2, &jd->jkg.jou_eda3}, record);
        break;
      case U'項':
        main = &jd->jkg.kou_oya;
        part.end = read_branches(j, {&jd->jkg.kou_eda}, record);
        break;
      case U'号':
        main = &jd->jkg.gou_oya;
        part.end = read_branches(j, {&jd->jkg.gou_eda1, &jd->jkg.gou_eda2}, record);
        break;
      case U'編':
        main = &hd->hen_oya;
        part.end = read_branches(j, {&hd->hen_eda1, &hd->hen_eda2}, record);
        break;
      case U'章':
        main = &hd->syou_oya;
        part.end = read_branches(j, {&hd->syou_eda1, &hd->syou_eda2}, record);
        break;
      case U'節':
        main = &hd->setsu_oya;
        part.end = read_branches(j, {&hd->setsu_eda1, &hd->setsu_eda2}, record);
        break;
      case U'款':
        main = &hd->kan_oya;
        part.end = read_branches(j, {&hd->kan_eda}, record);
        break;
      default:
        main = &hd->moku_oya;
        part.end = read_branches(j, {&hd->moku_eda}, record);
        break;
    }
    if (record) *main = m->value;
    // For 第三条第一項第二号 with a depth of 1, the end lands after 号 while linked_end stays after 項,
    // because the 号 part does not reach and keeps the linked end it received.
    part.linked_end = record ? part.end : part.start;
    // As in read_lower, only the first deeper level that follows is read.
    for (char32_t w : lower_levels(lc.ch)) {
      std::optional<int64_t> at_w = next_level(part.end, w);
      if (!at_w) continue;
      const LevelChar* deeper = level_char(w);
      Part sub = parse_part(*at_w, *deeper, jd, hd);
      if (sub.ok) {
        part.end = sub.end;
        // A deeper part outside the depth still extends end but leaves linked_end where it was.
        if (reaches(*deeper)) part.linked_end = sub.linked_end;
      }
      break;
    }
    if (lc.ch == U'号') read_subdivisions(part, *jd);
    return part;
  }

  // Subdivision k is linked only when the depth is at least k + 3, one past 号's depth of 2;
  // reading stops at the first empty set or miss.
  void read_subdivisions(Part& part, TibboPosKeyDetailJkgEx& d) {
    OrderMatcherSet* sets[4] = {&levels_.level1, &levels_.level2, &levels_.level3, &levels_.level4};
    uint64_t* slots[4] = {&d.gou_saibun1, &d.gou_saibun2, &d.gou_saibun3, &d.gou_saibun4};
    for (int k = 0; k < 4; ++k) {
      if (sets[k]->empty()) return;
      int32_t p = skip_spaces_from(text_, static_cast<uint64_t>(part.end));
      if (p < 0) {
        note(size());
        return;
      }
      // match_at reads the text without going through at, so the furthest position it may inspect
      // is recorded here instead.
      note(p + kOrderReach);
      TibboOrder* o = sets[k]->match_at(text_, static_cast<uint64_t>(p));
      if (o == nullptr) return;
      part.end = p + sets[k]->last_len;
      if (jkg_level_ >= k + 3) {
        *slots[k] = o->value();
        part.linked_end = part.end;
      }
    }
  }

  OrderLevels& levels_;
  uint8_t jkg_level_;
  uint8_t hss_level_;
  bool at_start_;
};

// Clears every match field so that a failed reading leaves no earlier result behind.
void reset_result(OrderLevels& levels) {
  levels.match_start = 0;
  levels.match_length = 0;
  levels.match_linked_length = 0;
  levels.match_is_jkg = false;
  levels.match_detail = PosKeyDetailNone{};
}

}  // namespace

bool parse(OrderLevels& levels, std::string_view text) {
  reset_result(levels);
  if (text.empty()) return false;
  // A text without numerals cannot hold a notation.
  auto nums = jpn_number_matcher::find_numbers(text, false);
  if (!nums) return false;
  // Without configured depths everything read is linked.
  const bool found = NotationParser(levels, text, *nums).run();
  levels.match_linked_length = levels.match_length;
  return found;
}

}  // namespace halvren::pos_jkg_hss_parser

namespace halvren {

// Reads the first notation anywhere in the text, recording values only down to the given depths.
bool parse_pos_notation(OrderLevels& levels, std::string_view text, uint8_t jkg_level, uint8_t hss_level) {
  pos_jkg_hss_parser::reset_result(levels);
  if (text.empty()) return false;
  auto nums = jpn_number_matcher::find_numbers(text, false);
  if (!nums) return false;
  return pos_jkg_hss_parser::LevelledReader(levels, text, *nums, jkg_level, hss_level, false).run();
}

PrefixReading parse_pos_notation_prefix(OrderLevels& levels, std::string_view prefix, bool whole, bool at_start,
                                        uint8_t jkg_level, uint8_t hss_level) {
  pos_jkg_hss_parser::reset_result(levels);
  // An empty prefix matches nothing, and that is final only when the prefix is the whole text.
  if (prefix.empty()) return {false, whole};
  auto nums = jpn_number_matcher::find_numbers(prefix, false);
  // When the whole text has no numerals the answer is final without reading.
  if (!nums && whole) return {false, true};
  // Without a numeral nothing reaches the item markers, so the reading with
  // none changes no matcher and only tells how far the text was looked at.
  static const std::vector<NumberMatch> kNone;
  pos_jkg_hss_parser::LevelledReader reader(levels, prefix, nums ? *nums : kNone, jkg_level, hss_level, at_start);
  // The reader is still run without numerals so that its reach shows how far the text was looked
  // at, but nothing is reported as found.
  const bool found = reader.run() && nums.has_value();
  if (whole) return {found, true};
  // A numeral is read alike in the longer text unless its reading ran into
  // the prefix's end: it looks one character past itself at most (two after
  // a separator it gives back).
  const auto size = static_cast<int64_t>(char_count(prefix));
  // Reach must stay below two characters before the end; with size 10 and a numeral at [6,8), 8 +
  // 2 >= 10 lowers the bound to 6.
  int64_t reliable = size - 2;
  if (nums) {
    for (const NumberMatch& m : *nums) {
      // Only the first numeral that comes within two characters of the end lowers the bound.
      if (static_cast<int64_t>(m.char_start + m.char_len) + 2 >= size) {
        reliable = std::min(reliable, static_cast<int64_t>(m.char_start));
        break;
      }
    }
  }
  return {found, reader.reach() < reliable};
}

std::optional<ItemMarkers> match_item_markers(std::string_view text, uint64_t pos, OrderLevels& levels,
                                              uint8_t jkg_level) {
  // Each level is tried in turn at the position just after the previous match, without skipping
  // spaces. An empty or unmatched level is skipped and the next one is tried at the same position.
  if (text.empty()) return std::nullopt;
  OrderMatcherSet* sets[4] = {&levels.level1, &levels.level2, &levels.level3, &levels.level4};
  ItemMarkers out;
  uint64_t* slots[4] = {&out.detail.gou_saibun1, &out.detail.gou_saibun2, &out.detail.gou_saibun3,
                        &out.detail.gou_saibun4};
  const uint64_t from = pos;
  for (int k = 0; k < 4; ++k) {
    if (sets[k]->empty()) continue;
    TibboOrder* o = sets[k]->match_at(text, pos);
    if (o == nullptr) continue;
    const auto n = static_cast<uint64_t>(sets[k]->last_len);
    out.length += n;
    // With a depth of 3, a 3-unit level1 match followed by a 2-unit level2 match gives a length of
    // 5 and a linked length of 3.
    if (jkg_level >= k + 3) {
      *slots[k] = o->value();
      out.linked_length += n;
    }
    pos += n;
  }
  // Nothing matched when the position never moved.
  if (pos == from) return std::nullopt;
  return out;
}

std::string_view key_use_kbn_code(uint8_t hss_level) {
  // Depths 0 to 4 each map to a code; any other depth yields an empty view.
  static constexpr std::string_view kCodes[] = {"K10", "K20", "K30", "K40", "K50"};
  return hss_level < 5 ? kCodes[hss_level] : std::string_view();
}

}  // namespace halvren
