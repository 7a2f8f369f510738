/*
 * Serializes Link and Scope records into a flat little-endian byte cache, predicts the encoded
 * size, and decodes the bytes back with validation. Writers append fields through the put_
 * helpers, and the size functions add the same byte counts without writing. LinkReader reads the
 * fields back in the same order through CacheReader primitives and stops at the first failure,
 * which it keeps in a CacheError. Links nest through a token's hou_link and scopes nest through
 * exclude_list; only reading checks depth against kMaxCachedLinkDepth. A change to the field order
 * in the writer, the size function or the reader must be made in all three.
 */
#include "tovil_core/link_cache.h"

#include <algorithm>
#include <cstring>

namespace tovil_core {

namespace {

// Room reserved up front for a list: what fits in 1 MiB of its elements.
template <class T>
size_t reservation(uint64_t count) {
  // Caps the up-front reserve so a corrupt count cannot force a huge allocation. For example, with
  // sizeof(T) of 64 the cap is 16384 elements. A bogus count of 10^12 still reserves only that
  // much, and the loop then fails with UnexpectedEnd when the bytes run out.
  constexpr uint64_t kMax = (uint64_t{1} << 20) / sizeof(T);
  return static_cast<size_t>(std::min(count, kMax));
}

// Length of the valid UTF-8 prefix; error_len is the length of the bad
// sequence when it is known (not a truncated sequence at the end).
bool validate_utf8(const uint8_t* s, size_t n, uint64_t& valid_up_to, std::optional<uint64_t>& error_len) {
  // Walks one sequence at a time. A lead byte fixes the length, and lo/hi bound only the first
  // continuation byte: E0 needs A0..BF (no overlong forms), ED needs 80..9F (no surrogates), F0
  // needs 90..BF, and F4 needs 80..8F (nothing above U+10FFFF).
  size_t i = 0;
  while (i < n) {
    uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      // Lone continuation bytes, C0, C1 and F5..FF cannot start a sequence, so the bad sequence is
      // exactly one byte long.
      valid_up_to = i;
      error_len = 1;
      return false;
    }
    for (size_t k = 1; k < len; ++k) {
      // Running out of input mid-sequence leaves error_len empty. For example, 41 E2 82 gives
      // valid_up_to 1 with no length.
      if (i + k >= n) {
        valid_up_to = i;
        error_len.reset();
        return false;
      }
      uint8_t b = s[i + k];
      uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (b < l || b > h) {
        valid_up_to = i;
        // k counts the lead byte plus the continuation bytes that passed. For example, E2 82 41
        // fails at k 2, so error_len is 2 and the 41 is not included.
        error_len = k;
        return false;
      }
    }
    i += len;
  }
  return true;
}

// Four bytes, least significant first.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// A u64 byte count followed by the raw bytes, with no terminator. Reading the string back requires
// the bytes to be valid UTF-8.
void put_text(std::vector<uint8_t>& out, const std::string& s) {
  append_cache_u64(out, s.size());
  out.insert(out.end(), s.begin(), s.end());
}
// The same 0/1 byte serves as a bool field and as a presence tag for optionals. The reader decides
// which error kind a bad byte produces.
void put_flag(std::vector<uint8_t>& out, bool b) { out.push_back(b ? 1 : 0); }
template <class E>
void put_enum(std::vector<uint8_t>& out, E e) {
  put_u32(out, static_cast<uint32_t>(e));
}
template <class E>
void put_opt_enum(std::vector<uint8_t>& out, const std::optional<E>& e) {
  // A presence byte, then the 4-byte value only when present.
  put_flag(out, e.has_value());
  if (e) put_enum(out, *e);
}
void put_opt_text(std::vector<uint8_t>& out, const std::optional<std::string>& s) {
  put_flag(out, s.has_value());
  if (s) put_text(out, *s);
}
void put_text_list(std::vector<uint8_t>& out, const std::vector<std::string>& l) {
  append_cache_u64(out, l.size());
  for (const std::string& s : l) put_text(out, s);
}

void put_detail(std::vector<uint8_t>& out, const halvren::TibboPosKeyDetail& d) {
  // The variant's alternative index comes first; LinkReader::detail maps 0..4 back to
  // alternatives. Alternatives other than the three below write only this index.
  put_u32(out, static_cast<uint32_t>(d.index()));
  if (const auto* h = std::get_if<halvren::TibboPosKeyDetailHss>(&d)) {
    // Thirteen u64 values in a fixed order, which LinkReader::detail reads back in the same
    // sequence.
    for (uint64_t v : {h->hen_oya, h->hen_eda1, h->hen_eda2, h->syou_oya, h->syou_eda1, h->syou_eda2, h->setsu_oya,
                       h->setsu_eda1, h->setsu_eda2, h->kan_oya, h->kan_eda, h->moku_oya, h->moku_eda}) {
      append_cache_u64(out, v);
    }
  } else if (const auto* j = std::get_if<halvren::TibboPosKeyDetailJkgEx>(&d)) {
    const auto& k = j->jkg;
    for (uint64_t v : {k.jou_oya, k.jou_eda1, k.jou_eda2, k.jou_eda3, k.kou_oya, k.kou_eda, k.gou_oya, k.gou_eda1,
                       k.gou_eda2, j->gou_saibun1, j->gou_saibun2, j->gou_saibun3, j->gou_saibun4}) {
      append_cache_u64(out, v);
    }
    put_flag(out, j->separator_dot);
  } else if (const auto* s = std::get_if<halvren::TibboPosKeyDetailSento>(&d)) {
    put_text(out, s->text);
  }
}

void put_token(std::vector<uint8_t>& out, const JbnTextToken& t) {
  // The field order must stay in step with LinkReader::token and token_size.
  append_cache_u64(out, t.offset);
  append_cache_u64(out, t.length);
  append_cache_u64(out, t.linked_length);
  put_enum(out, t.token_type);
  put_enum(out, t.process_type);
  append_cache_u64(out, t.relative_pos_count);
  put_flag(out, t.hou_link.has_value());
  // The nested link is written inline and recursively. On read, each nesting level raises the
  // depth by one.
  if (t.hou_link) write_link_cache(*t.hou_link, out);
  put_flag(out, t.douhou.has_value());
  if (t.douhou) {
    put_text(out, t.douhou->linked_text);
    put_text_list(out, t.douhou->format);
    put_text_list(out, t.douhou->title);
  }
  put_flag(out, t.poskey_detail.has_value());
  if (t.poskey_detail) put_detail(out, *t.poskey_detail);
  put_opt_enum(out, t.poskey_use_kbn);
  put_opt_enum(out, t.poskey_soz_bunrui);
  put_opt_enum(out, t.jkg_level);
  put_opt_enum(out, t.hss_level);
  append_cache_u64(out, t.index);
  // Stored as the 4-byte two's-complement pattern, so a negative index such as -1 round-trips
  // through CacheReader::i32.
  put_u32(out, static_cast<uint32_t>(t.keisyou_token_index));
  put_flag(out, t.setsuzokugo_conf.has_value());
  if (t.setsuzokugo_conf) {
    put_text(out, t.setsuzokugo_conf->setsuzokugo);
    put_opt_text(out, t.setsuzokugo_conf->group);
    put_opt_text(out, t.setsuzokugo_conf->attribute);
  }
}

// Mirrors put_text: an 8-byte length plus the bytes.
uint64_t text_size(const std::string& s) { return 8 + s.size(); }
// One tag byte, plus the text only when present.
uint64_t opt_text_size(const std::optional<std::string>& s) { return s ? 1 + text_size(*s) : 1; }
uint64_t list_size(const std::vector<std::string>& l) {
  uint64_t n = 8;
  for (const std::string& s : l) n += text_size(s);
  return n;
}

uint64_t detail_size(const halvren::TibboPosKeyDetail& d) {
  switch (halvren::detail_kind(d)) {
    // 4 bytes of variant index plus 13 u64 values gives 108. Jkg adds the one-byte separator flag,
    // giving 109.
    case halvren::PosKeyDetailKind::Hss: return 4 + 13 * 8;
    case halvren::PosKeyDetailKind::Jkg: return 4 + 13 * 8 + 1;
    case halvren::PosKeyDetailKind::Sento: return 4 + text_size(std::get<halvren::TibboPosKeyDetailSento>(d).text);
    // Kinds without a payload encode only the 4-byte index.
    default: return 4;
  }
}

uint64_t token_size(const JbnTextToken& t) {
  // 41 = offset 8 + length 8 + linked_length 8 + token_type 4 + process_type 4 +
  // relative_pos_count 8 + hou_link tag 1.
  uint64_t n = 41;
  // link_cache_size adds to n rather than assigning it.
  if (t.hou_link) link_cache_size(*t.hou_link, n);
  n += t.douhou ? 1 + text_size(t.douhou->linked_text) + list_size(t.douhou->format) + list_size(t.douhou->title) : 1;
  n += t.poskey_detail ? 1 + detail_size(*t.poskey_detail) : 1;
  // One presence tag byte for each of the four optional enums that follow.
  n += 4;
  n += t.poskey_use_kbn ? 4 : 0;
  n += t.poskey_soz_bunrui ? 4 : 0;
  n += t.jkg_level ? 4 : 0;
  n += t.hss_level ? 4 : 0;
  // index 8 + keisyou_token_index 4.
  n += 12;
  if (t.setsuzokugo_conf) {
    n += 1 + text_size(t.setsuzokugo_conf->setsuzokugo) + opt_text_size(t.setsuzokugo_conf->group) +
         opt_text_size(t.setsuzokugo_conf->attribute);
  } else {
    n += 1;
  }
  return n;
}

// ---------------------------------------------------------------- reading --

class LinkReader {
 public:
  // Holds a reference only; the CacheReader's position advances as fields are read. error records
  // the first failure from any method.
  explicit LinkReader(CacheReader& r) : r_(r) {}

