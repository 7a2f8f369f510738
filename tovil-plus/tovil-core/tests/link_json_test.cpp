/*
 * Pins the JSON text that write_link_json and write_scope_info_json produce for links, their
 * tokens and scope info. Tests compare whole strings where the full layout matters and substrings
 * where only some fields are checked. The expected strings fix the key order, null for absent
 * optionals, enums spelled by name, and the escaping of strings. A token can hold a link of its
 * own, so one test checks that nested links serialize exactly like top-level ones.
 */
#include <gtest/gtest.h>

#include "common/json/writer.h"
#include "tovil_core/link_json.h"

namespace tovil_core {
namespace {

// Serializes into a fresh string, so each test compares only the output for one link.
std::string json_of(const Link& l) {
  std::string out;
  write_link_json(l, out);
  return out;
}

// Expected JSON for a default Link: optionals are null, enums print as "None" and strings are
// empty. comp_token_list is the only array, which the Tokens test relies on when it finds "[]" to
// splice a token in.
constexpr std::string_view kEmptyLink =
    R"({"link_type":"None","offset":0,"length":0,"jtt_cd":"","hou_cd":"","hou_sbt_name":"","hou_name":"",)"
    R"("poskey_from":"","poskey_to":"","delete_flg":false,"futekikaku":"None","hyo_keisyo":false,"index":0,)"
    R"("keisyo_link_index":null,"comp_token_list":[],"inyou_sys_kbn":"","error_info":null})";

// Expected JSON for a default JbnTextToken: token_type and process_type print as empty strings,
// the optionals are null and keisyou_token_index defaults to -1.
constexpr std::string_view kEmptyToken =
    R"({"offset":0,"length":0,"linked_length":0,"token_type":"","process_type":"","relative_pos_count":0,)"
    R"("hou_link":null,"douhou":null,"poskey_detail":null,"poskey_use_kbn":null,"poskey_soz_bunrui":null,)"
    R"("jkg_level":null,"hss_level":null,"index":0,"keisyou_token_index":-1,"setsuzokugo_conf":null})";

TEST(LinkJson, EmptyLink) { EXPECT_EQ(json_of(Link{}), kEmptyLink); }

// Fills the fields with boundary values. UINT64_MAX must print as the full unsigned number
// 18446744073709551615. The quote and newline in hou_name come out as \" and \n. An error_info
// that is set but default prints as an object of empty strings instead of null.
TEST(LinkJson, FullLink) {
  Link l;
  l.link_type = LinkType::HouNmRyaku;
  l.offset = UINT64_MAX;
  l.length = 3;
  l.jtt_cd = "J";
  l.hou_cd = "H431123450012";
  l.hou_sbt_name = "法律";
  l.hou_name = "「法\"律\n」";
  l.poskey_from = "h:A:::0:";
  l.delete_flg = true;
  l.futekikaku = FutekikakuKind::LinkDel;
  l.hyo_keisyo = true;
  l.index = 7;
  l.keisyo_link_index = 2;
  l.inyou_sys_kbn = "\x01\x7f";
  l.error_info = ErrorInfo{};
  EXPECT_EQ(json_of(l),
            R"({"link_type":"HouNmRyaku","offset":18446744073709551615,"length":3,"jtt_cd":"J",)"
            R"("hou_cd":"H431123450012","hou_sbt_name":"法律","hou_name":"「法\"律\n」","poskey_from":"h:A:::0:",)"
            R"("poskey_to":"","delete_flg":true,"futekikaku":"LinkDel","hyo_keisyo":true,"index":7,)"
            R"("keisyo_link_index":2,"comp_token_list":[],"inyou_sys_kbn":"\u0001)"
            "\x7f"
            R"(","error_info":{"error_cd":"","error_message":""}})");
}

TEST(LinkJson, Tokens) {
  JbnTextToken t;
  // A default token inside comp_token_list serializes as kEmptyToken, so the expected text is
  // kEmptyLink with its one "[]" replaced by a one-element array.
  EXPECT_EQ(json_of([&] {
              Link l;
              l.comp_token_list.push_back(t);
              return l;
            }()),
            std::string(kEmptyLink).replace(kEmptyLink.find("[]"), 2, "[" + std::string(kEmptyToken) + "]"));

  // The fully set token is checked by substrings, each covering a run of adjacent fields.
  JbnTextToken full;
  full.token_type = TokenType::RELATE_POS_KEY_DOU_HOU_KANKEI;
  full.process_type = ProcessType::NONE;
  full.keisyou_token_index = INT32_MAX;
  full.jkg_level = JkgLevel::None;
  full.hss_level = HssLevel::None;
  full.poskey_use_kbn = PosKeyUseKbn::Jkg;
  full.poskey_soz_bunrui = halvren::DanrakuInfo::All;
  full.douhou = Douhou{"同法", {}, {"t"}};
  // A null group and an empty-string attribute stay distinct: the first prints null, the second
  // "".
  full.setsuzokugo_conf = Setsuzokugo{"及び", std::nullopt, std::string()};
  halvren::TibboPosKeyDetailJkgEx jkg;
  jkg.separator_dot = true;
  // A detail variant that carries data is written as an object keyed by the variant name, here
  // {"Jkg":{...}}, with the nested jkg record inside it.
  full.poskey_detail = halvren::TibboPosKeyDetail(jkg);
  Link l;
  l.comp_token_list.push_back(full);
  std::string out = json_of(l);
  EXPECT_NE(out.find(R"("token_type":"RELATE_POS_KEY_DOU_HOU_KANKEI","process_type":"NONE")"), std::string::npos);
  EXPECT_NE(out.find(R"("douhou":{"linked_text":"同法","format":[],"title":["t"]})"), std::string::npos);
  EXPECT_NE(out.find(R"("poskey_detail":{"Jkg":{"jkg":{"jou_oya":0,"jou_eda1":0,"jou_eda2":0,"jou_eda3":0,)"
                     R"("kou_oya":0,"kou_eda":0,"gou_oya":0,"gou_eda1":0,"gou_eda2":0},"gou_saibun1":0,)"
                     R"("gou_saibun2":0,"gou_saibun3":0,"gou_saibun4":0,"separator_dot":true}})"),
            std::string::npos);
  EXPECT_NE(out.find(R"("poskey_use_kbn":"Jkg","poskey_soz_bunrui":"All","jkg_level":"None","hss_level":"None")"),
            std::string::npos);
  // INT32_MAX checks that the signed index is written in full.
  EXPECT_NE(out.find(R"("keisyou_token_index":2147483647)"), std::string::npos);
  EXPECT_NE(out.find(R"("setsuzokugo_conf":{"setsuzokugo":"及び","group":null,"attribute":""})"), std::string::npos);
}

