// The input is split at NUL bytes: the first pieces are patterns, the last is
// the text. Both match kinds must agree with a direct search on every match.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kovo_ac/automaton.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0;;) {
    const std::size_t nul = in.find('\0', at);
    pieces.push_back(in.substr(at, nul == std::string_view::npos ? std::string_view::npos : nul - at));
    if (nul == std::string_view::npos) break;
    at = nul + 1;
  }
  const std::string_view text = pieces.back();
  pieces.pop_back();
  if (pieces.size() > 64) return 0;
  for (kovo::ac::MatchKind kind : {kovo::ac::MatchKind::Standard, kovo::ac::MatchKind::LeftmostLongest}) {
    kovo::ac::BuildResult r = kovo::ac::Automaton::build(std::span<const std::string_view>(pieces), kind);
    if (!r.ok()) continue;
    std::size_t last_end = 0;
    r.value().for_each_match(text, [&](const kovo::ac::Match& m) {
      if (m.value >= pieces.size() || m.end > text.size() || text.substr(m.start, m.end - m.start) != pieces[m.value]) {
        std::abort();
      }
      if (kind == kovo::ac::MatchKind::LeftmostLongest) {
        if (m.start < last_end) std::abort();
        last_end = m.end;
      }
    });
  }
  return 0;
}