  // Reads fields in write_link_cache order. depth counts how many hou_link hops lie above this
  // link.
  bool link(Link& l, int depth) {
    // read_link_cache starts at 0, so a link at depth kMaxCachedLinkDepth still reads. A hou_link
    // inside one of its tokens would be at depth kMaxCachedLinkDepth + 1 and fails with TooDeep.
    if (depth > kMaxCachedLinkDepth) {
      error.kind = CacheErrorKind::TooDeep;
      return false;
    }
    uint32_t e = 0;
    // A 4-byte enum that must be below kLinkTypeCount before it is cast.
    if (!r_.enumeration(kLinkTypeCount, e, error)) return false;
    l.link_type = static_cast<LinkType>(e);
    if (!r_.u64(l.offset, error) || !r_.u64(l.length, error)) return false;
    for (std::string* s : {&l.jtt_cd, &l.hou_cd, &l.hou_sbt_name, &l.hou_name, &l.poskey_from, &l.poskey_to}) {
      if (!r_.text(*s, error)) return false;
    }
    if (!r_.flag(l.delete_flg, error)) return false;
    if (!r_.enumeration(kFutekikakuKindCount, e, error)) return false;
    l.futekikaku = static_cast<FutekikakuKind>(e);
    if (!r_.flag(l.hyo_keisyo, error) || !r_.u64(l.index, error)) return false;
    bool present = false;
    if (!r_.tag(present, error)) return false;
    if (present) {
      uint64_t v = 0;
      if (!r_.u64(v, error)) return false;
      l.keisyo_link_index = v;
    }
    uint64_t count = 0;
    if (!r_.u64(count, error)) return false;
    // Reserve is capped by reservation; the true count is enforced by the loop hitting the end of
    // data.
    l.comp_token_list.reserve(reservation<JbnTextToken>(count));
    for (uint64_t i = 0; i < count; ++i) {
      JbnTextToken t;
      // Tokens stay at the link's depth; token raises it only for its own hou_link.
      if (!token(t, depth)) return false;
      l.comp_token_list.push_back(std::move(t));
    }
    if (!r_.text(l.inyou_sys_kbn, error) || !r_.tag(present, error)) return false;
    if (present) {
      ErrorInfo info;
      if (!r_.text(info.error_cd, error) || !r_.text(info.error_message, error)) return false;
      l.error_info = std::move(info);
    }
    return true;
  }

