// Splitting at a one-byte separator, keeping empty pieces ("a::b" has three).
#pragma once

#include <string_view>
#include <vector>

namespace halvren {

// Calls on_piece(piece) for each piece in order until it returns false.
template <class F>
void for_each_piece(std::string_view text, char sep, F&& on_piece) {
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sep, start);
    std::string_view piece = text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    if (!on_piece(piece) || at == std::string_view::npos) return;
    start = at + 1;
  }
}

// The first `keep` pieces; *total (when given) receives the count of all pieces.
inline std::vector<std::string_view> split_keep_empty(std::string_view text, char sep, size_t keep,
                                                      size_t* total = nullptr) {
  std::vector<std::string_view> out;
  size_t n = 0;
  for_each_piece(text, sep, [&](std::string_view p) {
    if (out.size() < keep) out.push_back(p);
    ++n;
    return true;
  });
  if (total != nullptr) *total = n;
  return out;
}

}  // namespace halvren
