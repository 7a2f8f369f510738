/*
 * Lower-cases UTF-8 text with ICU's root case map, and throws on failure instead of returning a
 * partial result.
 */
#include "lower_case.h"

#include <unicode/ucasemap.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace rgo {

std::string utf8_to_lower(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale name selects root rules, so the mapping does not depend on the process
  // locale.
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                           &ucasemap_close);
  if (U_FAILURE(status)) throw std::runtime_error("case map unavailable");
  // The guard keeps the length within the int32_t that ICU takes, with room left for the 16-byte
  // slack below.
  if (text.size() > static_cast<std::size_t>(INT32_MAX / 2)) throw std::length_error("text too long");
  const auto length = static_cast<int32_t>(text.size());
  // Lower-casing rarely grows UTF-8; when it does, ICU reports the exact
  // size needed and the call is repeated once.
  std::string out(text.size() + 16, '\0');
  int32_t written = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                         text.data(), length, &status);
  // On overflow, written holds the exact size required, and the retry uses a buffer of that size.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(static_cast<std::size_t>(written), '\0');
    written = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                   text.data(), length, &status);
  }
  if (U_FAILURE(status)) throw std::runtime_error("lower-casing failed");
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace rgo