  // Expects a u64 count before the entries at every level, including the outermost.
  // write_scope_vec_cache writes counts only for nested exclude lists, so the outer count must
  // come from elsewhere in the stream.
  bool scopes(std::vector<Scope>& out, int depth) {
    if (depth > kMaxCachedLinkDepth) {
      error.kind = CacheErrorKind::TooDeep;
      return false;
    }
    uint64_t count = 0;
    if (!r_.u64(count, error)) return false;
    out.reserve(reservation<Scope>(count));
    for (uint64_t i = 0; i < count; ++i) {
      Scope s;
      for (std::string* t : {&s.scope_text, &s.scope_text_from, &s.scope_text_to, &s.pos, &s.pos_from, &s.pos_to}) {
        if (!r_.text(*t, error)) return false;
      }
      if (!enum_into(kJkgLevelCount, s.jkg_level) || !enum_into(kHssLevelCount, s.hss_level) ||
          !enum_into(kJkgLevelCount, s.jkg_level_from) || !enum_into(kJkgLevelCount, s.jkg_level_to) ||
          !enum_into(kHssLevelCount, s.hss_level_from) || !enum_into(kHssLevelCount, s.hss_level_to)) {
        return false;
      }
      // Each exclude list is one level deeper, so nesting is bounded by the same TooDeep check.
      if (!scopes(s.exclude_list, depth + 1)) return false;
      out.push_back(std::move(s));
    }
    return true;
  }

