/*
 * Round-trips links and scopes through the binary cache format. write_link_cache appends a link's
 * bytes to a vector, link_cache_size adds the same byte count to a running total, and
 * read_link_cache reads one link back through a CacheReader, which tracks what remains. Lists are
 * a 64-bit count written by append_cache_u64, followed by the items. The tests check that sizes
 * agree and that a rich link survives the round trip. They also check that truncated, corrupted,
 * oversized or too deeply nested input fails with a specific error kind.
 */
#include <gtest/gtest.h>

#include "tovil_core/link_cache.h"

namespace tovil_core {
namespace {

std::vector<uint8_t> encode(const Link& l) {
  std::vector<uint8_t> out;
  write_link_cache(l, out);
  return out;
}

// link_cache_size adds to n rather than setting it, so n starts at 0 here.
uint64_t size_of(const Link& l) {
  uint64_t n = 0;
  link_cache_size(l, n);
  return n;
}

// A link with its optional fields set, one token per detail kind and links nested three deep, so
// the round trip covers each kind and the nesting.
Link rich_link() {
  Link l;
  l.link_type = LinkType::HouNmHatsurei;
  l.offset = 5;
  l.length = 9;
  l.jtt_cd = "J";
  l.hou_cd = "H431123450012";
  l.hou_name = "道路法";
  l.keisyo_link_index = 4;
  l.error_info = ErrorInfo{"E1", "メッセージ"};
  l.inyou_sys_kbn = "1";
  std::vector<halvren::TibboPosKeyDetail> details = {
      halvren::PosKeyDetailNone{}, halvren::TibboPosKeyDetailHss{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
      halvren::TibboPosKeyDetailJkgEx{{1, 2, 3, 4, 5, 6, 7, 8, 9}, 10, 11, 12, UINT64_MAX, true},
      halvren::TibboPosKeyDetailSento{""}, halvren::PosKeyDetailUnknown{}};
  for (const auto& d : details) {
    JbnTextToken t;
    t.poskey_detail = d;
    t.token_type = TokenType::FUSOKU;
    t.process_type = ProcessType::NONE;
    t.poskey_use_kbn = PosKeyUseKbn::Unknown;
    t.poskey_soz_bunrui = halvren::DanrakuInfo::Furoku;
    t.jkg_level = JkgLevel::GouSaibun4;
    t.hss_level = HssLevel::None;
    t.keisyou_token_index = -7;
    t.douhou = Douhou{"同法", {"法", "令"}, {}};
    t.setsuzokugo_conf = Setsuzokugo{"又は", std::string("g"), std::nullopt};
    l.comp_token_list.push_back(t);
  }
  // Three levels of nested links.
  Link inner;
  inner.hou_name = "内";
  JbnTextToken t3;
  t3.hou_link = inner;
  Link middle;
  middle.comp_token_list.push_back(t3);
  JbnTextToken t2;
  t2.hou_link = middle;
  l.comp_token_list.push_back(t2);
  return l;
}

TEST(LinkCache, Sizes) {
  // An empty link takes 100 bytes, and one default token adds 60.
  EXPECT_EQ(encode(Link{}).size(), 100u);
  EXPECT_EQ(size_of(Link{}), 100u);
  Link one;
  one.comp_token_list.push_back(JbnTextToken{});
  EXPECT_EQ(encode(one).size(), 160u);
  EXPECT_EQ(size_of(one), 160u);
  Link rich = rich_link();
  EXPECT_EQ(size_of(rich), encode(rich).size());
  // Starting from 8 shows that the size is added to the running total.
  uint64_t total = 8;
  link_cache_size(rich, total);
  EXPECT_EQ(total, 8 + encode(rich).size());
}

TEST(LinkCache, SentoWithEmptyText) {
  Link l;
  JbnTextToken t;
  t.poskey_detail = halvren::TibboPosKeyDetail(halvren::TibboPosKeyDetailSento{});
  l.comp_token_list.push_back(t);
  // The variant (4) and a zero length (8) after the tag byte.
  EXPECT_EQ(encode(l).size(), 160u + 12u);
}

TEST(LinkCache, RoundTrip) {
  Link rich = rich_link();
  std::vector<uint8_t> bytes = encode(rich);
  bytes.push_back(0xEE);  // bytes after the value are not looked at
  CacheReader r(bytes);
  CacheResult<Link> back = read_link_cache(r);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_TRUE(link_eq(back.value(), rich));
  // Reading stops right after the link, leaving the one extra byte.
  EXPECT_EQ(r.remaining(), 1u);

  std::vector<uint8_t> list;
  // The list reader expects the count first, here 2.
  append_cache_u64(list, 2);
  write_link_cache(rich, list);
  write_link_cache(Link{}, list);
  CacheReader lr(list);
  CacheResult<std::vector<Link>> links = read_link_vec_cache(lr);
  ASSERT_TRUE(links.ok());
  ASSERT_EQ(links.value().size(), 2u);
  EXPECT_TRUE(link_eq(links.value()[0], rich));
}

TEST(LinkCache, Errors) {
  std::vector<uint8_t> bytes = encode(rich_link());
  // Dropping the last byte fails as an unexpected end rather than yielding a partial link.
  std::vector<uint8_t> short_bytes(bytes.begin(), bytes.end() - 1);
  CacheReader r1(short_bytes);
  CacheResult<Link> a = read_link_cache(r1);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().kind, CacheErrorKind::UnexpectedEnd);

  std::vector<uint8_t> bad_flag = encode(Link{});
  bad_flag[4 + 8 + 8 + 6 * 8] = 2;  // delete_flg
  CacheReader r2(bad_flag);
  CacheResult<Link> b = read_link_cache(r2);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().kind, CacheErrorKind::InvalidFlag);
  // The offending byte value travels with the error.
  EXPECT_EQ(b.error().byte, 2);

