// The proofreading corpus of testdata/proofreading/ sent through POST
// "/lint/check", "/lint/youjiyougo" and "/lint/passive-voice" on loopback:
// every sentence with a known error must be named at its span by the rule of
// its class, and the clean paragraphs of statutes, contracts and work rules
// must stay as quiet as they were. The test prints recall per class and the
// findings per 1,000 clean lines, the figures the rule texts are tuned by.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app_state.h"
#include "common/json/record.h"
#include "common/json/value.h"
#include "common/json/writer.h"
#include "routes/lint/routes.h"
#include "test_http.h"

namespace kovo_server {
namespace {

using kovo::json::Value;

std::vector<std::vector<std::string>> read_tsv(const std::string& name) {
  std::ifstream in(std::string(KOVO_TESTDATA_DIR) + "/proofreading/" + name, std::ios::binary);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream s(line);
    std::string f;
    while (std::getline(s, f, '\t')) fields.push_back(f);
    rows.push_back(std::move(fields));
  }
  return rows;
}

std::size_t chars(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The rule identifiers that name each class of error.
const std::map<std::string, std::set<std::string>> kNamingRules = {
    {"doubled_particle", {"QsXv2101"}},   {"doubled_phrase", {"QsXv2101"}},
    {"doubled_sentence", {"QsXv2101"}},   {"ideographic_space", {"QsXv2101"}},
    {"halfwidth_space", {"QsXv2101"}},    {"stray_markup", {"QsXv2101"}},
    {"unbalanced_bracket", {"QsXv9202", "QsXv9203"}},
    {"wrong_kanji", {"QsXv2101"}},        {"conversion_slip", {"QsXv2101"}},
};

// Clean lines may raise at most this many findings of the usage rules per
// 1,000 lines: what the rule texts raised on clean.tsv before the rules for
// the mechanical classes were added (see testdata/proofreading/README.md).
constexpr double kUsageFindingsPer1000Ceiling = 188.7;

struct Finding {
  std::string category;
  std::string message;
  std::uint64_t block, start, end;
};

class ProofreadingCorpus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    state_ = new AppState();
    RouteGroup group;
    register_lint_check_routes(group, *state_);
    register_youjiyougo_routes(group, *state_);
    register_passive_voice_routes(group, *state_);
    server_ = new testing::TestServer(std::move(group));
  }
  static void TearDownTestSuite() {
    delete server_;
    delete state_;
  }

  // The findings of the three routes over `texts` as one document.
  static std::vector<Finding> lint(const std::vector<std::string>& texts, bool table) {
    std::string body = R"({"lintId":"corpus","texts":[)";
    std::string flags;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) body += ",", flags += ",";
      kovo::json::append_escaped(body, texts[i]);
      flags += table ? "true" : "false";
    }
    body += "],\"isTable\":[" + flags + "]}";
    std::vector<Finding> out;
    for (const char* route : {"/lint/check", "/lint/youjiyougo", "/lint/passive-voice"}) {
      auto reply = server_->post(route, body);
      auto parsed = kovo::json::decode<Value>(reply.body);
      EXPECT_TRUE(parsed.ok()) << route << " " << reply.body.substr(0, 200);
      if (!parsed.ok()) continue;
      Value& v = parsed.value();
      EXPECT_EQ(v["status"].as_string(), "success") << route << " " << reply.body.substr(0, 200);
      if (!v["result"].is_object()) continue;
      for (auto& [category, value] : v["result"].as_object()) {
        const Value* lints = value.find("lints");
        if (lints == nullptr || !lints->is_array()) continue;
        for (Value item : lints->as_array()) {
          out.push_back({category, item["message"].as_string(), item["span"]["block"].as_unsigned(),
                         item["span"]["start"].as_unsigned(), item["span"]["end"].as_unsigned()});
        }
      }
    }
    return out;
  }

  static AppState* state_;
  static testing::TestServer* server_;
};

AppState* ProofreadingCorpus::state_ = nullptr;
testing::TestServer* ProofreadingCorpus::server_ = nullptr;

struct Tally {
  int cases = 0, named = 0, named_in_cell = 0, touched = 0;
};

