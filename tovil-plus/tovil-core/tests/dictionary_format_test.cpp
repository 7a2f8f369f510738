// The dictionary file's header, directory, digests and record validation on
// crafted files, and the law-code lookups.
#include <gtest/gtest.h>

#include <functional>

#include "dictionary_test_util.h"
#include "tovil_core/dictionary_builder.h"
#include "tovil_core/dictionary_v2.h"
#include "tovil_core/law_name_trie.h"

namespace tovil_core {
namespace {

using namespace tovil_core::testing;

// Builds a well-formed dictionary from sample_laws, the baseline that most cases corrupt.
std::string valid_file(NameIndexMode mode = NameIndexMode::V2) {
  DictionaryBuildOptions opt;
  opt.name_index = mode;
  auto r = build_dictionary(sample_laws(), opt);
  EXPECT_TRUE(r.ok());
  return r.value();
}

// The text of the first failure of the opener, or "ok".
std::string open_text(std::string bytes) {
  auto r = DictionaryV2::open_bytes(std::move(bytes));
  return r.ok() ? "ok" : r.error().text();
}

// A string pool of the given texts: offsets and data sections.
std::vector<SectionSpec> pool(const std::vector<std::string>& texts) {
  // String IDs are pool positions: text k runs from offsets[k] to offsets[k+1] in the data. So
  // {"A","n"} gives offsets 0, 1, 2 and data "An". Kinds 3 and 4 hold the two parts, and the
  // middle 1 marks a section required, as the kind 99 cases show.
  std::string offsets = u32s({0});
  std::string data;
  for (const std::string& t : texts) {
    data += t;
    offsets += u32s({static_cast<uint32_t>(data.size())});
  }
  return {{3, 1, offsets}, {4, 1, data}};
}

// Eight 32-bit words: the code string ID, three zero words, first name, name count, flags, and a
// reserved word that must be 0. Flag 2 says the law has a name list.
std::string law_rec(uint32_t code, uint32_t first, uint32_t count, uint32_t flags, uint32_t reserved = 0) {
  return u32s({code, 0, 0, 0, first, count, flags, reserved});
}
// Ten 32-bit words: the name string ID first, then the first match and match count, then flags,
// where 4 marks a matching range.
std::string name_rec(uint32_t name, uint32_t first, uint32_t count, uint32_t flags) {
  return u32s({name, 0, 0, 0, 0, first, count, flags, 0, 0});
}

std::string crafted(const std::vector<std::string>& texts, std::string laws, std::string names, std::string matches,
                    std::vector<SectionSpec> extra = {}) {
  // The pool comes first, so directory entries 0 to 4 are kinds 3, 4, 6, 7 and 8, and any extra
  // section starts at entry 5.
  std::vector<SectionSpec> s = pool(texts);
  s.push_back({6, 1, std::move(laws)});
  s.push_back({7, 1, std::move(names)});
  s.push_back({8, 1, std::move(matches)});
  for (SectionSpec& e : extra) s.push_back(std::move(e));
  return assemble_dictionary(s);
}

// One malformed-file case: a label for the failure message, a maker of the bytes, and the opener's
// expected text.
struct Case {
  const char* label;
  std::function<std::string()> make;
  std::string expected;
};

TEST(DictionaryFormat, ValidationTable) {
  // Only the first failing check names the error, so each case breaks one thing in an otherwise
  // valid file.
  const std::vector<Case> cases = {
      {"valid", [] { return valid_file(); }, "ok"},
      {"63 bytes", [] { return valid_file().substr(0, 63); }, "invalid dictionary: header is truncated"},
      {"name-index magic",
       [] {
         std::string b = valid_file();
         b.replace(0, 8, "VXQNAM01");
         return b;
       },
       "invalid dictionary: magic does not match"},
      {"major 3",
       [] {
         std::string b = valid_file();
         // The major version is the 16-bit field at byte 8. The minor version at byte 10 may take
         // any value.
         set16(b, 8, 3);
         return b;
       },
       "unsupported dictionary major version: 3"},
      {"any minor",
       [] {
         std::string b = valid_file();
         set16(b, 10, 0xBEEF);
         return b;
       },
       "ok"},
      {"header length",
       [] {
         std::string b = valid_file();
         // The header length at byte 12 must be exactly 64.
         set32(b, 12, 65);
         return b;
       },
       "invalid dictionary: header length does not match"},
      {"file length",
       [] {
         std::string b = valid_file();
         // One trailing byte no longer matches the file length recorded in the header.
         b.push_back('\0');
         return b;
       },
       "invalid dictionary: file length does not match"},
      {"directory offset",
       [] {
         std::string b = valid_file();
         // Offset 60 puts the directory inside the header.
         set64(b, 24, 60);
         return b;
       },
       "invalid dictionary: directory offset is invalid"},
      {"1025 sections",
       [] {
         std::string b = valid_file();
         // The section count sits at byte 32, and 1025 is one above the largest count accepted.
         set32(b, 32, 1025);
         return b;
       },
       "dictionary limit exceeded: too many sections"},
      {"header flags",
       [] {
         std::string b = valid_file();
         // Any bit set in the header flags at byte 36 is refused.
         set32(b, 36, 1);
         return b;
       },
       "invalid dictionary: unknown header flags"},
      {"directory past the end",
       [] {
         std::string b = crafted({}, "", "", "");
         // 100 entries of 48 bytes run past the end of this small file.
         set32(b, 32, 100);
         return b;
       },
       "invalid dictionary: section directory is truncated"},
      {"codec",
       [] {
         std::string b = valid_file();
         // Directory entries follow the header at 48 bytes each. The codec is the 16-bit field at
         // +4, and section flags are at +6.
         set16(b, entry_at(0) + 4, 1);
         return b;
       },
       "unsupported section codec: 1"},
      {"entry flags",
       [] {
         std::string b = valid_file();
         set16(b, entry_at(entry_of(b, SectionKind::LawRecords)) + 6, 2);
         return b;
       },
       "invalid section 6: unknown section flags"},
      {"optional kind 99",
       [] { return crafted({}, "", "", "", {{99, 0, "x"}}); },
       "ok"},
      {"required kind 99",
       [] { return crafted({}, "", "", "", {{99, 1, "x"}}); },
       "unknown required section: 99"},
      {"two kind 99",
       [] { return crafted({}, "", "", "", {{99, 0, "x"}, {99, 0, "y"}}); },
       "duplicate section: 99"},
      {"law records off by 4",
       [] {
         std::string b = valid_file();
         const size_t e = entry_at(entry_of(b, SectionKind::LawRecords));
         // The offset is the 64-bit field at +8. Moving the law records by 4 is refused as an
         // invalid offset.
         set64(b, e + 8, get64(b, e + 8) + 4);
         return b;
       },
       "invalid section 6: section offset is invalid"},
      {"section before the directory end",
       [] {
         std::string b = valid_file();
         // Offset 64 points into the directory itself.
         set64(b, entry_at(0) + 8, 64);
         return b;
       },
       "invalid section 3: section offset is invalid"},
      {"range overflow",
       [] {
         std::string b = valid_file();
         const size_t e = entry_at(entry_of(b, SectionKind::LawRecords));
         // The stored length at +16 is so large that offset plus length wraps around.
         set64(b, e + 16, UINT64_MAX - 4);
         return b;
       },
       "invalid section 6: section range overflows"},
      {"section truncated",
       [] {
         std::string b = valid_file();
         const size_t e = entry_at(entry_of(b, SectionKind::LawRecords));
         // Stored and raw lengths equal to the file size run past its end.
         set64(b, e + 16, b.size());
         set64(b, e + 24, b.size());
         return b;
       },
       "invalid section 6: section is truncated"},
      {"raw length",
       [] {
         std::string b = valid_file();
         const size_t e = entry_at(entry_of(b, SectionKind::LawRecords));
         // The raw length at +24 must equal the stored length; here it is one more.
         set64(b, e + 24, get64(b, e + 16) + 1);
         return b;
       },
       "invalid section 6: uncompressed section length does not match"},
      {"overlap",
       [] {
         std::string b = valid_file();
         // NameRecords starts one record early, inside LawRecords.
         const size_t e = entry_at(entry_of(b, SectionKind::NameRecords));
         set64(b, e + 8, get64(b, e + 8) - 8);
         return b;
       },
       "invalid section 7: section ranges overlap"},
      {"empty sections share an offset",
       [] {
         std::string b = crafted({}, "", "", "", {{1, 0, ""}});
         // Zero-length sections may share an offset without counting as an overlap.
         set64(b, entry_at(5) + 8, get64(b, entry_at(4) + 8));
         return b;
       },
       "ok"},
      {"flipped metadata byte",
       [] {
         std::string b = crafted({}, "", "", "", {{1, 0, "metadata"}});
         // Each section carries its own digest, so one flipped bit names that section's kind.
         b[get64(b, entry_at(5) + 8)] ^= 1;
         return b;
       },
       "section checksum mismatch: 1"},
      {"flipped law byte",
       [] {
         std::string b = valid_file();
         // The change sits inside a law record, but the digest catches it first.
         b[get64(b, entry_at(entry_of(b, SectionKind::LawRecords)) + 8) + 4] ^= 0x40;
         return b;
       },
       "section checksum mismatch: 6"},
      {"no law records",
       [] {
         // The other required sections are present, so only the missing law records are reported.
         std::vector<SectionSpec> s = pool({});
         s.push_back({7, 1, ""});
         s.push_back({8, 1, ""});
         return assemble_dictionary(s);
       },
       "missing section: LawRecords"},
      {"empty dictionary", [] { return crafted({}, "", "", ""); }, "ok"},
      {"law with empty name list", [] { return crafted({"A"}, law_rec(0, 0, 0, 2), "", ""); }, "ok"},
      {"names without the name-list bit",
       [] { return crafted({"A", "n"}, law_rec(0, 0, 1, 0), name_rec(1, 0, 0, 0), ""); },
       "invalid dictionary: law record without names has a non-empty range"},
      {"reserved law word",
       [] { return crafted({"A"}, law_rec(0, 0, 0, 2, 7), "", ""); },
       "invalid dictionary: law record has unknown flags or reserved values"},
      {"law code id out of bounds",
       [] { return crafted({"A"}, law_rec(5, 0, 0, 2), "", ""); },
       "invalid dictionary: law record string ID is out of bounds"},
      {"orphan names",
       [] { return crafted({"A", "n"}, law_rec(0, 0, 0, 2), name_rec(1, 0, 0, 0), ""); },
       "invalid dictionary: orphan name records exist"},
      {"gap in the name ranges",
       [] {
         // The ranges cover names 0 and 2 but skip 1, so they leave a gap.
         return crafted({"A", "B", "n"}, law_rec(0, 0, 1, 2) + law_rec(1, 2, 1, 2),
                        name_rec(2, 0, 0, 0) + name_rec(2, 0, 0, 0) + name_rec(2, 0, 0, 0), "");
       },
       "invalid dictionary: law name ranges do not form a contiguous partition"},
      {"matching ids past the end",
       [] { return crafted({"A", "n"}, law_rec(0, 0, 1, 2), name_rec(1, 0, 2, 4), u32s({1})); },
       "invalid dictionary: matching name range is out of bounds"},
      {"matching string id out of bounds",
       [] { return crafted({"A", "n"}, law_rec(0, 0, 1, 2), name_rec(1, 0, 1, 4), u32s({9})); },
       "invalid dictionary: matching string ID is out of bounds"},
      {"string not UTF-8",
       [] { return crafted({"\xE6\xB3"}, "", "", ""); },
       "invalid dictionary: string is not valid UTF-8"},
      {"law records not whole",
       [] { return crafted({"A"}, law_rec(0, 0, 0, 2) + "1234", "", ""); },
       "invalid dictionary: law record section length does not match"},
      {"code index with equal codes",
       [] {
         // The optional kind 9 section lists law positions whose codes must strictly increase, so
         // two equal codes fail. Its length must also equal the law count.
         return crafted({"A"}, law_rec(0, 0, 0, 2) + law_rec(0, 0, 0, 2), "", "", {{9, 0, u32s({0, 1})}});
       },
       "invalid dictionary: law code index is not strictly sorted"},
      {"code index of the wrong length",
       [] { return crafted({"A"}, law_rec(0, 0, 0, 2), "", "", {{9, 0, u32s({0, 0})}}); },
       "invalid dictionary: law code index length does not match"},
      {"name index without postings",
       [] {
         std::string b = valid_file();
         // Changing the NamePostings entry's kind to 77 leaves the other name-index sections
         // without their postings.
         set32(b, entry_at(entry_of(b, SectionKind::NamePostings)), 77);
         return b;
       },
       "invalid dictionary: name index sections are incomplete"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(open_text(c.make()), c.expected) << c.label;
  }
}

TEST(DictionaryFormat, ThousandTwentyFourSectionsAreAccepted) {
  std::vector<SectionSpec> s = pool({});
  s.push_back({6, 1, ""});
  s.push_back({7, 1, ""});
  s.push_back({8, 1, ""});
  // The pool and three required sections are padded with optional kinds from 100 up to exactly
  // 1024 sections. One more section crosses the limit.
  for (uint32_t k = 100; s.size() < 1024; ++k) s.push_back({k, 0, ""});
  EXPECT_EQ(open_text(assemble_dictionary(s)), "ok");
  s.push_back({5000, 0, ""});
  EXPECT_EQ(open_text(assemble_dictionary(s)), "dictionary limit exceeded: too many sections");
}

TEST(DictionaryFormat, EveryErrorKindHasItsText) {
  EXPECT_EQ(DictionaryV2Error::missing(SectionKind::NameRecords).text(), "missing section: NameRecords");
  EXPECT_EQ(DictionaryV2Error::map_failed("No such file or directory").text(),
            "failed to mmap dictionary: No such file or directory");
  EXPECT_EQ(DictionaryV2Error::with_number(DictionaryV2Error::Kind::SectionChecksumMismatch, 12).text(),
            "section checksum mismatch: 12");
}

TEST(DictionaryFormat, MissingFileIsMapFailed) {
  auto r = DictionaryV2::open_file("/nonexistent/JP.vxqd");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), DictionaryV2Error::Kind::MapFailed);
  // rfind from position 0 checks that the text starts with the prefix; the system's reason follows
  // it.
  EXPECT_EQ(r.error().text().rfind("failed to mmap dictionary: ", 0), 0u);
}

TEST(DictionaryFormat, ViewsReadTheRecords) {
  auto image = DictionaryV2::open_bytes(valid_file());
  ASSERT_TRUE(image.ok());
  EXPECT_TRUE(image.value()->validated());
  auto view = image.value()->view();
  ASSERT_TRUE(view.ok());
  const DictionaryView& v = view.value();
  // sample_laws gives four laws, four names and two match IDs.
  EXPECT_EQ(v.law_count(), 4u);
  EXPECT_EQ(v.name_count(), 4u);
  EXPECT_EQ(v.match_count(), 2u);
  auto law = v.law(2);
  ASSERT_TRUE(law.ok() && law.value().has_value());
  EXPECT_EQ(*v.strings().get(law.value()->code_id), "H408100010109");
  EXPECT_EQ(law.value()->sti_kof_ymd, 18960427u);
  EXPECT_TRUE(law.value()->has_names);
  auto name = v.name(law.value()->first_name);
  ASSERT_TRUE(name.ok() && name.value().has_value());
  EXPECT_EQ(*v.strings().get(name.value()->name_id), "民事訴訟法");
  EXPECT_TRUE(name.value()->has_matching);
  EXPECT_EQ(*v.strings().get(*v.match_id(name.value()->first_match)), "民訴法");
  // An index just past the end reads as absent. One so large that its byte offset overflows is an
  // error instead.
  auto past = v.law(4);
  ASSERT_TRUE(past.ok());
  EXPECT_FALSE(past.value().has_value());
  // An unknown string ID reads as absent.
  EXPECT_FALSE(v.strings().get(1000).has_value());
  auto huge = v.law(UINT64_MAX / 2);
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().text(), "invalid dictionary: record offset overflows");
}

