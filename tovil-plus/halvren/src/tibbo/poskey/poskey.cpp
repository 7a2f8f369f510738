/*
 * Parses and formats position keys made of ':' fields. parse_pos_key_into needs at least six
 * fields: it copies the header fields and picks a detail variant from the fifth. It then has
 * detail_from_key_info fill that variant from the sixth field, using the Hss, Jkg or Sento text
 * readers. Optional seventh and eighth fields carry a danraku number and a table-cell pair.
 * pos_key_to_string and detail_to_key_info write the same layout back, and detail_debug renders a
 * detail with its field names. Each detail reader resets its target first, so any field absent
 * from the text keeps its default.
 */
#include <array>
#include <charconv>
#include <limits>
#include <vector>

#include "halvren/poskey.h"
#include "halvren/str_util.h"
#include "text_split.h"

namespace halvren {

// Indexes a fixed table by the enum's underlying value, so the table order must follow
// PosKeyStatus; any value past the six names yields "?".
std::string_view pos_key_status_name(PosKeyStatus s) {
  static constexpr std::array<std::string_view, 6> kNames = {
      "Ok", "Unset", "ErrorNullParam", "ErrorInvalidParam", "ErrorUnknownKeyUse", "WarningInvalidDetail"};
  auto i = static_cast<size_t>(s);
  return i < kNames.size() ? kNames[i] : std::string_view("?");
}

// Same lookup over kDanrakuInfoCount names, with "?" for anything outside them.
std::string_view danraku_info_name(DanrakuInfo d) {
  static constexpr std::array<std::string_view, kDanrakuInfoCount> kNames = {
      "All", "Zendan", "Koufu", "Daimoku", "Zenbun", "Honsoku",
      "SeiFusoku", "KaiFusoku", "Beppyou", "Youshiki", "Furoku"};
  auto i = static_cast<size_t>(d);
  return i < kNames.size() ? kNames[i] : std::string_view("?");
}

namespace {

// An unsigned decimal with an optional leading "+", fitting 64 bits.
bool read_u64(std::string_view s, uint64_t& out) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  // from_chars reports out of range for values above 2^64-1, such as a twenty-digit string, and
  // the check below turns that into failure.
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// A signed 32-bit decimal with an optional sign.
bool read_i32(std::string_view s, int32_t& out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Stopping once the magnitude passes 2147483648 keeps v from overflowing on long inputs. That
    // bound still admits "-2147483648", and the positive check below rejects the same magnitude
    // without a minus.
    if (v > 2147483648ULL) return false;
  }
  if (!neg && v > 2147483647ULL) return false;
  // Negating in int64_t keeps -2147483648 representable before the narrowing cast.
  out = neg ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
  return true;
}

// Fills slots from one "."-separated group; surplus pieces stay unread.
template <size_t N>
bool parse_dot_numbers(std::string_view group, const std::array<uint64_t*, N>& slots) {
  size_t i = 0;
  bool ok = true;
  for_each_piece(group, '.', [&](std::string_view piece) {
    if (i >= N) return false;
    uint64_t v = 0;
    if (!read_u64(piece, v)) {
      ok = false;
      return false;
    }
    *slots[i++] = v;
    return true;
  });
  return ok;
}

void append_u64(std::string& out, uint64_t v) { out += std::to_string(v); }

void append_group(std::string& out, std::initializer_list<uint64_t> nums) {
  bool first = true;
  for (uint64_t v : nums) {
    if (!first) out += '.';
    first = false;
    append_u64(out, v);
  }
}

}  // namespace

bool hss_from_text(TibboPosKeyDetailHss& d, std::string_view text) {
  // Resetting first means groups left out of the text keep their defaults: "1-2" fills only
  // hen_oya = 1 and syou_oya = 2. Reading stops at the first bad group, and fields filled by
  // earlier groups remain.
  d = TibboPosKeyDetailHss{};
  if (text.empty()) return false;
  std::vector<std::string_view> pieces = split_keep_empty(text, '-', 5);
  bool ok = true;
  for (size_t i = 0; i < pieces.size() && ok; ++i) {
    std::string_view p = pieces[i];
    switch (i) {
      case 0: ok = parse_dot_numbers<3>(p, {&d.hen_oya, &d.hen_eda1, &d.hen_eda2}); break;
      case 1: ok = parse_dot_numbers<3>(p, {&d.syou_oya, &d.syou_eda1, &d.syou_eda2}); break;
      case 2: ok = parse_dot_numbers<3>(p, {&d.setsu_oya, &d.setsu_eda1, &d.setsu_eda2}); break;
      case 3: ok = parse_dot_numbers<2>(p, {&d.kan_oya, &d.kan_eda}); break;
      case 4: ok = parse_dot_numbers<2>(p, {&d.moku_oya, &d.moku_eda}); break;
      default: break;
    }
  }
  return ok;
}

