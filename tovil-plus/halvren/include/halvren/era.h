// The five built-in Japanese eras and era date codes: era digit, era year,
// month and day as one decimal number (5071215 is Reiwa 7-12-15).
//
// The clock and the time zone are injected so that callers and tests decide
// what "now" and "local midnight" mean:
//
//   halvren::FixedOffsetZone jst(9 * 3600);
//   halvren::EraTable table = halvren::build_era_table(jst);
//   halvren::to_wareki_date_code(jst.moment_at(2025, 12, 15, 0, 0, 0), table);  // 5071215
//
// Thread safety: the process-wide table is built once under a static
// initialiser and then only read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvren {

struct EraDefinition {
  std::string code;        // the era's digit
  std::string kanji_name;  // 明治 ...
  std::string short_name;  // 明 ...
  std::string start_ymd;   // first day, YYYYMMDD
  std::string alias_text;  // "明治,明,M"
};

// A fresh copy of the five rows, oldest first.
std::vector<EraDefinition> default_era_definitions();

// A point in time with the UTC offset in force there.
struct Moment {
  int64_t unix_seconds = 0;
  int32_t utc_offset_seconds = 0;
};

// Local calendar date of a moment in its own offset.
struct CivilDate {
  int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
};
CivilDate local_date(const Moment& m);

// The machine's time zone as the era table sees it.
class TimeZone {
 public:
  virtual ~TimeZone() = default;
  // Local midnight of the date, or none when the zone cannot name it.
  virtual std::optional<Moment> local_midnight(int64_t year, unsigned month, unsigned day) const = 0;
};

// A zone with one fixed offset and no daylight saving.
class FixedOffsetZone final : public TimeZone {
 public:
  explicit FixedOffsetZone(int32_t offset_seconds) : offset_(offset_seconds) {}
  std::optional<Moment> local_midnight(int64_t year, unsigned month, unsigned day) const override;
  Moment moment_at(int64_t year, unsigned month, unsigned day, int hour, int minute, int second) const;

 private:
  int32_t offset_;
};

// The process's local zone (the C library's view of TZ).
class SystemTimeZone final : public TimeZone {
 public:
  std::optional<Moment> local_midnight(int64_t year, unsigned month, unsigned day) const override;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Moment now() const = 0;
};

// The real time with the machine's current offset.
class SystemClock final : public Clock {
 public:
  Moment now() const override;
};

struct EraTableEntry {
  std::optional<std::string> code;
  std::optional<Moment> start;
};
using EraTable = std::vector<EraTableEntry>;

EraTable build_era_table(const TimeZone& zone);
// The table of the machine's zone, built on first use.
const EraTable& system_era_table();

// Era date code of the moment: seven digits for era years 1 to 99, eight
// from year 100 on (2118-12-31 is 51001231). -1 when the era year is below 0
// or does not fit 32 bits; 0 when the table holds no era.
int64_t to_wareki_date_code(const Moment& moment, const EraTable& table);
int64_t to_wareki_date_code(const Moment& moment);
inline int64_t today_wareki_date_code(const Clock& clock) { return to_wareki_date_code(clock.now()); }

// code digit, then era year, month and day with at least two digits each;
// -1 when a number is negative.
int64_t format_era_date_code(std::string_view code, int32_t era_year, int32_t month, int32_t day);

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d);
bool is_valid_civil(int64_t y, unsigned m, unsigned d);

}  // namespace halvren