TEST(DictionaryFormat, FindLawByCodeWithAndWithoutIndex) {
  for (bool with_index : {true, false}) {
    DictionaryBuildOptions opt;
    opt.law_code_index = with_index;
    auto image = DictionaryV2::open_bytes(build_dictionary(sample_laws(), opt).value());
    ASSERT_TRUE(image.ok());
    auto view = image.value()->view();
    ASSERT_TRUE(view.ok());
    // The code index is optional, and lookups give the same positions with and without it.
    EXPECT_EQ(view.value().law_code_index().has_value(), with_index);
    const std::vector<Hourei> laws = sample_laws();
    for (uint32_t i = 0; i < laws.size(); ++i) {
      auto found = find_law_by_code(view.value(), laws[i].hou_cd);
      ASSERT_TRUE(found.ok());
      EXPECT_EQ(found.value(), std::optional<uint32_t>(i)) << laws[i].hou_cd;
    }
    // The empty code, a prefix, a code with an extra character and an unknown code all come back
    // absent.
    for (const char* absent : {"", "H1", "H129100010089X", "Z"}) {
      auto found = find_law_by_code(view.value(), absent);
      ASSERT_TRUE(found.ok());
      EXPECT_FALSE(found.value().has_value()) << absent;
    }
  }
}

// Every single-byte change of a small dictionary, with the digests made to
// fit so that the deep checks see it: the opener answers with an error or an
// image whose reads all stay in range (run under the sanitizers in the fuzz
// build).
TEST(DictionaryFormat, EveryByteFlipIsCaughtOrHarmless) {
  // V1 builds a different name index than the default V2.
  const std::string base = valid_file(NameIndexMode::V1);
  size_t opened = 0;
  for (size_t at = 0; at < base.size(); ++at) {
    std::string b = base;
    b[at] ^= 0x5A;
    // Bytes past the header and directory (64 plus 48 per entry) get fresh digests so the flip
    // reaches the record checks. Header and directory flips are opened as they are.
    if (at >= 64 + 48 * get32(base, 32)) redigest(b);
    auto image = DictionaryV2::open_bytes(b);
    if (!image.ok()) continue;
    ++opened;
    auto view = image.value()->view();
    // Any image that opens must yield a view, a trie and lookups that succeed or stay in range.
    ASSERT_TRUE(view.ok());
    auto trie = build_law_name_trie(view.value(), std::nullopt);
    ASSERT_TRUE(trie.ok());
    LawNameSource src{&trie.value(), &view.value(), nullptr};
    // Name matches are tried at the first three character positions.
    for (uint64_t i = 0; i < 3; ++i) match_law_name_at(src, "会社法民事訴訟法民訴法", i);
    for (const Hourei& h : sample_laws()) EXPECT_TRUE(find_law_by_code(view.value(), h.hou_cd).ok());
  }
  // Dates, padding and the identity are free to change.
  EXPECT_GT(opened, 0u);
}

TEST(DictionaryFormat, BuilderRefusesRepeatedCodes) {
  std::vector<Hourei> laws = sample_laws();
  // A copy of the first law repeats its code, which the builder refuses.
  laws.push_back(laws[0]);
  auto r = build_dictionary(laws, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "invalid dictionary: law code H129100010089 is repeated");
}

}  // namespace
}  // namespace tovil_core
