#include "tovil_core/exclude_words.h"

#include <algorithm>

#include "tovil_core/token_util.h"

namespace tovil_core {

std::vector<uint64_t> char_byte_offsets(std::string_view text) {
  std::vector<uint64_t> out;
  out.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) out.push_back(i);
  }
  out.push_back(text.size());
  return out;
}

namespace {

enum class LinkCheck { Accept, Conflict };

// How a word of `len` characters at `p` stands to the block's links; on a
// conflict, `resume` is the conflicting link's end.
LinkCheck check_links(const std::vector<Link>& links, uint64_t p, uint64_t len, uint64_t& resume) {
  for (const Link& l : links) {
    const uint64_t end = l.offset + l.length;
    if (l.offset == p && l.length == len) return LinkCheck::Accept;
    const bool shorter_prefix = l.offset == p && len < l.length;
    const bool starts_inside = l.offset < p && p < end;
    const bool ends_inside = p < l.offset && l.offset < p + len && p + len < end;
    if (shorter_prefix || starts_inside || ends_inside) {
      resume = end;
      return LinkCheck::Conflict;
    }
  }
  return LinkCheck::Accept;
}

}  // namespace

std::vector<JbnTextToken> scan_exclude_words(const ExclusionWords& ex, std::string_view text,
                                             const std::vector<Link>& links, const std::vector<uint64_t>& offsets) {
  std::vector<JbnTextToken> out;
  if (text.empty() || ex.index == nullptr || ex.words == nullptr || ex.word_chars == nullptr || ex.words->empty()) {
    return out;
  }
  const uint64_t n = offsets.empty() ? 0 : offsets.size() - 1;
  uint64_t p = 0;
  // Every round advances p by at least one character.
  while (p < n) {
    std::string_view rest = text.substr(offsets[p]);
    bool accepted = false;
    uint64_t next = p;
    for (uint32_t k : word_index::lookup(*ex.index, rest)) {
      if (k >= ex.words->size() || k >= ex.word_chars->size()) continue;
      const std::string& w = (*ex.words)[k];
      if (w.empty() || rest.substr(0, w.size()) != w) continue;
      const uint64_t chars = (*ex.word_chars)[k];
      const uint64_t len = std::min<uint64_t>(chars, n - p);
      uint64_t resume = p;
      if (check_links(links, p, len, resume) == LinkCheck::Conflict) {
        // A word never splits a link: give up this position and go on
        // behind the link.
        next = std::max(resume, p);
        break;
      }
      out.push_back(make_token(p, len, TokenType::OTHER_TEXT, ProcessType::NONE));
      next = p + std::max<uint64_t>(chars, 1);
      accepted = true;
      break;
    }
    p = accepted ? next : next + 1;
  }
  return out;
}

}  // namespace tovil_core
