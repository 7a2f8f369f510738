/*
 * Checks reading position keys from colon-separated text and writing them back. from_key trims
 * each field and takes the key type, the joined bunrui and syubetsu field, a key use code that
 * picks the detail kind (1 Hss, 2 Jkg, 3 Sento), the detail, then optional danraku and table-cell
 * fields, and records a status. pos_key_to_string writes the normalised form with every detail
 * part filled in.
 */
#include <gtest/gtest.h>

#include <array>

#include "halvren/poskey.h"

namespace halvren {
namespace {

// Jkg detail of a key; std::get throws std::bad_variant_access if the key holds another kind.
const TibboPosKeyDetailJkgEx& jkg(const TibboPosKey& k) { return std::get<TibboPosKeyDetailJkgEx>(k.key_info); }

TEST(PosKey, DefaultKeyRoundTrips) {
  constexpr std::string_view kText = "h::::2:1.0.0.0-1.0-1.0.0-0-0-0-0";
  TibboPosKey k = TibboPosKey::from_key(kText);
  ASSERT_EQ(k.status, PosKeyStatus::Ok);
  EXPECT_EQ(jkg(k).jkg.jou_oya, 1u);
  EXPECT_EQ(jkg(k).jkg.kou_oya, 1u);
  EXPECT_EQ(jkg(k).jkg.gou_oya, 1u);
  EXPECT_EQ(jkg(k).gou_saibun1, 0u);
  EXPECT_EQ(pos_key_to_string(k), kText);
}

TEST(PosKey, FreshKey) {
  TibboPosKey k;
  EXPECT_EQ(k.status, PosKeyStatus::Unset);
  EXPECT_EQ(k.key_type, "h");
  EXPECT_EQ(detail_kind(k.key_info), PosKeyDetailKind::None);
}

struct FormatCase {
  std::string_view in;
  PosKeyStatus status;
  std::string_view out;
};

TEST(PosKey, ParseAndFormatTable) {
  // A bad detail gives WarningInvalidDetail and an unknown key use gives ErrorUnknownKeyUse, both
  // writing the key use with an empty detail. "A01" keeps only "A", the danraku and table tail is
  // written only when danraku is non-zero, a leading '+' is accepted, and 2^64 overflows.
  const FormatCase cases[] = {
      {"h:A001:::2:1", PosKeyStatus::Ok, "h:A001:::2:1.0.0.0-0.0-0.0.0-0-0-0-0"},
      {"h:A01:::2:1", PosKeyStatus::Ok, "h:A:::2:1.0.0.0-0.0-0.0.0-0-0-0-0"},
      {"h::::2:1-1-1-1.2.3.4", PosKeyStatus::Ok, "h::::2:1.0.0.0-1.0-1.0.0-1-2-3-4"},
      {"h::::2:1:5:3-7", PosKeyStatus::Ok, "h::::2:1.0.0.0-0.0-0.0.0-0-0-0-0:5:3-7"},
      {"h::::2:1::3-7", PosKeyStatus::Ok, "h::::2:1.0.0.0-0.0-0.0.0-0-0-0-0"},
      {"h::::2:1:5:-3--7", PosKeyStatus::Ok, "h::::2:1.0.0.0-0.0-0.0.0-0-0-0-0:5"},
      {"h::::1:2.0.0-0.0.0-0.0.0-0.0-0.0", PosKeyStatus::Ok, "h::::1:2.0.0-0.0.0-0.0.0-0.0-0.0"},
      {"h::::3:別表第一", PosKeyStatus::Ok, "h::::3:別表第一"},
      {"h::::9:1", PosKeyStatus::ErrorUnknownKeyUse, "h::::9:"},
      {"h::::0:1", PosKeyStatus::WarningInvalidDetail, "h::::0:"},
      {"h::::3:", PosKeyStatus::WarningInvalidDetail, "h::::3:"},
      {"h::::2:x", PosKeyStatus::WarningInvalidDetail, "h::::2:"},
      {"h::::2:1.", PosKeyStatus::WarningInvalidDetail, "h::::2:"},
      {"h::::2:1-", PosKeyStatus::WarningInvalidDetail, "h::::2:"},
      {"h::::2:1-1-1-1.2.", PosKeyStatus::WarningInvalidDetail, "h::::2:"},
      {"h::::2:-1", PosKeyStatus::WarningInvalidDetail, "h::::2:"},
      {"h::::2:+1", PosKeyStatus::Ok, "h::::2:1.0.0.0-0.0-0.0.0-0-0-0-0"},
      {"h::::2:18446744073709551616", PosKeyStatus::WarningInvalidDetail, "h::::2:"},
      {"h::::22:1", PosKeyStatus::ErrorUnknownKeyUse, "h::::22:"},
  };
  for (const FormatCase& c : cases) {
    TibboPosKey k = TibboPosKey::from_key(c.in);
    EXPECT_EQ(k.status, c.status) << c.in;
    EXPECT_EQ(pos_key_to_string(k), c.out) << c.in;
  }
}

TEST(PosKey, BadTextsKeepTheFreshKey) {
  // Empty text reports ErrorNullParam; the other unusable texts report ErrorInvalidParam and leave
  // the fresh key's fields as they were.
  EXPECT_EQ(TibboPosKey::from_key("").status, PosKeyStatus::ErrorNullParam);
  for (std::string_view t : {"   ", "h:::", "a:b:c:d:e"}) {
    TibboPosKey k = TibboPosKey::from_key(t);
    EXPECT_EQ(k.status, PosKeyStatus::ErrorInvalidParam) << t;
    EXPECT_EQ(k.key_type, "h");
    EXPECT_EQ(detail_kind(k.key_info), PosKeyDetailKind::None);
  }
}

TEST(PosKey, DetailsAndNumbers) {
  // Spaces around each field are trimmed, and the Hss detail "2-3" fills hen_oya and syou_oya.
  TibboPosKey k = TibboPosKey::from_key(" h : : : : 1 : 2-3 ");
  ASSERT_EQ(k.status, PosKeyStatus::Ok);
  const auto& h = std::get<TibboPosKeyDetailHss>(k.key_info);
  EXPECT_EQ(h.hen_oya, 2u);
  EXPECT_EQ(h.syou_oya, 3u);

  // Extra dotted parts still read as Ok.
  k = TibboPosKey::from_key("h::::2:1.2.3.4.5");
  ASSERT_EQ(k.status, PosKeyStatus::Ok);
  EXPECT_EQ(jkg(k).jkg.jou_oya, 1u);
  EXPECT_EQ(jkg(k).jkg.jou_eda3, 4u);

  k = TibboPosKey::from_key("h::::2:1-1-1-1.2.3.4");
  // Dots inside the last dash group split it into the four gou_saibun parts and set separator_dot.
  EXPECT_TRUE(jkg(k).separator_dot);
  EXPECT_EQ(jkg(k).gou_saibun4, 4u);

  k = TibboPosKey::from_key("h::::2:1:5:3-7");
  EXPECT_EQ(k.danraku_info, 5);
  EXPECT_EQ(k.table_id, 3);
  EXPECT_EQ(k.cell_group_id, 7);
  k = TibboPosKey::from_key("h::::2:1::3-7");
  EXPECT_EQ(k.table_id, 3);
  // Three table-cell parts clear both ids.
  k = TibboPosKey::from_key("h::::2:1:5:3-7-9");
  EXPECT_EQ(k.table_id, 0);
  EXPECT_EQ(k.cell_group_id, 0);
  // An unreadable danraku becomes 0 without changing the status.
  k = TibboPosKey::from_key("h::::2:1:x");
  EXPECT_EQ(k.danraku_info, 0);
  EXPECT_EQ(k.status, PosKeyStatus::Ok);
  // An empty cell part leaves cell_group_id at 0.
  k = TibboPosKey::from_key("h::::2:1:5:3-");
  EXPECT_EQ(k.table_id, 3);
  EXPECT_EQ(k.cell_group_id, 0);

  // UINT64_MAX itself still reads; one more overflows, as the table above shows.
  k = TibboPosKey::from_key("h::::2:18446744073709551615");
  EXPECT_EQ(jkg(k).jkg.jou_oya, UINT64_MAX);

  k = TibboPosKey::from_key("h::::3:附則別表");
  EXPECT_EQ(std::get<TibboPosKeyDetailSento>(k.key_info).text, "附則別表");
}

TEST(PosKey, PartReaders) {
  EXPECT_EQ(soz_bunrui_of_key("h: A001 :::2:1"), "A");
  EXPECT_EQ(soz_bunrui_of_key("h:A001"), "");
  EXPECT_EQ(soz_bunrui_of_key(""), "");
  EXPECT_EQ(soz_bunrui_of_key("h::::2:1"), "");
  EXPECT_EQ(key_use_kbn_of_key("h::::2:1"), "2");
  EXPECT_EQ(key_use_kbn_of_key("h:::"), "");
}

TEST(PosKey, SettersAndCopies) {
  TibboPosKey k = TibboPosKey::from_key("h::::3:x");
  // Bunrui and syubetsu are written joined in one field.
  k.set_soz_bunrui("s");
  k.set_soz_syubetsu("001");
  // The clone holds its own detail, so editing it leaves the source unchanged.
  TibboPosKey c = clone_tibbo_pos_key(k);
  std::get<TibboPosKeyDetailSento>(c.key_info).text = "y";
  EXPECT_EQ(std::get<TibboPosKeyDetailSento>(k.key_info).text, "x");
  EXPECT_EQ(pos_key_to_string(k), "h:s001:::3:x");
  k.soz_bunrui.clear();
  // Without bunrui the syubetsu is not written.
  EXPECT_EQ(pos_key_to_string(k), "h::::3:x");
  k.danraku_info = 2;
  k.table_id = 1;
  k.cell_group_id = -4;
  // A negative cell id is written as a second '-' after the separator.
  EXPECT_EQ(pos_key_to_string(k), "h::::3:x:2:1--4");
}

TEST(PosKey, Names) {
  // Names follow DanrakuInfo in value order, 0 through kDanrakuInfoCount - 1.
  const std::array<std::string_view, kDanrakuInfoCount> danraku = {
      "All", "Zendan", "Koufu", "Daimoku", "Zenbun", "Honsoku", "SeiFusoku", "KaiFusoku", "Beppyou", "Youshiki", "Furoku"};
  for (uint32_t i = 0; i < kDanrakuInfoCount; ++i) {
    EXPECT_EQ(danraku_info_name(static_cast<DanrakuInfo>(i)), danraku[i]) << i;
  }
  EXPECT_EQ(pos_key_status_name(PosKeyStatus::WarningInvalidDetail), "WarningInvalidDetail");
  EXPECT_EQ(detail_debug(PosKeyDetailNone{}), "None");
  EXPECT_EQ(detail_debug(TibboPosKeyDetailSento{"a"}), "Sento(TibboPosKeyDetailSento { text: \"a\" })");
  // Only the prefix of the Jkg debug text is checked.
  EXPECT_EQ(detail_debug(TibboPosKeyDetailJkgEx{}).rfind("Jkg(TibboPosKeyDetailJkgEx {", 0), 0u);
}

}  // namespace
}  // namespace halvren