// Same scheme with three groups of four, two and three numbers.
bool jkg_from_text(TibboPosKeyDetailJkg& d, std::string_view text) {
  d = TibboPosKeyDetailJkg{};
  if (text.empty()) return false;
  std::vector<std::string_view> pieces = split_keep_empty(text, '-', 3);
  bool ok = true;
  for (size_t i = 0; i < pieces.size() && ok; ++i) {
    std::string_view p = pieces[i];
    switch (i) {
      case 0: ok = parse_dot_numbers<4>(p, {&d.jou_oya, &d.jou_eda1, &d.jou_eda2, &d.jou_eda3}); break;
      case 1: ok = parse_dot_numbers<2>(p, {&d.kou_oya, &d.kou_eda}); break;
      case 2: ok = parse_dot_numbers<3>(p, {&d.gou_oya, &d.gou_eda1, &d.gou_eda2}); break;
      default: break;
    }
  }
  return ok;
}

bool jkg_ex_from_text(TibboPosKeyDetailJkgEx& d, std::string_view text) {
  d = TibboPosKeyDetailJkgEx{};
  // The first three '-' groups form the plain Jkg detail; a failure there returns with d freshly
  // reset.
  if (!jkg_from_text(d.jkg, text)) return false;
  std::vector<std::string_view> pieces = split_keep_empty(text, '-', 7);
  if (pieces.size() <= 3) return true;
  std::array<uint64_t*, 4> subs = {&d.gou_saibun1, &d.gou_saibun2, &d.gou_saibun3, &d.gou_saibun4};
  // The saibun numbers come in one of two spellings. A dotted fourth group ("...-10.11") fills up
  // to four fields and sets separator_dot; otherwise up to four further '-' groups ("...-10-11")
  // fill them. Any unreadable number clears the whole detail, base fields included.
  if (pieces[3].find('.') != std::string_view::npos) {
    std::vector<std::string_view> dots = split_keep_empty(pieces[3], '.', 4);
    for (size_t i = 0; i < dots.size(); ++i) {
      if (!read_u64(dots[i], *subs[i])) {
        d = TibboPosKeyDetailJkgEx{};
        return false;
      }
      if (i == 0) d.separator_dot = true;
    }
    return true;
  }
  for (size_t i = 3; i < pieces.size(); ++i) {
    if (!read_u64(pieces[i], *subs[i - 3])) {
      d = TibboPosKeyDetailJkgEx{};
      return false;
    }
  }
  return true;
}

// Every numeric field is written even when zero, so an all-zero Hss detail gives
// "0.0.0-0.0.0-0.0.0-0.0-0.0". A Jkg detail always ends with four '-'-prefixed saibun numbers and
// ignores separator_dot. None and Unknown give an empty string.
std::string detail_to_key_info(const TibboPosKeyDetail& d) {
  std::string out;
  if (const auto* h = std::get_if<TibboPosKeyDetailHss>(&d)) {
    append_group(out, {h->hen_oya, h->hen_eda1, h->hen_eda2});
    out += '-';
    append_group(out, {h->syou_oya, h->syou_eda1, h->syou_eda2});
    out += '-';
    append_group(out, {h->setsu_oya, h->setsu_eda1, h->setsu_eda2});
    out += '-';
    append_group(out, {h->kan_oya, h->kan_eda});
    out += '-';
    append_group(out, {h->moku_oya, h->moku_eda});
  } else if (const auto* j = std::get_if<TibboPosKeyDetailJkgEx>(&d)) {
    const TibboPosKeyDetailJkg& k = j->jkg;
    append_group(out, {k.jou_oya, k.jou_eda1, k.jou_eda2, k.jou_eda3});
    out += '-';
    append_group(out, {k.kou_oya, k.kou_eda});
    out += '-';
    append_group(out, {k.gou_oya, k.gou_eda1, k.gou_eda2});
    for (uint64_t s : {j->gou_saibun1, j->gou_saibun2, j->gou_saibun3, j->gou_saibun4}) {
      out += '-';
      append_u64(out, s);
    }
  } else if (const auto* s = std::get_if<TibboPosKeyDetailSento>(&d)) {
    out = s->text;
  }
  return out;
}

