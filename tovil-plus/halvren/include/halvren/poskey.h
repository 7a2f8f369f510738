// Statute position keys: the record, its ':'-separated text form, and the
// position details (article/paragraph/item, part/chapter/section, free text).
//
//   halvren::TibboPosKey k = halvren::TibboPosKey::from_key("h::::2:1.0.0.0-1.0-1.0.0-0-0-0-0");
//   k.status == halvren::PosKeyStatus::Ok;
//   halvren::pos_key_to_string(k);   // the same text again
//
// Parsing never fails as a call: the outcome is the key's status. Keys are
// plain values (copying is a deep copy). Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace halvren {

enum class PosKeyStatus : uint8_t {
  Ok = 0,
  Unset = 1,
  ErrorNullParam = 2,
  ErrorInvalidParam = 3,
  ErrorUnknownKeyUse = 4,
  WarningInvalidDetail = 5,
};
std::string_view pos_key_status_name(PosKeyStatus s);

// Document-part classification of a key; 0 (All) names no particular part.
enum class DanrakuInfo : uint8_t {
  All = 0,
  Zendan = 1,
  Koufu = 2,
  Daimoku = 3,
  Zenbun = 4,
  Honsoku = 5,
  SeiFusoku = 6,
  KaiFusoku = 7,
  Beppyou = 8,
  Youshiki = 9,
  Furoku = 10,
};
inline constexpr uint32_t kDanrakuInfoCount = 11;
std::string_view danraku_info_name(DanrakuInfo d);

// Numbers are unsigned 64-bit; 0 means "not given"; *_oya is the main
// number of a level and *_eda* its branch (の) numbers.
struct TibboPosKeyDetailJkg {
  uint64_t jou_oya = 0, jou_eda1 = 0, jou_eda2 = 0, jou_eda3 = 0;
  uint64_t kou_oya = 0, kou_eda = 0;
  uint64_t gou_oya = 0, gou_eda1 = 0, gou_eda2 = 0;
  bool operator==(const TibboPosKeyDetailJkg&) const = default;
};

struct TibboPosKeyDetailJkgEx {
  TibboPosKeyDetailJkg jkg;
  uint64_t gou_saibun1 = 0, gou_saibun2 = 0, gou_saibun3 = 0, gou_saibun4 = 0;
  bool separator_dot = false;
  bool operator==(const TibboPosKeyDetailJkgEx&) const = default;
};

struct TibboPosKeyDetailHss {
  uint64_t hen_oya = 0, hen_eda1 = 0, hen_eda2 = 0;
  uint64_t syou_oya = 0, syou_eda1 = 0, syou_eda2 = 0;
  uint64_t setsu_oya = 0, setsu_eda1 = 0, setsu_eda2 = 0;
  uint64_t kan_oya = 0, kan_eda = 0;
  uint64_t moku_oya = 0, moku_eda = 0;
  bool operator==(const TibboPosKeyDetailHss&) const = default;
};

struct TibboPosKeyDetailSento {
  std::string text;
  bool operator==(const TibboPosKeyDetailSento&) const = default;
};

struct PosKeyDetailNone {
  bool operator==(const PosKeyDetailNone&) const = default;
};
struct PosKeyDetailUnknown {
  bool operator==(const PosKeyDetailUnknown&) const = default;
};

// Variants in declared order: None, Hss, Jkg, Sento, Unknown.
using TibboPosKeyDetail = std::variant<PosKeyDetailNone, TibboPosKeyDetailHss, TibboPosKeyDetailJkgEx,
                                       TibboPosKeyDetailSento, PosKeyDetailUnknown>;
enum class PosKeyDetailKind : uint8_t { None = 0, Hss = 1, Jkg = 2, Sento = 3, Unknown = 4 };
inline PosKeyDetailKind detail_kind(const TibboPosKeyDetail& d) { return static_cast<PosKeyDetailKind>(d.index()); }

// Text form of the detail's variant (empty for None and Unknown).
std::string detail_to_key_info(const TibboPosKeyDetail& d);
// Asks the current variant to read `text`; returns whether it was accepted.
bool detail_from_key_info(TibboPosKeyDetail& d, std::string_view text);
bool hss_from_text(TibboPosKeyDetailHss& d, std::string_view text);
bool jkg_from_text(TibboPosKeyDetailJkg& d, std::string_view text);
bool jkg_ex_from_text(TibboPosKeyDetailJkgEx& d, std::string_view text);
// Debug form: None/Unknown bare, the others "Name(...)".
std::string detail_debug(const TibboPosKeyDetail& d);

struct TibboPosKey {
  PosKeyStatus status = PosKeyStatus::Unset;
  std::string key_type = "h";
  std::string soz_bunrui;
  std::string soz_syubetsu;
  std::string kaisei_fsk_hou_cd;
  std::string kaisei_fsk_soz_bunrui;
  std::string key_use_kbn;
  TibboPosKeyDetail key_info;
  int32_t danraku_info = 0;
  int32_t table_id = 0;
  int32_t cell_group_id = 0;

  // A fresh key parsed from `key`; its status tells how the parse went.
  static TibboPosKey from_key(std::string_view key);
  void set_soz_bunrui(std::string_view v) { soz_bunrui = v; }
  void set_soz_syubetsu(std::string_view v) { soz_syubetsu = v; }
  bool operator==(const TibboPosKey&) const = default;
};

// Resets the key and parses `key` into it; returns the resulting status.
PosKeyStatus parse_pos_key_into(TibboPosKey& key, std::string_view text);
std::string pos_key_to_string(const TibboPosKey& key);
inline TibboPosKey clone_tibbo_pos_key(const TibboPosKey& key) { return key; }
// Part 2's first character, trimmed; a view into `key`.
std::string_view soz_bunrui_of_key(std::string_view key);
// Part 5, trimmed; a view into `key`.
std::string_view key_use_kbn_of_key(std::string_view key);

}  // namespace halvren