  // Filled by CacheReader on bad data, or set to TooDeep here. Meaningful only after a method
  // returns false.
  CacheError error;

 private:
  // Reads a 4-byte value checked below count, then casts it to the enum type.
  template <class E>
  bool enum_into(uint32_t count, E& out) {
    uint32_t v = 0;
    if (!r_.enumeration(count, v, error)) return false;
    out = static_cast<E>(v);
    return true;
  }
  // Reads a tag byte; when it is absent, out is left as it was and the call succeeds.
  template <class E>
  bool opt_enum(uint32_t count, std::optional<E>& out) {
    bool present = false;
    if (!r_.tag(present, error)) return false;
    if (!present) return true;
    E v{};
    if (!enum_into(count, v)) return false;
    out = v;
    return true;
  }
  // Constructs the string before reading, so on a text failure out holds an empty value.
  bool opt_text(std::optional<std::string>& out) {
    bool present = false;
    if (!r_.tag(present, error)) return false;
    if (!present) return true;
    return r_.text(out.emplace(), error);
  }
  bool text_list(std::vector<std::string>& out) {
    uint64_t count = 0;
    if (!r_.u64(count, error)) return false;
    out.reserve(reservation<std::string>(count));
    for (uint64_t i = 0; i < count; ++i) {
      if (!r_.text(out.emplace_back(), error)) return false;
    }
    return true;
  }

  // Only variant indices 0..4 are accepted; anything larger fails with InvalidEnum.
  bool detail(halvren::TibboPosKeyDetail& d) {
    uint32_t v = 0;
    if (!r_.enumeration(5, v, error)) return false;
    // After the enumeration check, the default branch can only be index 3.
    switch (v) {
      case 0: d = halvren::PosKeyDetailNone{}; return true;
      case 4: d = halvren::PosKeyDetailUnknown{}; return true;
      case 1: {
        auto& h = d.emplace<halvren::TibboPosKeyDetailHss>();
        for (uint64_t* p : {&h.hen_oya, &h.hen_eda1, &h.hen_eda2, &h.syou_oya, &h.syou_eda1, &h.syou_eda2,
                            &h.setsu_oya, &h.setsu_eda1, &h.setsu_eda2, &h.kan_oya, &h.kan_eda, &h.moku_oya,
                            &h.moku_eda}) {
          if (!r_.u64(*p, error)) return false;
        }
        return true;
      }
      case 2: {
        auto& j = d.emplace<halvren::TibboPosKeyDetailJkgEx>();
        auto& k = j.jkg;
        for (uint64_t* p : {&k.jou_oya, &k.jou_eda1, &k.jou_eda2, &k.jou_eda3, &k.kou_oya, &k.kou_eda, &k.gou_oya,
                            &k.gou_eda1, &k.gou_eda2, &j.gou_saibun1, &j.gou_saibun2, &j.gou_saibun3,
                            &j.gou_saibun4}) {
          if (!r_.u64(*p, error)) return false;
        }
        return r_.flag(j.separator_dot, error);
      }
      default: return r_.text(d.emplace<halvren::TibboPosKeyDetailSento>().text, error);
    }
  }