// Dispatches on the alternative d already holds, so the caller must place the right empty variant
// first. Sento takes the text unchanged but refuses an empty one.
bool detail_from_key_info(TibboPosKeyDetail& d, std::string_view text) {
  switch (detail_kind(d)) {
    case PosKeyDetailKind::Hss: return hss_from_text(std::get<TibboPosKeyDetailHss>(d), text);
    case PosKeyDetailKind::Jkg: return jkg_ex_from_text(std::get<TibboPosKeyDetailJkgEx>(d), text);
    case PosKeyDetailKind::Sento:
      if (text.empty()) return false;
      std::get<TibboPosKeyDetailSento>(d).text = std::string(text);
      return true;
    default: return false;
  }
}

// Every outcome is stored in key.status as well as returned.
PosKeyStatus parse_pos_key_into(TibboPosKey& key, std::string_view text) {
  key = TibboPosKey{};
  key.status = PosKeyStatus::Ok;
  if (text.empty()) return key.status = PosKeyStatus::ErrorNullParam;
  size_t total = 0;
  // total counts all the ':' fields in the text; fewer than six make the key invalid.
  std::vector<std::string_view> parts = split_keep_empty(text, ':', 8, &total);
  if (total < 6) return key.status = PosKeyStatus::ErrorInvalidParam;
  // Trimming comes after the count, so a blank field still counts as a field.
  for (std::string_view& p : parts) p = trim_ascii_whitespace(p);

  key.key_type = std::string(parts[0]);
  // The first character becomes soz_bunrui. Only a field of exactly four bytes also yields
  // soz_syubetsu: "A123" gives "A" and "123", while "A12" gives just "A".
  if (!parts[1].empty()) {
    key.soz_bunrui = std::string(substring_chars(parts[1], 0, 1));
    if (parts[1].size() == 4) key.soz_syubetsu = std::string(substring_chars(parts[1], 1, 4));
  }
  key.kaisei_fsk_hou_cd = std::string(parts[2]);
  key.kaisei_fsk_soz_bunrui = std::string(parts[3]);
  key.key_use_kbn = std::string(parts[4]);

  // Codes "0" to "3" select the variant that detail_from_key_info then fills from the sixth field.
  // Any other code sets ErrorUnknownKeyUse, and the sixth field is not read.
  const std::string& kbn = key.key_use_kbn;
  bool known = true;
  if (kbn == "0") {
    key.key_info = PosKeyDetailNone{};
  } else if (kbn == "1") {
    key.key_info = TibboPosKeyDetailHss{};
  } else if (kbn == "2") {
    key.key_info = TibboPosKeyDetailJkgEx{};
  } else if (kbn == "3") {
    key.key_info = TibboPosKeyDetailSento{};
  } else {
    key.key_info = PosKeyDetailUnknown{};
    key.status = PosKeyStatus::ErrorUnknownKeyUse;
    known = false;
  }
  // A detail that fails to read lowers the status to a warning and is replaced by Unknown; the
  // header fields already set stay.
  if (known && !detail_from_key_info(key.key_info, parts[5])) {
    key.status = PosKeyStatus::WarningInvalidDetail;
    key.key_info = PosKeyDetailUnknown{};
  }
  // Six fields mean no danraku or table data.
  if (total == 6) return key.status;

  int32_t danraku = 0;
  // An unreadable danraku leaves the default and is not treated as an error.
  if (read_i32(parts[6], danraku)) key.danraku_info = danraku;
  if (total < 8 || parts[7].empty()) return key.status;

  size_t pieces_total = 0;
  // The eighth field must split into exactly two '-' pieces: "2-5" sets table_id 2 and
  // cell_group_id 5. Each id is read on its own, so a bad one leaves only that id at its default.
  std::vector<std::string_view> ids = split_keep_empty(parts[7], '-', 2, &pieces_total);
  if (pieces_total == 2) {
    int32_t v = 0;
    if (read_i32(ids[0], v)) key.table_id = v;
    if (read_i32(ids[1], v)) key.cell_group_id = v;
  }
  return key.status;
}

// The status is discarded here; callers read it from the returned key's status field.
TibboPosKey TibboPosKey::from_key(std::string_view key) {
  TibboPosKey k;
  parse_pos_key_into(k, key);
  return k;
}

