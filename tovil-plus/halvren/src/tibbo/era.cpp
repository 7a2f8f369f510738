/*
 * Holds the era definitions, proleptic Gregorian day arithmetic, time zones that map a local
 * midnight to a moment, and the conversion of a moment into a packed era date code.
 * build_era_table turns each definition's start date into a moment in a given zone, skipping
 * definitions whose date is malformed or impossible or that the zone cannot place.
 * to_wareki_date_code picks the latest era that started on or before the moment and formats era
 * code, era year, month and day as one number. The system-zone table is built once and reused.
 */
#include "halvren/era.h"

#include <charconv>
#include <ctime>

#include "halvren/str_util.h"

namespace halvren {

// Listed oldest first; to_wareki_date_code searches the table built from this order from its back,
// and build_eras in the date matcher reverses it.
std::vector<EraDefinition> default_era_definitions() {
  return {
      {"1", "明治", "明", "18681023", "明治,明,M"},
      {"2", "大正", "大", "19120730", "大正,大,T"},
      {"3", "昭和", "昭", "19261225", "昭和,昭,S"},
      {"4", "平成", "平", "19890108", "平成,平,H"},
      {"5", "令和", "令", "20190501", "令和,令,R"},
  };
}

// Day count of a civil date with 1970-01-01 as day 0, counting years from March so the leap day
// falls last; days_from_civil(1970, 1, 1) works out to 0.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

namespace {

// The inverse of days_from_civil: a day count back into year, month and day.
CivilDate civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return CivilDate{y + (m <= 2), m, d};
}

// Division that rounds toward negative infinity: floor_div(-1, 86400) is -1, so a second before
// local midnight falls on the day before, where plain division would give 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The whole text must parse; from_chars accepts a leading minus, so negative values can come back.
bool read_decimal(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

// The range check comes first; the round trip then rejects days the month lacks, since
// days_from_civil(2023, 2, 30) lands on 2 March and does not read back as 30 February.
bool is_valid_civil(int64_t y, unsigned m, unsigned d) {
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  CivilDate back = civil_from_days(days_from_civil(y, m, d));
  return back.year == y && back.month == m && back.day == d;
}

CivilDate local_date(const Moment& m) {
  return civil_from_days(floor_div(m.unix_seconds + m.utc_offset_seconds, 86400));
}

std::optional<Moment> FixedOffsetZone::local_midnight(int64_t year, unsigned month, unsigned day) const {
  return moment_at(year, month, day, 0, 0, 0);
}

Moment FixedOffsetZone::moment_at(int64_t year, unsigned month, unsigned day, int hour, int minute,
                                  int second) const {
  // Local seconds minus the offset give UTC: with an offset of 32400, local midnight is 32400
  // seconds before the same wall time in UTC.
  int64_t local = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return Moment{local - offset_, offset_};
}

std::optional<Moment> SystemTimeZone::local_midnight(int64_t year, unsigned month, unsigned day) const {
  std::tm tm{};
  tm.tm_year = static_cast<int>(year - 1900);
  tm.tm_mon = static_cast<int>(month) - 1;
  tm.tm_mday = static_cast<int>(day);
  // -1 lets mktime decide whether daylight time applies; a result of -1 is treated as failure.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  std::tm back{};
  if (localtime_r(&t, &back) == nullptr) return std::nullopt;
  return Moment{static_cast<int64_t>(t), static_cast<int32_t>(back.tm_gmtoff)};
}

Moment SystemClock::now() const {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return Moment{static_cast<int64_t>(t), static_cast<int32_t>(tm.tm_gmtoff)};
}

EraTable build_era_table(const TimeZone& zone) {
  EraTable table;
  for (const EraDefinition& def : default_era_definitions()) {
    // Fewer than eight characters cannot hold the YYYYMMDD start date.
    if (char_count(def.start_ymd) < 8) continue;
    int64_t y = 0, m = 0, d = 0;
    if (!read_decimal(substring_chars(def.start_ymd, 0, 4), y) || !read_decimal(substring_chars(def.start_ymd, 4, 6), m) ||
        !read_decimal(substring_chars(def.start_ymd, 6, 8), d)) {
      continue;
    }
    // Checked before the casts to unsigned, since read_decimal can return a negative month or day.
    if (m < 1 || m >= 13 || d < 1 || d >= 32) continue;
    if (!is_valid_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(d))) continue;
    std::optional<Moment> start = zone.local_midnight(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
    if (!start) continue;
    // Kept entries stay in definition order, which the backward search in to_wareki_date_code
    // relies on.
    table.push_back(EraTableEntry{def.code, start});
  }
  return table;
}

const EraTable& system_era_table() {
  static const EraTable table = build_era_table(SystemTimeZone());
  return table;
}

// Joins the code text with two-digit era year, month and day and reads the result as one number:
// code "4" with 2, 6, 1 gives "4020601", that is 4020601. A field of three or more digits widens
// the text, and a code with non-digits gives -1.
int64_t format_era_date_code(std::string_view code, int32_t era_year, int32_t month, int32_t day) {
  if (era_year < 0 || month < 0 || day < 0) return -1;
  auto two = [](int32_t v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
  };
  std::string text(code);
  text += two(era_year) + two(month) + two(day);
  uint64_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v > INT64_MAX) return -1;
  return static_cast<int64_t>(v);
}

// With no entry that has a start the result is 0. The era is the last started entry, searched from
// the back, whose start is at or before the moment; a moment before every era falls back to the
// earliest.
int64_t to_wareki_date_code(const Moment& moment, const EraTable& table) {
  const EraTableEntry* era = nullptr;
  const EraTableEntry* earliest = nullptr;
  for (const EraTableEntry& e : table) {
    if (e.start && earliest == nullptr) earliest = &e;
  }
  if (earliest == nullptr) return 0;
  for (size_t i = table.size(); i-- > 0;) {
    const EraTableEntry& e = table[i];
    if (e.start && e.start->unix_seconds <= moment.unix_seconds) {
      era = &e;
      break;
    }
  }
  if (era == nullptr) era = earliest;
  CivilDate date = local_date(moment);
  CivilDate start = local_date(*era->start);
  // Era years count calendar years, not anniversaries: an era starting in 2019 gives 2 for any
  // date in 2020.
  int64_t era_year = date.year - start.year + 1;
  if (era_year < 0 || era_year > INT32_MAX) return -1;
  return format_era_date_code(era->code.value_or(""), static_cast<int32_t>(era_year),
                              static_cast<int32_t>(date.month), static_cast<int32_t>(date.day));
}

int64_t to_wareki_date_code(const Moment& moment) { return to_wareki_date_code(moment, system_era_table()); }

}  // namespace halvren
