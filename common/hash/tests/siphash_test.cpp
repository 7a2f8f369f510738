/*
 * Checks SipHash-1-3 and SipHash-2-4 against 64 reference digests for messages of length 0 to 63.
 * It also checks that updates split anywhere give the whole-message result, and that finish leaves
 * a hasher able to take more input.
 */
#include "kovo_hash/siphash.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <vector>

namespace kovo::hash {
namespace {

// The key bytes 00 to 0f read as two little-endian words, with K0 holding bytes 00 to 07.
constexpr std::uint64_t K0 = 0x0706050403020100ULL;
constexpr std::uint64_t K1 = 0x0f0e0d0c0b0a0908ULL;

// Reference vectors: key 00..0f, message 00..(n-1) for vector n.
// SipHash-1-3 as the digest value.
constexpr std::array<std::uint64_t, 64> SIP13 = {
    0xabac0158050fc4dc, 0xc9f49bf37d57ca93, 0x82cb9b024dc7d44d, 0x8bf80ab8e7ddf7fb,
    0xcf75576088d38328, 0xdef9d52f49533b67, 0xc50d2b50c59f22a7, 0xd3927d989bb11140,
    0x369095118d299a8e, 0x25a48eb36c063de4, 0x79de85ee92ff097f, 0x70c118c1f94dc352,
    0x78a384b157b4d9a2, 0x306f760c1229ffa7, 0x605aa111c0f95d34, 0xd320d86d2a519956,
    0xcc4fdd1a7d908b66, 0x9cf2689063dbd80c, 0x8ffc389cb473e63e, 0xf21f9de58d297d1c,
    0xc0dc2f46a6cce040, 0xb992abfe2b45f844, 0x7ffe7b9ba320872e, 0x525a0e7fdae6c123,
    0xf464aeb267349c8c, 0x45cd5928705b0979, 0x3a3e35e3ca9913a5, 0xa91dc74e4ade3b35,
    0xfb0bed02ef6cd00d, 0x88d93cb44ab1e1f4, 0x540f11d643c5e663, 0x2370dd1f8c21d1bc,
    0x81157b6c16a7b60d, 0x4d54b9e57a8ff9bf, 0x759f12781f2a753e, 0xcea1a3bebf186b91,
    0x2cf508d3ada26206, 0xb6101c2da3c33057, 0xb3f47496ae3a36a1, 0x626b57547b108392,
    0xc1d2363299e41531, 0x667cc1923f1ad944, 0x65704ffec8138825, 0x24f280d1c28949a6,
    0xc2ca1cedfaf8876b, 0xc2164bfc9f042196, 0xa16e9c9368b1d623, 0x49fb169c8b5114fd,
    0x9f3143f8df074c46, 0xc6fdaf2412cc86b3, 0x7eaf49d10a52098f, 0x1cf313559d292f9a,
    0xc44a30dda2f41f12, 0x36fae98943a71ed0, 0x318fb34c73f0bce6, 0xa27abf3670a7e980,
    0xb4bcc0db243c6d75, 0x23f8d852fdb71513, 0x8f035f4da67d8a08, 0xd89cd0e5b7e8f148,
    0xf6f4e6bcf7a644ee, 0xaec59ad80f1837f2, 0xc3b2f6154b6694e0, 0x9d199062b7bbb3a8,
};

// SipHash-2-4 as the published output bytes read big-endian (the digest is
// their little-endian reading).
constexpr std::array<std::uint64_t, 64> SIP24_BYTES = {
    0x310e0edd47db6f72, 0xfd67dc93c539f874, 0x5a4fa9d909806c0d, 0x2d7efbd796666785,
    0xb7877127e09427cf, 0x8da699cd64557618, 0xcee3fe586e46c9cb, 0x37d1018bf50002ab,
    0x6224939a79f5f593, 0xb0e4a90bdf82009e, 0xf3b9dd94c5bb5d7a, 0xa7ad6b22462fb3f4,
    0xfbe50e86bc8f1e75, 0x903d84c02756ea14, 0xeef27a8e90ca23f7, 0xe545be4961ca29a1,
    0xdb9bc2577fcc2a3f, 0x9447be2cf5e99a69, 0x9cd38d96f0b3c14b, 0xbd6179a71dc96dbb,
    0x98eea21af25cd6be, 0xc7673b2eb0cbf2d0, 0x883ea3e395675393, 0xc8ce5ccd8c030ca8,
    0x94af49f6c650adb8, 0xeab8858ade92e1bc, 0xf315bb5bb835d817, 0xadcf6b0763612e2f,
    0xa5c91da7acaa4dde, 0x716595876650a2a6, 0x28ef495c53a387ad, 0x42c341d8fa92d832,
    0xce7cf2722f512771, 0xe37859f94623f3a7, 0x381205bb1ab0e012, 0xae97a10fd434e015,
    0xb4a31508beff4d31, 0x81396229f0907902, 0x4d0cf49ee5d4dcca, 0x5c73336a76d8bf9a,
    0xd0a704536ba93e0e, 0x925958fcd6420cad, 0xa915c29bc8067318, 0x952b79f3bc0aa6d4,
    0xf21df2e41d4535f9, 0x87577519048f53a9, 0x10a56cf5dfcd9adb, 0xeb75095ccd986cd0,
    0x51a9cb9ecba312e6, 0x96afadfc2ce666c7, 0x72fe52975a4364ee, 0x5a1645b276d592a1,
    0xb274cb8ebf87870a, 0x6f9bb4203de7b381, 0xeaecb2a30b22a87f, 0x9924a43cc1315724,
    0xbd838d3aafbf8db7, 0x0b1a2a3265d51aea, 0x135079a3231ce660, 0x932b2846e4d70666,
    0xe1915f5cb1eca46c, 0xf325965ca16d629f, 0x575ff28e60381be5, 0x724506eb4c328a95,
};

// Message n of the vectors: bytes 0, 1, ..., n-1.
std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i);
  return v;
}