  // Mirrors put_token field by field and stops at the first failing field.
  bool token(JbnTextToken& t, int depth) {
    if (!r_.u64(t.offset, error) || !r_.u64(t.length, error) || !r_.u64(t.linked_length, error)) return false;
    if (!enum_into(kTokenTypeCount, t.token_type) || !enum_into(kProcessTypeCount, t.process_type)) return false;
    if (!r_.u64(t.relative_pos_count, error)) return false;
    bool present = false;
    if (!r_.tag(present, error)) return false;
    // The nested link is read one level deeper than this token's owner.
    if (present && !link(t.hou_link.emplace(), depth + 1)) return false;
    if (!r_.tag(present, error)) return false;
    if (present) {
      Douhou& d = t.douhou.emplace();
      if (!r_.text(d.linked_text, error) || !text_list(d.format) || !text_list(d.title)) return false;
    }
    if (!r_.tag(present, error)) return false;
    if (present && !detail(t.poskey_detail.emplace())) return false;
    if (!opt_enum(kPosKeyUseKbnCount, t.poskey_use_kbn) || !opt_enum(halvren::kDanrakuInfoCount, t.poskey_soz_bunrui) ||
        !opt_enum(kJkgLevelCount, t.jkg_level) || !opt_enum(kHssLevelCount, t.hss_level)) {
      return false;
    }
    // The index is read as signed to match the u32-cast write in put_token.
    if (!r_.u64(t.index, error) || !r_.i32(t.keisyou_token_index, error)) return false;
    if (!r_.tag(present, error)) return false;
    if (present) {
      Setsuzokugo& s = t.setsuzokugo_conf.emplace();
      if (!r_.text(s.setsuzokugo, error) || !opt_text(s.group) || !opt_text(s.attribute)) return false;
    }
    return true;
  }

  CacheReader& r_;
};

}  // namespace

// Least significant byte first: 0x0102 becomes 02 01 00 00 00 00 00 00.
void append_cache_u64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Builds a message from the fields that matter for each kind. byte, valid_up_to, error_len, value
// and count are read only for their own kinds.
std::string CacheError::to_string() const {
  switch (kind) {
    case CacheErrorKind::UnexpectedEnd: return "unexpected end of data";
    case CacheErrorKind::InvalidFlag: return "invalid flag: " + std::to_string(byte);
    case CacheErrorKind::InvalidOptionTag: return "invalid option tag: " + std::to_string(byte);
    case CacheErrorKind::InvalidText: {
      std::string s = "invalid text: valid up to " + std::to_string(valid_up_to);
      if (error_len) s += ", invalid sequence of " + std::to_string(*error_len);
      return s;
    }
    case CacheErrorKind::InvalidEnum:
      return "invalid enumeration value: " + std::to_string(value) + ", expected variant index 0 <= i < " +
             std::to_string(count);
    case CacheErrorKind::TooDeep: return "cached links nested too deep";
  }
  // Reached only for a kind value outside the listed cases.
  return "invalid cache data";
}

// On a short read it resets the error to the end-of-data case and leaves pos_ unmoved. On success,
// at points at n bytes inside bytes_.
bool CacheReader::take(size_t n, const uint8_t*& at, CacheError& error) {
  if (remaining() < n) {
    error = CacheError{};
    error.kind = CacheErrorKind::UnexpectedEnd;
    return false;
  }
  at = bytes_.data() + pos_;
  pos_ += n;
  return true;
}

