// Captions of document units: the title of an article ("第１条（目的）" gives
// "目的") or a bracketed heading line ("（定義）" gives "定義"), normalised so
// that differently worded labels compare equal.
//
//   auto caption = matching::extract_caption("第3条 本契約の目的等\n本文");  // "契約目的"
//
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace matching {

// The normalised caption of the first line of `text`, or none when that line
// is neither an article heading with a caption nor a bracketed line. The
// caption keeps at most 50 characters before normalisation and may be empty.
std::optional<std::string> extract_caption(std::string_view text);

// Removes, in this order: an article label (from the first 第 to the last 条
// after it), the words 等 and 本, the separators 、 and ・, hiragana, and
// ASCII and full-width digits.
std::string normalize_caption(std::string_view caption);

}  // namespace matching
