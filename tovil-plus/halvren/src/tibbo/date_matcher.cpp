/*
 * Finds dates in law text and returns them interleaved with the plain numerals around them, in
 * text order. DateFinder decodes the text once into code points and their byte starts, takes every
 * numeral from the number matcher, then at each 年 outside any item looks back for a year (an
 * untaken numeral, or 元 after an era alias) and forward for a 月 and then a 日 numeral. Numerals
 * used as an era year, month or day are marked taken rather than removed, and item_at searches
 * both sorted lists by character index, so the order of the lists is a rule every step depends on.
 * assemble then runs the number matcher again, with fractions kept, over each gap between dates.
 * to_era_date_code turns a found date into a packed era code, using the era list built once from
 * the shared era definitions.
 */
#include "halvren/date_matcher.h"

#include <algorithm>
#include <charconv>

#include "halvren/era.h"
#include "halvren/number_matcher.h"
#include "halvren/str_util.h"
#include "kovo_unicode/utf.h"

namespace halvren {

namespace {

// The from_chars result is ignored: text with no leading digits leaves v at 0.
int64_t read_int(std::string_view s) {
  int64_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// Each definition's comma-separated alias text becomes its alias list, and each era is inserted at
// the front, so the list runs in the reverse of the definitions' order. Both find_era_before
// (first alias match wins) and to_era_date_code (first era that fits wins) depend on this order.
std::vector<DateMatcherEra> build_eras() {
  std::vector<DateMatcherEra> eras;
  for (const EraDefinition& def : default_era_definitions()) {
    DateMatcherEra e;
    e.kanji_name = def.kanji_name;
    e.short_name = def.short_name;
    std::string_view aliases = def.alias_text;
    while (true) {
      size_t comma = aliases.find(',');
      // Text without commas gives a single alias; an empty alias text gives one empty alias, which
      // find_era_before skips.
      e.aliases.emplace_back(aliases.substr(0, comma));
      if (comma == std::string_view::npos) break;
      aliases.remove_prefix(comma + 1);
    }
    std::string_view ymd = def.start_ymd;
    // The start date is read at fixed positions as four year digits, two month digits and the rest
    // as the day.
    e.start_year = read_int(ymd.substr(0, 4));
    e.start_month = read_int(ymd.substr(4, 2));
    e.start_day = read_int(ymd.substr(6));
    e.code = static_cast<uint32_t>(read_int(def.code));
    eras.insert(eras.begin(), std::move(e));
  }
  return eras;
}

// Copies a number match's value and both spans; a missing kind becomes kNoNumberKind, and fraction
// digits are copied only when asked for.
DateMatch numeral_item(const NumberMatch& m, bool keep_fraction) {
  DateMatch d;
  d.value = m.value;
  d.char_start = m.char_start;
  d.char_len = m.char_len;
  d.byte_start = m.byte_start;
  d.byte_len = m.byte_len;
  d.kind = m.kind ? static_cast<uint8_t>(*m.kind) : kNoNumberKind;
  if (keep_fraction) d.fraction_digits = m.fraction_digits;
  return d;
}

class DateFinder {
 public:
  // starts_ gets one more entry than cps_, the text's byte size, so starts_[i] is valid for every
  // end index i up to cps_.size(); text_between and the byte spans of dates use that end entry.
  explicit DateFinder(std::string_view text) : text_(text) {
    size_t pos = 0;
    while (pos < text.size()) {
      starts_.push_back(pos);
      cps_.push_back(kovo::unicode::decode_utf8(text, pos));
    }
    starts_.push_back(text.size());
  }

  std::optional<std::vector<DateMatch>> run() {
    if (auto nums = jpn_number_matcher::find_numbers(text_, false)) {
      for (const NumberMatch& m : *nums) numerals_.push_back(Numeral{numeral_item(m, false), false});
    }
    size_t i = 0;
    while (i < cps_.size()) {
      // A 年 inside an untaken numeral or a date is not a year unit. try_date always returns an
      // index past i, so the loop always moves forward.
      if (cps_[i] != U'年' || item_at(i)) {
        ++i;
        continue;
      }
      i = try_date(i);
    }
    // Nothing is returned only when no numeral and no date was found; otherwise assemble runs the
    // number matcher again over the gaps.
    if (numerals_.empty() && dates_.empty()) return std::nullopt;
    return assemble();
  }

 private:
  // The working list: the numerals (a year, month or day taken into a date
  // is marked, not erased) and the dates, each in text order. A Gregorian
  // year keeps its numeral beside the date that starts with it; the numeral
  // is the one a lookup names.
  struct Numeral {
    // The numeral as the number matcher gave it, without fraction digits.
    DateMatch item;
    bool taken;
  };
  struct Held {
    // Points into numerals_ or dates_, so it holds only while neither vector grows.
    const DateMatch* item;
    bool is_date;
    size_t index;  // into numerals_ or dates_
  };

  static bool is_space(char32_t c) { return c == 0x0A || c == 0x0D || c == 0x20 || c == 0x3000; }

  // Binary search for the last entry whose char_start is at or before ci, then a check that ci
  // lies inside its span; the list must be sorted by char_start and free of overlaps. Example:
  // spans [2,4) and [6,8), ci 5: upper_bound stops at the span at 6, one step back gives [2,4),
  // and 5 >= 4 gives none.
  template <class V, class Get>
  static std::optional<size_t> holder(const V& list, size_t ci, Get get) {
    auto it = std::upper_bound(list.begin(), list.end(), ci,
                               [&](size_t c, const auto& e) { return c < get(e).char_start; });
    if (it == list.begin()) return std::nullopt;
    --it;
    const DateMatch& m = get(*it);
    if (ci >= m.char_start + m.char_len) return std::nullopt;
    return static_cast<size_t>(it - list.begin());
  }

  // An untaken numeral wins over a date at the same character, which is how a Gregorian year's
  // numeral stays the one found inside its date; a taken numeral is looked through to the date
  // that holds it.
  std::optional<Held> item_at(size_t ci) const {
    auto n = holder(numerals_, ci, [](const Numeral& e) -> const DateMatch& { return e.item; });
    if (n && !numerals_[*n].taken) return Held{&numerals_[*n].item, false, *n};
    auto d = holder(dates_, ci, [](const DateMatch& e) -> const DateMatch& { return e; });
    if (d) return Held{&dates_[*d], true, *d};
    return std::nullopt;
  }

  std::string text_between(size_t a, size_t b) const { return std::string(text_.substr(starts_[a], starts_[b] - starts_[a])); }

  struct EraHit {
    const DateMatcherEra* era;
    size_t start;  // character index of the alias
  };

  // Steps back from character p over spaces that lie outside every item, then tries each era's
  // aliases in list order against the bytes just before that point; every character of the matched
  // alias must also be outside items. Example: in 令和 5年, from the 5 at index 3 the space is
  // skipped, the alias 令和 matches bytes ending at index 2, and the hit starts at 0.
  std::optional<EraHit> find_era_before(size_t p) const {
    if (p == 0) return std::nullopt;
    size_t k = p;
    while (k > 0 && is_space(cps_[k - 1])) {
      if (item_at(k - 1)) return std::nullopt;
      --k;
    }
    if (k == 0) return std::nullopt;
    if (item_at(k - 1)) return std::nullopt;
    size_t stop_byte = starts_[k];
    for (const DateMatcherEra& era : date_matcher_eras()) {
      for (const std::string& alias : era.aliases) {
        // The size check keeps stop_byte - alias.size() from wrapping below zero.
        if (alias.empty() || alias.size() > stop_byte) continue;
        if (text_.substr(stop_byte - alias.size(), alias.size()) != alias) continue;
        size_t n = char_count(alias);
        if (n > k) continue;
        bool clear = true;
        for (size_t c = k - n; c < k && clear; ++c) clear = !item_at(c);
        if (clear) return EraHit{&era, k - n};
      }
    }
    return std::nullopt;
  }

  // The numeral holding `ci` when its value lies in [lo, hi] and `unit`
  // follows it (after spaces) outside every item; with the unit's index.
  std::optional<std::pair<size_t, size_t>> unit_after(size_t ci, int64_t lo, int64_t hi, char32_t unit) const {
    std::optional<Held> h = item_at(ci);
    // A date at the position, or a value outside [lo, hi], gives no unit.
    if (!h || h->is_date || h->item->value < lo || h->item->value > hi) return std::nullopt;
    size_t u = h->item->char_start + h->item->char_len;
    while (u < cps_.size() && is_space(cps_[u])) ++u;
    if (u >= cps_.size() || cps_[u] != unit || item_at(u)) return std::nullopt;
    return std::make_pair(h->index, u);
  }

  size_t skip_spaces(size_t ci) const {
    while (ci < cps_.size() && is_space(cps_[ci])) ++ci;
    return ci;
  }

  // A date ending in the 年 at index y; returns where the search goes on.
  size_t try_date(size_t y) {
    // Spaces between the year and 年 are allowed, so the year is the last non-space character
    // before it.
    size_t k = y;
    while (k > 0 && is_space(cps_[k - 1])) --k;
    if (k == 0) return y + 1;
    size_t prev = k - 1;
    DateMatch date;
    size_t begin = 0;
    size_t year_start = 0;
    std::optional<Held> held = item_at(prev);
    if (held) {
      // A 年 right after a date is left alone.
      if (held->is_date) return y + 1;
      Numeral& numeral = numerals_[held->index];
      int64_t v = numeral.item.value;
      year_start = numeral.item.char_start;
      begin = year_start;
      // Only a year below 100 looks for an era and is marked taken; a larger year stays an untaken
      // numeral beside the date, and with no era found the year below 100 is kept with era_code
      // left unset.
      if (v < 100) {
        if (auto hit = find_era_before(year_start)) {
          begin = hit->start;
          date.era_code = static_cast<int32_t>(hit->era->code);
          date.era_text = text_between(hit->start, year_start);
        }
        numeral.taken = true;
      }
      date.year = v;
      date.kind = numeral.item.kind;
    } else if (cps_[prev] == U'元') {
      auto hit = find_era_before(prev);
      if (!hit) return y + 1;
      year_start = prev;
      begin = hit->start;
      date.era_code = static_cast<int32_t>(hit->era->code);
      date.era_text = text_between(hit->start, prev);
      date.year = 1;
      date.kind = static_cast<uint8_t>(NumberKind::Kansuji);
    } else {
      return y + 1;
    }
    date.year_text = text_between(year_start, y + 1);
    size_t end = y + 1;
    date.precision = 1;
    // A month from 1 to 12 followed by 月 extends the date, and only then can a day from 1 to 31
    // followed by 日; precision counts the parts found, 1 to 3.
    if (auto month = unit_after(skip_spaces(end), 1, 12, U'月')) {
      Numeral& mi = numerals_[month->first];
      mi.taken = true;
      date.month = mi.item.value;
      date.month_text = text_between(mi.item.char_start, month->second + 1);
      end = month->second + 1;
      date.precision = 2;
      if (auto day = unit_after(skip_spaces(end), 1, 31, U'日')) {
        Numeral& di = numerals_[day->first];
        di.taken = true;
        date.day = di.item.value;
        date.day_text = text_between(di.item.char_start, day->second + 1);
        end = day->second + 1;
        date.precision = 3;
      }
    }
    // The span runs from the era alias (or the year when there is none) to just past the last unit
    // read.
    date.char_start = begin;
    date.char_len = end - begin;
    date.byte_start = starts_[begin];
    date.byte_len = starts_[end] - starts_[begin];
    // A year numeral can be as large as a numeral gets: the sum wraps as the
    // numerals' own arithmetic does, never overflows.
    const auto u = [](int64_t v) { return static_cast<uint64_t>(v); };
    // Packs era, year, month and day into one number; e.g. era code 5, year 3, month 4, day 1
    // gives 5*1000000 + 3*10000 + 4*100 + 1 = 5030401. A month or day of 0 or less counts as 0.
    date.value = static_cast<int64_t>(u(date.era_code) * 1000000 + u(date.year) * 10000 +
                                      u(date.month > 0 ? date.month : 0) * 100 + u(date.day > 0 ? date.day : 0));
    // The search runs left to right and goes on after each date, so dates
    // arrive in text order.
    dates_.push_back(std::move(date));
    return end;
  }

  // Runs the number matcher over characters [from, to) alone and shifts the results' character and
  // byte starts back into whole-text positions.
  void append_numerals(std::vector<DateMatch>& out, size_t from, size_t to) const {
    std::string_view seg = text_.substr(starts_[from], starts_[to] - starts_[from]);
    auto nums = jpn_number_matcher::find_numbers(seg, true);
    if (!nums) return;
    for (const NumberMatch& m : *nums) {
      DateMatch d = numeral_item(m, true);
      d.char_start += from;
      d.byte_start += starts_[from];
      out.push_back(std::move(d));
    }
  }

  // Fills each gap before, between and after the dates with freshly matched numerals, so no
  // numeral inside a date's span is repeated; with no dates the whole text is one gap.
  std::vector<DateMatch> assemble() const {
    std::vector<DateMatch> out;
    out.reserve(numerals_.size() + dates_.size());
    size_t prev_end = 0;
    for (const DateMatch& d : dates_) {
      append_numerals(out, prev_end, d.char_start);
      out.push_back(d);
      prev_end = d.char_start + d.char_len;
    }
    append_numerals(out, prev_end, cps_.size());
    return out;
  }

  std::string_view text_;
  std::vector<char32_t> cps_;
  std::vector<size_t> starts_;
  std::vector<Numeral> numerals_;
  std::vector<DateMatch> dates_;
};

}  // namespace

const std::vector<DateMatcherEra>& date_matcher_eras() {
  // A function-local static, built once on first use; C++ makes that first initialisation
  // thread-safe.
  static const std::vector<DateMatcherEra> eras = build_eras();
  return eras;
}

// Returns -1 for a plain numeral (precision 0), for a date before every known era, and for an era
// year of 100 or more.
int64_t DateMatch::to_era_date_code(bool fill_low) const {
  if (precision == 0) return -1;
  int64_t code = era_code;
  int64_t era_year = year;
  // A Gregorian date takes the first era, newest first, whose start is on or before it at the
  // date's precision, and its year becomes the year within that era: year 2020 against an era that
  // began in 2019 gives era year 2.
  if (era_code == 0) {
    const DateMatcherEra* found = nullptr;
    for (const DateMatcherEra& e : date_matcher_eras()) {
      bool fits;
      if (precision == 1) {
        fits = e.start_year <= year;
      } else if (precision == 2) {
        fits = e.start_year < year || (e.start_year == year && e.start_month <= month);
      } else {
        fits = e.start_year < year || (e.start_year == year && (e.start_month < month ||
                                                                (e.start_month == month && e.start_day <= day)));
      }
      if (fits) {
        found = &e;
        break;
      }
    }
    if (found == nullptr) return -1;
    era_year = year - found->start_year + 1;
    code = found->code;
  }
  // A three-digit era year would run into the next era digit.
  if (era_year >= 100) return -1;
  // A negative month or day counts as absent and is filled with 0 or 99; e.g. code 4, era year 2,
  // no month or day, fill_low false: 4*1000000 + 2*10000 + 99*100 + 99 = 4029999.
  int64_t filler = fill_low ? 0 : 99;
  int64_t m = month >= 0 ? month : filler;
  int64_t d = day >= 0 ? day : filler;
  return code * 1000000 + era_year * 10000 + m * 100 + d;
}

namespace hiduke_matcher {

std::optional<std::vector<DateMatch>> find_dates(std::string_view text) { return DateFinder(text).run(); }

}  // namespace hiduke_matcher

}  // namespace halvren