TEST(SipHashTest, ReferenceVectors) {
  // Lengths 0 to 63 cover every tail length from 0 to 7 bytes with up to seven whole words before
  // it.
  for (std::size_t n = 0; n < 64; ++n) {
    const std::vector<std::uint8_t> msg = counting(n);
    EXPECT_EQ(siphash13(K0, K1, msg), SIP13[n]) << "length " << n;
    // __builtin_bswap64 is a GCC and Clang builtin that reverses the eight bytes of a word.
    EXPECT_EQ(siphash24(K0, K1, msg), __builtin_bswap64(SIP24_BYTES[n])) << "length " << n;
  }
}

TEST(SipHashTest, PiecewiseEqualsWhole) {
  const std::vector<std::uint8_t> msg = counting(63);
  // cut1 steps by 5 and cut2 by 3, so the three spans take many lengths, some of them empty. Most
  // cuts fall inside a word and leave tail_ partly filled between update calls, yet each split
  // must still give vector 63.
  for (std::size_t cut1 = 0; cut1 <= 63; cut1 += 5) {
    for (std::size_t cut2 = cut1; cut2 <= 63; cut2 += 3) {
      SipHasher13 h(K0, K1);
      h.update(std::span(msg).subspan(0, cut1));
      h.update(std::span(msg).subspan(cut1, cut2 - cut1));
      h.update(std::span(msg).subspan(cut2));
      EXPECT_EQ(h.finish(), SIP13[63]);
    }
  }
}

TEST(SipHashTest, FinishLeavesTheHasherUsable) {
  SipHasher13 h(0, 0);
  h.update("道路法");
  // Finishing, updating and finishing again on one hasher checks that finish absorbs into a copy
  // and leaves tail_ and total_len_ as they were.
  const std::uint64_t prefix = h.finish();
  EXPECT_EQ(prefix, siphash13(0, 0, "道路法"));
  h.update("\xff");
  EXPECT_EQ(h.finish(), siphash13(0, 0, "道路法\xff"));
  // A repeated finish on an unchanged hasher repeats its value, and the one extra byte changes it.
  EXPECT_NE(h.finish(), prefix);
}

}  // namespace
}  // namespace kovo::hash