// Rebuilds a little-endian value by shifting from the last byte down. For example, 2A 00 00 00 00
// 00 00 00 gives 42.
bool CacheReader::u64(uint64_t& out, CacheError& error) {
  const uint8_t* p = nullptr;
  if (!take(8, p, error)) return false;
  out = 0;
  for (int i = 7; i >= 0; --i) out = out << 8 | p[i];
  return true;
}

// Same byte order on 4 bytes; the uint32 bit pattern is reinterpreted as signed.
bool CacheReader::i32(int32_t& out, CacheError& error) {
  const uint8_t* p = nullptr;
  if (!take(4, p, error)) return false;
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
  out = static_cast<int32_t>(v);
  return true;
}

// Any byte other than 0 or 1 fails, and the byte is kept for the message.
bool CacheReader::flag(bool& out, CacheError& error) {
  const uint8_t* p = nullptr;
  if (!take(1, p, error)) return false;
  if (*p > 1) {
    error = CacheError{};
    error.kind = CacheErrorKind::InvalidFlag;
    error.byte = *p;
    return false;
  }
  out = *p == 1;
  return true;
}

// The same 0/1 check as flag, but reported as an option tag error.
bool CacheReader::tag(bool& present, CacheError& error) {
  const uint8_t* p = nullptr;
  if (!take(1, p, error)) return false;
  if (*p > 1) {
    error = CacheError{};
    error.kind = CacheErrorKind::InvalidOptionTag;
    error.byte = *p;
    return false;
  }
  present = *p == 1;
  return true;
}

// Negative stored values become large unsigned ones and fail the range check. For example, -1
// reads as 4294967295, which is at least count.
bool CacheReader::enumeration(uint32_t count, uint32_t& out, CacheError& error) {
  int32_t v = 0;
  if (!i32(v, error)) return false;
  out = static_cast<uint32_t>(v);
  if (out >= count) {
    error = CacheError{};
    error.kind = CacheErrorKind::InvalidEnum;
    error.value = out;
    error.count = count;
    return false;
  }
  return true;
}

// Checks the declared length against the remaining bytes before touching them, so a huge length
// fails as UnexpectedEnd. The 8 length bytes are already consumed by then.
bool CacheReader::text(std::string& out, CacheError& error) {
  uint64_t len = 0;
  if (!u64(len, error)) return false;
  if (remaining() < len) {
    error = CacheError{};
    error.kind = CacheErrorKind::UnexpectedEnd;
    return false;
  }
  const uint8_t* p = bytes_.data() + pos_;
  uint64_t valid = 0;
  std::optional<uint64_t> bad;
  // valid_up_to in the error is relative to the start of the text bytes, not the whole buffer.
  if (!validate_utf8(p, static_cast<size_t>(len), valid, bad)) {
    error = CacheError{};
    error.kind = CacheErrorKind::InvalidText;
    error.valid_up_to = valid;
    error.error_len = bad;
    return false;
  }
  // pos_ moves past the text only after validation succeeds.
  out.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(len));
  pos_ += len;
  return true;
}

// The field order here defines the link format that LinkReader::link and link_cache_size follow.
void write_link_cache(const Link& l, std::vector<uint8_t>& out) {
  put_enum(out, l.link_type);
  append_cache_u64(out, l.offset);
  append_cache_u64(out, l.length);
  for (const std::string* s : {&l.jtt_cd, &l.hou_cd, &l.hou_sbt_name, &l.hou_name, &l.poskey_from, &l.poskey_to}) {
    put_text(out, *s);
  }
  put_flag(out, l.delete_flg);
  put_enum(out, l.futekikaku);
  put_flag(out, l.hyo_keisyo);
  append_cache_u64(out, l.index);
  put_flag(out, l.keisyo_link_index.has_value());
  if (l.keisyo_link_index) append_cache_u64(out, *l.keisyo_link_index);
  // The token count precedes the tokens so the reader knows how many to read.
  append_cache_u64(out, l.comp_token_list.size());
  for (const JbnTextToken& t : l.comp_token_list) put_token(out, t);
  put_text(out, l.inyou_sys_kbn);
  put_flag(out, l.error_info.has_value());
  if (l.error_info) {
    put_text(out, l.error_info->error_cd);
    put_text(out, l.error_info->error_message);
  }
}