// Unit variants print as bare strings ("None", "Unknown") and variants with data as objects keyed
// by their name. Each case is looked for in the JSON of a link holding one token with that detail.
TEST(LinkJson, DetailVariants) {
  struct Case {
    halvren::TibboPosKeyDetail d;
    std::string_view want;
  };
  halvren::TibboPosKeyDetailHss hss;
  hss.hen_oya = 1;
  hss.moku_eda = 9;
  const Case cases[] = {
      {halvren::PosKeyDetailNone{}, R"("poskey_detail":"None")"},
      {halvren::PosKeyDetailUnknown{}, R"("poskey_detail":"Unknown")"},
      {halvren::TibboPosKeyDetailSento{"別表"}, R"("poskey_detail":{"Sento":{"text":"別表"}})"},
      {hss, R"("poskey_detail":{"Hss":{"hen_oya":1,"hen_eda1":0,"hen_eda2":0,"syou_oya":0,"syou_eda1":0,)"
            R"("syou_eda2":0,"setsu_oya":0,"setsu_eda1":0,"setsu_eda2":0,"kan_oya":0,"kan_eda":0,"moku_oya":0,)"
            R"("moku_eda":9}})"},
  };
  for (const Case& c : cases) {
    Link l;
    JbnTextToken t;
    t.poskey_detail = c.d;
    l.comp_token_list.push_back(t);
    EXPECT_NE(json_of(l).find(c.want), std::string::npos) << c.want;
  }
}

// Builds outer, token, middle, token, inner. Each Link writes one "link_type" key, so three
// occurrences show that no level is dropped or flattened.
TEST(LinkJson, NestedLinksKeepTheirShape) {
  Link inner;
  inner.hou_name = "内";
  JbnTextToken t2;
  t2.hou_link = inner;
  Link middle;
  middle.comp_token_list.push_back(t2);
  JbnTextToken t1;
  t1.hou_link = middle;
  Link outer;
  outer.comp_token_list.push_back(t1);
  std::string out = json_of(outer);
  size_t count = 0;
  // Restarting the search at at + 1 moves past the match just found, so each key is counted once.
  for (size_t at = out.find("\"link_type\""); at != std::string::npos; at = out.find("\"link_type\"", at + 1)) ++count;
  EXPECT_EQ(count, 3u);
  std::string inner_json = json_of(inner);
  // The innermost link's own JSON appears verbatim after "hou_link":, so a nested link is written
  // exactly as a top-level one.
  EXPECT_NE(out.find(R"("hou_link":)" + inner_json), std::string::npos);
}

// write_scope_info_json writes through a kovo::json::Writer over out. The second document uses a
// new writer over the cleared string.
TEST(ScopeJson, ScopeInfo) {
  std::string out;
  kovo::json::Writer w(out);
  write_scope_info_json(ScopeInfo{}, w);
  EXPECT_EQ(out, R"({"scope_type":"None","scope_list":[],"error_message":""})");

  ScopeInfo info;
  info.scope_type = ScopeType::Multiple;
  Scope s;
  s.scope_text = "第一条";
  s.jkg_level = JkgLevel::Jou;
  // The exclude list holds whole Scope values, so the expected text embeds kEmptyScope inside
  // "exclude_list".
  s.exclude_list.push_back(Scope{});
  info.scope_list.push_back(s);
  out.clear();
  kovo::json::Writer w2(out);
  write_scope_info_json(info, w2);
  constexpr std::string_view kEmptyScope =
      R"({"scope_text":"","scope_text_from":"","scope_text_to":"","pos":"","pos_from":"","pos_to":"",)"
      R"("jkg_level":"None","hss_level":"None","jkg_level_from":"None","jkg_level_to":"None",)"
      R"("hss_level_from":"None","hss_level_to":"None","exclude_list":[]})";
  EXPECT_EQ(out, R"({"scope_type":"Multiple","scope_list":[{"scope_text":"第一条","scope_text_from":"",)"
                 R"("scope_text_to":"","pos":"","pos_from":"","pos_to":"","jkg_level":"Jou","hss_level":"None",)"
                 R"("jkg_level_from":"None","jkg_level_to":"None","hss_level_from":"None","hss_level_to":"None",)"
                 R"("exclude_list":[)" +
                     std::string(kEmptyScope) + R"(]}],"error_message":""})");
}

}  // namespace
}  // namespace tovil_core