TEST_F(ProofreadingCorpus, ErrorsAreNamedAtTheirSpan) {
  const auto rows = read_tsv("errors.tsv");
  ASSERT_GT(rows.size(), 100u) << "testdata/proofreading/errors.tsv";
  std::map<std::string, Tally> tally;
  std::vector<std::string> missed;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 6u) << row[0];
    const std::string& cls = row[0];
    const std::string& text = row[1];
    const std::uint64_t start = std::stoull(row[2]);
    const std::uint64_t end = start + chars(row[3]);
    ASSERT_TRUE(kNamingRules.count(cls)) << cls;
    const auto& ids = kNamingRules.at(cls);
    auto names = [&](const Finding& f) {
      return f.start <= start && f.end >= end && ids.count(f.message.substr(0, 8)) > 0;
    };
    Tally& t = tally[cls];
    ++t.cases;
    bool named = false, touched = false;
    for (const Finding& f : lint({text}, false)) {
      named = named || names(f);
      touched = touched || (f.start < end && f.end > start);
    }
    bool in_cell = false;
    for (const Finding& f : lint({text}, true)) in_cell = in_cell || names(f);
    t.named += named;
    t.touched += touched;
    t.named_in_cell += in_cell;
    if (!named) missed.push_back(cls + ": " + text + " [" + row[3] + "]");
  }
  std::printf("\n%-20s %6s %7s %8s %8s\n", "class", "cases", "named", "in cell", "touched");
  int all = 0, all_named = 0;
  for (const auto& [cls, t] : tally) {
    std::printf("%-20s %6d %6.0f%% %7.0f%% %7.0f%%\n", cls.c_str(), t.cases, 100.0 * t.named / t.cases,
                100.0 * t.named_in_cell / t.cases, 100.0 * t.touched / t.cases);
    all += t.cases;
    all_named += t.named;
  }
  std::printf("%-20s %6d %6.0f%%\n", "all", all, 100.0 * all_named / all);
  for (const auto& m : missed) std::printf("  missed %s\n", m.c_str());
  // The classes the usage rules are written for; a sentence written twice and
  // a half-width space are out of their reach (the analyser drops the space,
  // and no rule compares one stretch of a line with another).
  for (const char* cls : {"doubled_particle", "doubled_phrase", "ideographic_space", "stray_markup",
                          "unbalanced_bracket", "wrong_kanji", "conversion_slip"}) {
    const Tally& t = tally[cls];
    EXPECT_GE(t.named * 10, t.cases * 8) << cls << ": " << t.named << " of " << t.cases;
  }
}

TEST_F(ProofreadingCorpus, CleanLinesStayQuiet) {
  const auto rows = read_tsv("clean.tsv");
  ASSERT_GT(rows.size(), 3000u) << "testdata/proofreading/clean.tsv";
  std::map<std::string, std::size_t> lines_of;
  std::map<std::string, std::map<std::string, std::size_t>> found;  // kind -> category -> count
  std::map<std::string, std::size_t> usage_ids;                      // rule id -> count
  std::map<std::string, std::vector<std::string>> examples;
  constexpr std::size_t kBatch = 100;
  for (std::size_t i = 0; i < rows.size();) {
    const std::string kind = rows[i][0];
    std::vector<std::string> texts;
    while (i < rows.size() && rows[i][0] == kind && texts.size() < kBatch) {
      ASSERT_EQ(rows[i].size(), 3u) << i;
      texts.push_back(rows[i][2]);
      ++i;
    }
    lines_of[kind] += texts.size();
    for (const Finding& f : lint(texts, false)) {
      ++found[kind][f.category];
      if (f.category != "youjiyougo") continue;
      const std::string id = f.message.substr(0, 8);
      ++usage_ids[id];
      if (examples[id].size() < 3 && f.block < texts.size()) examples[id].push_back(texts[f.block]);
    }
  }
  std::printf("\n%-11s %6s %12s %10s %14s\n", "kind", "lines", "youjiyougo", "ng_word", "passive_voice");
  std::size_t lines = 0, usage = 0;
  for (const auto& [kind, n] : lines_of) {
    auto per = [&](const char* c) { return 1000.0 * found[kind][c] / n; };
    std::printf("%-11s %6zu %12.1f %10.1f %14.1f   (per 1,000 lines)\n", kind.c_str(), n, per("youjiyougo"),
                per("ng_word"), per("passive_voice"));
    lines += n;
    usage += found[kind]["youjiyougo"];
  }
  const double usage_per_1000 = 1000.0 * usage / lines;
  std::printf("%-11s %6zu %12.1f\n", "all", lines, usage_per_1000);
  for (const auto& [id, n] : usage_ids) {
    std::printf("  %s %zu", id.c_str(), n);
    for (const auto& e : examples[id]) std::printf("  | %.90s", e.c_str());
    std::printf("\n");
  }
  EXPECT_LE(usage_per_1000, kUsageFindingsPer1000Ceiling);
}

}  // namespace
}  // namespace kovo_server