// The danraku field is written only when positive, and the table-cell pair only when table_id is
// also positive. So danraku 3, table 2, cell 0 ends in ":3:2-0", and non-positive values are not
// written back.
std::string pos_key_to_string(const TibboPosKey& key) {
  std::string out = key.key_type;
  out += ':';
  // soz_syubetsu is written only after a non-empty soz_bunrui.
  if (!key.soz_bunrui.empty()) {
    out += key.soz_bunrui;
    out += key.soz_syubetsu;
  }
  out += ':';
  out += key.kaisei_fsk_hou_cd;
  out += ':';
  out += key.kaisei_fsk_soz_bunrui;
  out += ':';
  out += key.key_use_kbn;
  out += ':';
  out += detail_to_key_info(key.key_info);
  if (key.danraku_info > 0) {
    out += ':';
    out += std::to_string(key.danraku_info);
    if (key.table_id > 0) {
      out += ':';
      out += std::to_string(key.table_id);
      out += '-';
      out += std::to_string(key.cell_group_id);
    }
  }
  return out;
}

// Reads one field without building a key. It still demands six ':' fields like the full parser,
// returns the first character of the trimmed second field, and gives an empty view on any failure.
std::string_view soz_bunrui_of_key(std::string_view key) {
  if (key.empty()) return {};
  size_t total = 0;
  std::vector<std::string_view> parts = split_keep_empty(key, ':', 2, &total);
  if (total < 6) return {};
  std::string_view p = trim_ascii_whitespace(parts[1]);
  if (p.empty()) return {};
  return substring_chars(p, 0, 1);
}

// Same six-field check, returning the trimmed fifth field.
std::string_view key_use_kbn_of_key(std::string_view key) {
  if (key.empty()) return {};
  size_t total = 0;
  std::vector<std::string_view> parts = split_keep_empty(key, ':', 5, &total);
  if (total < 6) return {};
  return trim_ascii_whitespace(parts[4]);
}

// Renders each field by name. In Sento text, quotes and backslashes get a backslash prefix and a
// newline becomes backslash-n.
std::string detail_debug(const TibboPosKeyDetail& d) {
  auto num = [](std::string& out, std::string_view name, uint64_t v, bool first = false) {
    if (!first) out += ", ";
    out += name;
    out += ": ";
    out += std::to_string(v);
  };
  std::string out;
  switch (detail_kind(d)) {
    case PosKeyDetailKind::None: return "None";
    case PosKeyDetailKind::Unknown: return "Unknown";
    case PosKeyDetailKind::Sento: {
      out = "Sento(TibboPosKeyDetailSento { text: \"";
      for (char c : std::get<TibboPosKeyDetailSento>(d).text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
          out += "\\n";
          continue;
        }
        out += c;
      }
      out += "\" })";
      return out;
    }
    case PosKeyDetailKind::Hss: {
      const auto& h = std::get<TibboPosKeyDetailHss>(d);
      out = "Hss(TibboPosKeyDetailHss { ";
      num(out, "hen_oya", h.hen_oya, true);
      num(out, "hen_eda1", h.hen_eda1);
      num(out, "hen_eda2", h.hen_eda2);
      num(out, "syou_oya", h.syou_oya);
      num(out, "syou_eda1", h.syou_eda1);
      num(out, "syou_eda2", h.syou_eda2);
      num(out, "setsu_oya", h.setsu_oya);
      num(out, "setsu_eda1", h.setsu_eda1);
      num(out, "setsu_eda2", h.setsu_eda2);
      num(out, "kan_oya", h.kan_oya);
      num(out, "kan_eda", h.kan_eda);
      num(out, "moku_oya", h.moku_oya);
      num(out, "moku_eda", h.moku_eda);
      out += " })";
      return out;
    }
    case PosKeyDetailKind::Jkg: {
      const auto& j = std::get<TibboPosKeyDetailJkgEx>(d);
      out = "Jkg(TibboPosKeyDetailJkgEx { jkg: TibboPosKeyDetailJkg { ";
      num(out, "jou_oya", j.jkg.jou_oya, true);
      num(out, "jou_eda1", j.jkg.jou_eda1);
      num(out, "jou_eda2", j.jkg.jou_eda2);
      num(out, "jou_eda3", j.jkg.jou_eda3);
      num(out, "kou_oya", j.jkg.kou_oya);
      num(out, "kou_eda", j.jkg.kou_eda);
      num(out, "gou_oya", j.jkg.gou_oya);
      num(out, "gou_eda1", j.jkg.gou_eda1);
      num(out, "gou_eda2", j.jkg.gou_eda2);
      out += " }";
      num(out, "gou_saibun1", j.gou_saibun1);
      num(out, "gou_saibun2", j.gou_saibun2);
      num(out, "gou_saibun3", j.gou_saibun3);
      num(out, "gou_saibun4", j.gou_saibun4);
      out += j.separator_dot ? ", separator_dot: true })" : ", separator_dot: false })";
      return out;
    }
  }
  return out;
}

}  // namespace halvren
