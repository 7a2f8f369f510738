/*
 * Pins how read_config_record and read_config turn JSON into configuration records. A record reads
 * from an object keyed by field name or from an array in field order, absent optional fields take
 * defaults, and every failure carries one exact message text. The cases cover required versus
 * optional fields, which fields accept null, integer typing, and duplicate keys in structs versus
 * maps. They also cover array length bounds, the level-code parsers, whole-document rules such as
 * trailing text, and deep nesting.
 */
#include <gtest/gtest.h>

#include "tovil_core/config.h"

namespace tovil_core {
namespace {

template <class T>
std::string error_of(std::string_view json) {
  // Expects the read to fail and returns its message, so cases can compare whole texts.
  ConfigRead<T> r = read_config_record<T>(json);
  EXPECT_FALSE(r.ok()) << json;
  return r.error().message;
}

// These are the seven text fields of GaibuRyaku in array order, matching the object keys of the
// defaults case.
constexpr std::string_view kSevenTexts = R"("m","H1","略","法","発","H2","j")";

TEST(ConfigRecords, GaibuRyakuDefaults) {
  ConfigRead<GaibuRyaku> r = read_config_record<GaibuRyaku>(
      R"({"memo":"m","tekiyou_hou_cd":"H1","ryaku_nm":"略","hou_nm":"法","hatsurei":"発","hou_cd":"H2","jtt_cd":"j"})");
  ASSERT_TRUE(r.ok()) << r.error().detail();
  EXPECT_EQ(r->start_date, 0u);
  EXPECT_EQ(r->end_date, 0u);
  // Dates left at 0 read back through the effective accessors as 1000000 and 9999999.
  EXPECT_EQ(r->effective_start_date(), 1000000u);
  EXPECT_EQ(r->effective_end_date(), 9999999u);
  EXPECT_FALSE(r->start_poskey);
  EXPECT_FALSE(r->end_poskey);
  EXPECT_FALSE(r->delete_flg);
  EXPECT_EQ(r->ryaku_nm, "略");
}

TEST(ConfigRecords, ErrorTexts) {
  EXPECT_EQ(error_of<GaibuRyaku>(
                R"({"memo":"m","tekiyou_hou_cd":"H1","ryaku_nm":"略","hou_nm":"法","hatsurei":"発","jtt_cd":"j"})"),
            "missing field `hou_cd`");
  // memo is the field named, although jtt_cd is absent too.
  EXPECT_EQ(error_of<GaibuRyaku>(R"({"tekiyou_hou_cd":"H1","ryaku_nm":"略","hou_nm":"法","hatsurei":"発","hou_cd":"x"})"),
            "missing field `memo`");
  std::string seven = "[" + std::string(kSevenTexts) + "]";
  EXPECT_EQ(error_of<GaibuRyaku>(seven), "invalid length 9, expected struct GaibuRyaku with 12 elements");
  EXPECT_EQ(error_of<GaibuRyaku>("[" + std::string(kSevenTexts) + ",1,2]"),
            "invalid length 9, expected struct GaibuRyaku with 12 elements");
  // Ten elements are still refused.
  EXPECT_EQ(error_of<GaibuRyaku>("[" + std::string(kSevenTexts) + ",1,2,null]"),
            "invalid length 10, expected struct GaibuRyaku with 12 elements");
  // Eleven elements are enough. The eleventh is end_poskey, and the absent twelfth leaves
  // delete_flg false.
  ConfigRead<GaibuRyaku> eleven = read_config_record<GaibuRyaku>("[" + std::string(kSevenTexts) + ",1,2,null,\"h::::2:1\"]");
  ASSERT_TRUE(eleven.ok()) << eleven.error().detail();
  EXPECT_FALSE(eleven->delete_flg);
  EXPECT_EQ(eleven->end_poskey, "h::::2:1");
  // Thirteen elements, one more than the struct has, are refused.
  EXPECT_FALSE(read_config_record<GaibuRyaku>("[" + std::string(kSevenTexts) + ",1,2,null,null,true,5]").ok());

  std::string base = R"("memo":"m","tekiyou_hou_cd":"H1","ryaku_nm":"略","hou_nm":"法","hatsurei":"発","hou_cd":"x","jtt_cd":"j")";
  // Dates must be unsigned integers. Negatives and any floating value, even 1.0, are refused,
  // while the largest u64 is read.
  EXPECT_EQ(error_of<GaibuRyaku>("{" + base + R"(,"start_date":-1})"),
            "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(error_of<GaibuRyaku>("{" + base + R"(,"start_date":1.5})"),
            "invalid type: floating point `1.5`, expected u64");
  EXPECT_EQ(error_of<GaibuRyaku>("{" + base + R"(,"start_date":1.0})"),
            "invalid type: floating point `1.0`, expected u64");
  EXPECT_TRUE(read_config_record<GaibuRyaku>("{" + base + R"(,"end_date":18446744073709551615})").ok());
  // A repeated struct key is an error; the later value does not simply win.
  EXPECT_EQ(error_of<GaibuRyaku>("{" + base + R"(,"memo":"m"})"), "duplicate field `memo`");
  EXPECT_EQ(error_of<GaibuRyaku>(R"("x")"), "invalid type: string \"x\", expected struct GaibuRyaku");
}

TEST(ConfigRecords, Futekikaku) {
  ConfigRead<Futekikaku> empty = read_config_record<Futekikaku>("{}");
  ASSERT_TRUE(empty.ok());
  // Every Futekikaku field may be absent in object form, yet an empty array is refused.
  EXPECT_FALSE(empty->daimei_prv);
  EXPECT_FALSE(empty->daimei_direct);
  EXPECT_EQ(error_of<Futekikaku>("[]"), "invalid length 0, expected struct Futekikaku with 11 elements");
  // An optional list field may be null, but an element of that list may not.
  ConfigRead<Futekikaku> lists = read_config_record<Futekikaku>(R"({"daimei_prv_nxt":[["","法",""]],"ryaku_prv":null})");
  ASSERT_TRUE(lists.ok());
  EXPECT_EQ(lists->daimei_prv_nxt->at(0).at(1), "法");
  EXPECT_FALSE(read_config_record<Futekikaku>(R"({"ryaku_prv":[null]})").ok());
}

TEST(ConfigRecords, InyouKeisyouAndDouhou) {
  EXPECT_EQ(error_of<InyouKeisyou>(R"({"setuzokugo":[]})"), "missing field `douhou`");
  EXPECT_EQ(error_of<InyouKeisyou>("{}"), "missing field `setuzokugo`");
  // A required list given as null is refused; it is not read as empty.
  EXPECT_FALSE(read_config_record<InyouKeisyou>(R"({"setuzokugo":[],"douhou":null})").ok());
  EXPECT_FALSE(read_config_record<Douhou>(R"({"linked_text":"同法","format":null,"title":[]})").ok());
  EXPECT_TRUE(read_config_record<Douhou>(R"({"linked_text":"同法","format":["法"],"title":[]})").ok());
  // Unknown keys are skipped whatever their value, and a null group reads as absent.
  ConfigRead<Setsuzokugo> s = read_config_record<Setsuzokugo>(R"({"setsuzokugo":"及び","group":null,"x":{"y":[1]}})");
  ASSERT_TRUE(s.ok());
  EXPECT_FALSE(s->group);
  EXPECT_EQ(error_of<Setsuzokugo>(R"(["及び"])"), "invalid length 1, expected struct Setsuzokugo with 3 elements");
  EXPECT_EQ(error_of<Setsuzokugo>(R"({"group":"g"})"), "missing field `setsuzokugo`");
}

TEST(ConfigRecords, HoureiHouNameParserSetting) {
  ConfigRead<Hourei> h = read_config_record<Hourei>(R"({"hou_cd":"H","sti_kof_ymd":1,"sti_sko_ymd":2,"skk_ymd":3})");
  ASSERT_TRUE(h.ok());
  EXPECT_FALSE(h->kaisei_flg);
  EXPECT_FALSE(h->hou_name_list);
  EXPECT_EQ(error_of<Hourei>(R"(["H",1,2,3,true])"), "invalid length 5, expected struct Hourei with 6 elements");
  // kaisei_flg may be left out but may not be given as null.
  EXPECT_FALSE(read_config_record<Hourei>(R"({"hou_cd":"H","sti_kof_ymd":1,"sti_sko_ymd":2,"skk_ymd":3,"kaisei_flg":null})").ok());

  // Field order of a law name: code, amendment count, the three dates, name.
  ConfigRead<HouName> n = read_config_record<HouName>(R"(["H1",2,20190101,20190201,20190301,"名",null])");
  ASSERT_TRUE(n.ok()) << n.error().detail();
  EXPECT_EQ(n->kaisei_cnt, 2u);
  EXPECT_EQ(n->kof_ymd, 20190101u);
  EXPECT_EQ(n->skk_ymd, 20190301u);
  EXPECT_FALSE(n->kyu_prefix);
  // HouName's array form wants nine elements, so three are refused.
  EXPECT_EQ(error_of<HouName>(R"(["H1",2,3])"), "invalid length 3, expected struct HouName with 9 elements");

  EXPECT_EQ(error_of<ParserSetting>("[null,null,null,null,null]"),
            "invalid length 7, expected struct ParserSetting with 10 elements");
  // The Jkg parser ignores case and trailing spaces, and gives 7 when no code is given. The Hss
  // parser gives different numbers for the upper and lower case of the same code.
  EXPECT_EQ(parse_jkg_level_code(std::string("jou")), 7);
  EXPECT_EQ(parse_jkg_level_code(std::string("JOU ")), 7);
  EXPECT_EQ(parse_jkg_level_code(std::string("GOU_SAIBUN4")), 6);
  EXPECT_EQ(parse_jkg_level_code(std::nullopt), 7);
  EXPECT_EQ(parse_hss_level_code(std::string("SETSU")), 2);
  EXPECT_EQ(parse_hss_level_code(std::string("setsu")), 5);

  ConfigRead<HouSbt> sbt = read_config_record<HouSbt>(R"(["法律","12345"])");
  ASSERT_TRUE(sbt.ok());
  EXPECT_EQ(sbt->sbt_string, "法律");
  EXPECT_EQ(sbt->sbt_code, "12345");
  EXPECT_EQ(error_of<HouSbt>(R"(["法律"])"), "invalid length 1, expected struct HouSbt with 2 elements");
}

// The smallest Jititai that reads, which each case below extends or alters.
constexpr std::string_view kMinimalJititai =
    R"({"jtt_cd":"J","inyou_keisyou":{"setuzokugo":[],"douhou":[]},"hou_sbt_list":[],"parser_setting":{}})";

TEST(ConfigDocument, MinimalJititai) {
  ConfigRead<Jititai> j = read_config_record<Jititai>(kMinimalJititai);
  ASSERT_TRUE(j.ok()) << j.error().detail();
  // Every optional field that is left out reads as absent or empty.
  EXPECT_FALSE(j->futekikaku);
  EXPECT_FALSE(j->hourei_list);
  EXPECT_FALSE(j->gaibu_ryaku_list);
  EXPECT_FALSE(j->inyou_sys_kbn);
  EXPECT_TRUE(j->hou_cd_hourei_map.empty());
  EXPECT_TRUE(j->hou_cd_gaibu_map.empty());
  EXPECT_FALSE(j->parser_setting.curr_suffix);

  for (std::string_view key : {"inyou_keisyou", "hou_sbt_list", "parser_setting"}) {
    std::string json(kMinimalJititai);
    // at points to the opening quote, so the replace rewrites only the key text after it.
    size_t at = json.find("\"" + std::string(key) + "\"");
    // Rename the key so that the field goes missing.
    json.replace(at + 1, key.size(), "zz_" + std::string(key));
    EXPECT_EQ(error_of<Jititai>(json), "missing field `" + std::string(key) + "`");
  }
  std::string dup = R"({"jtt_cd":"J","jtt_cd":"J"})";
  // The duplicate is reported even though required fields are missing too.
  EXPECT_EQ(error_of<Jititai>(dup), "duplicate field `jtt_cd`");
}

TEST(ConfigDocument, MapsAndSets) {
  std::string json(kMinimalJititai);
  // Drops the closing brace so more fields can be appended.
  json.pop_back();
  json += R"(,"hou_cd_gaibu_map":{"A":[0],"A":[1,2]},"hou_cd_hourei_map":["X","X","Y"],"futekikaku":null})";
  ConfigRead<Jititai> j = read_config_record<Jititai>(json);
  ASSERT_TRUE(j.ok()) << j.error().detail();
  // In a map a repeated key is no error: the later list replaces the earlier one.
  EXPECT_EQ(j->hou_cd_gaibu_map.at("A"), (std::vector<uint64_t>{1, 2}));
  // An array with repeats reads into a TextSet that keeps each code once.
  EXPECT_EQ(j->hou_cd_hourei_map, (TextSet{"X", "Y"}));
  EXPECT_FALSE(j->futekikaku);

  std::string null_set(kMinimalJititai);
  null_set.pop_back();
  null_set += R"(,"hou_cd_hourei_map":null})";
  // The set may be left out, as the minimal document shows, but null is refused.
  EXPECT_FALSE(read_config_record<Jititai>(null_set).ok());
}

TEST(ConfigDocument, WholeDocument) {
  // Whitespace around the document, here a leading space and a closing newline, is accepted.
  std::string doc = R"( {"jtt_cd":"J","jititai_list":[)" + std::string(kMinimalJititai) + "," +
                    std::string(kMinimalJititai) + "]}\n";
  ConfigRead<Config> c = read_config(doc);
  ASSERT_TRUE(c.ok()) << c.error().detail();
  EXPECT_EQ(c->jititai_list.size(), 2u);
  EXPECT_TRUE(read_config(R"({"jtt_cd":"J","jititai_list":[]})").ok());
  ConfigRead<Config> trailing = read_config(R"({"jtt_cd":"J","jititai_list":[]} x)");
  // Anything but whitespace after the document fails, and the error carries a line number.
  EXPECT_FALSE(trailing.ok());
  EXPECT_GT(trailing.error().line, 0u);
  EXPECT_EQ(read_config(R"(["J"])").error().message, "invalid length 1, expected struct Config with 2 elements");
  // Input that stops inside an unknown field's value still fails.
  EXPECT_FALSE(read_config(R"({"jtt_cd":"J","jititai_list":[],"x":[1,)").ok());
}

TEST(ConfigDocument, NestingIsBounded) {
  std::string deep = R"({"jtt_cd":"J","jititai_list":[],"x":)";
  // 100000 unclosed brackets, once under an unknown key and once as a required field's value, must
  // each end in an error.
  for (int i = 0; i < 100000; ++i) deep += '[';
  ConfigRead<Config> r = read_config(deep);
  EXPECT_FALSE(r.ok());
  std::string deep_value = R"({"jtt_cd":"J","jititai_list":)";
  for (int i = 0; i < 100000; ++i) deep_value += '[';
  EXPECT_FALSE(read_config(deep_value).ok());
}

}  // namespace
}  // namespace tovil_core