  std::vector<uint8_t> bad_type = encode(Link{});
  bad_type[0] = 8;
  CacheReader r3(bad_type);
  CacheResult<Link> c = read_link_cache(r3);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().kind, CacheErrorKind::InvalidEnum);
  // The first bytes hold the link type variant, and 8 is one past the last of the eight variants.
  EXPECT_EQ(c.error().to_string(), "invalid enumeration value: 8, expected variant index 0 <= i < 8");

  std::vector<uint8_t> bad_tag = encode(Link{});
  bad_tag[4 + 8 + 8 + 6 * 8 + 1 + 4 + 1 + 8] = 3;  // keisyo_link_index tag
  CacheReader r4(bad_tag);
  EXPECT_EQ(read_link_cache(r4).error().kind, CacheErrorKind::InvalidOptionTag);

  Link text;
  text.jtt_cd = "ab";
  std::vector<uint8_t> bad_text = encode(text);
  // The second byte of "ab" becomes 0xFF. The first byte is valid, so valid_up_to is 1 and the bad
  // sequence is one byte long.
  bad_text[4 + 8 + 8 + 8 + 1] = 0xFF;
  CacheReader r5(bad_text);
  CacheResult<Link> e = read_link_cache(r5);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().kind, CacheErrorKind::InvalidText);
  EXPECT_EQ(e.error().valid_up_to, 1u);
  EXPECT_EQ(e.error().error_len, 1u);
}

TEST(LinkCache, HugeCountFailsWithoutHugeReservation) {
  Link l;
  l.comp_token_list.push_back(JbnTextToken{});
  std::vector<uint8_t> bytes = encode(l);
  // The token count sits right before the token.
  size_t count_at = 91 - 8;
  uint64_t huge = uint64_t{1} << 40;
  // Writes 2^40 little-endian, low byte first. The reader then fails on the missing bytes instead
  // of reserving room for that many tokens.
  for (int i = 0; i < 8; ++i) bytes[count_at + i] = static_cast<uint8_t>(huge >> (8 * i));
  CacheReader r(bytes);
  CacheResult<Link> back = read_link_cache(r);
  ASSERT_FALSE(back.ok());
  EXPECT_EQ(back.error().kind, CacheErrorKind::UnexpectedEnd);
}

TEST(LinkCache, DeepNestingIsRefused) {
  Link l;
  // Each pass wraps the previous link in a token of a new outer link, giving kMaxCachedLinkDepth +
  // 2 levels. Writing accepts this depth; reading refuses it.
  for (int i = 0; i < kMaxCachedLinkDepth + 2; ++i) {
    Link outer;
    JbnTextToken t;
    t.hou_link = std::move(l);
    outer.comp_token_list.push_back(std::move(t));
    l = std::move(outer);
  }
  std::vector<uint8_t> bytes = encode(l);
  CacheReader r(bytes);
  CacheResult<Link> back = read_link_cache(r);
  ASSERT_FALSE(back.ok());
  EXPECT_EQ(back.error().kind, CacheErrorKind::TooDeep);
}

TEST(ScopeCache, NestedRoundTrip) {
  Scope leaf;
  leaf.pos = "h::::2:3.0.0.0-0.0-0.0.0-0-0-0-0";
  Scope mid;
  mid.exclude_list.push_back(leaf);
  Scope top;
  top.scope_text = "第一条から第三条まで";
  top.jkg_level = JkgLevel::Jou;
  top.hss_level_to = HssLevel::Moku;
  top.exclude_list.push_back(mid);
  std::vector<Scope> scopes = {top, Scope{}};

  std::vector<uint8_t> bytes;
  // The count goes first, written apart from the scopes themselves.
  append_cache_u64(bytes, scopes.size());
  write_scope_vec_cache(scopes, bytes);
  uint64_t size = 0;
  // Started from zero, the computed size equals all of bytes, the count included.
  scope_vec_cache_size(scopes, size);
  EXPECT_EQ(size, bytes.size());
  CacheReader r(bytes);
  CacheResult<std::vector<Scope>> back = read_scope_cache(r);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(back.value(), scopes);
  EXPECT_EQ(back.value()[0].exclude_list[0].exclude_list[0].pos, leaf.pos);

  std::vector<uint8_t> text;
  text.resize(8);
  // An 8-byte length whose first byte is 3, followed by the three bytes themselves.
  text[0] = 3;
  text.insert(text.end(), {'a', 'b', 'c'});
  CacheReader tr(text);
  EXPECT_EQ(read_cache_string(tr).value(), "abc");
}

}  // namespace
}  // namespace tovil_core