// 91 = link_type 4 + offset 8 + length 8 + six text lengths 48 + delete_flg 1 + futekikaku 4 +
// hyo_keisyo 1 + index 8 + keisyo tag 1 + token count 8. The text bytes and optional parts are
// added below, and the result is added into total.
void link_cache_size(const Link& l, uint64_t& total) {
  uint64_t n = 91;
  for (const std::string* s : {&l.jtt_cd, &l.hou_cd, &l.hou_sbt_name, &l.hou_name, &l.poskey_from, &l.poskey_to}) {
    n += s->size();
  }
  if (l.keisyo_link_index) n += 8;
  for (const JbnTextToken& t : l.comp_token_list) n += token_size(t);
  n += text_size(l.inyou_sys_kbn);
  // 17 = tag 1 + two 8-byte text lengths.
  n += l.error_info ? 17 + l.error_info->error_cd.size() + l.error_info->error_message.size() : 1;
  total += n;
}

// Starts at depth 0; on failure the reader's first error is returned and the partly read link is
// dropped.
CacheResult<Link> read_link_cache(CacheReader& r) {
  LinkReader reader(r);
  Link l;
  if (!reader.link(l, 0)) return reader.error;
  return l;
}

// A u64 count followed by that many links. Each link gets its own LinkReader, so depth restarts at
// 0 for each.
CacheResult<std::vector<Link>> read_link_vec_cache(CacheReader& r) {
  CacheError error;
  uint64_t count = 0;
  if (!r.u64(count, error)) return error;
  std::vector<Link> out;
  // The reserve is capped at 3640 entries whatever the count says; the loop enforces the real
  // count.
  out.reserve(static_cast<size_t>(std::min<uint64_t>(count, 3640)));
  for (uint64_t i = 0; i < count; ++i) {
    CacheResult<Link> l = read_link_cache(r);
    // The first bad link ends the read; links already read are discarded.
    if (!l.ok()) return l.error();
    out.push_back(std::move(l.value()));
  }
  return out;
}

// Writes each scope's six texts, six enums and nested exclude list. No count is written for the
// outer list itself.
void write_scope_vec_cache(const std::vector<Scope>& scopes, std::vector<uint8_t>& out) {
  for (const Scope& s : scopes) {
    for (const std::string* t : {&s.scope_text, &s.scope_text_from, &s.scope_text_to, &s.pos, &s.pos_from, &s.pos_to}) {
      put_text(out, *t);
    }
    put_enum(out, s.jkg_level);
    put_enum(out, s.hss_level);
    put_enum(out, s.jkg_level_from);
    put_enum(out, s.jkg_level_to);
    put_enum(out, s.hss_level_from);
    put_enum(out, s.hss_level_to);
    // The nested count comes before the nested entries, matching what LinkReader::scopes reads.
    append_cache_u64(out, s.exclude_list.size());
    write_scope_vec_cache(s.exclude_list, out);
  }
}

// Adds 8 for the count of every list, including the outermost, so it counts a leading count that
// write_scope_vec_cache does not emit.
void scope_vec_cache_size(const std::vector<Scope>& scopes, uint64_t& total) {
  total += 8;
  for (const Scope& s : scopes) {
    // 72 = six 8-byte text lengths + six 4-byte enums.
    total += 72 + s.scope_text.size() + s.scope_text_from.size() + s.scope_text_to.size() + s.pos.size() +
             s.pos_from.size() + s.pos_to.size();
    scope_vec_cache_size(s.exclude_list, total);
  }
}

// Reads a counted scope list from depth 0 and returns the first error on failure.
CacheResult<std::vector<Scope>> read_scope_cache(CacheReader& r) {
  LinkReader reader(r);
  std::vector<Scope> out;
  if (!reader.scopes(out, 0)) return reader.error;
  return out;
}

// A single length-prefixed UTF-8 string, with the same checks as CacheReader::text.
CacheResult<std::string> read_cache_string(CacheReader& r) {
  CacheError error;
  std::string s;
  if (!r.text(s, error)) return error;
  return s;
}

}  // namespace tovil_core
