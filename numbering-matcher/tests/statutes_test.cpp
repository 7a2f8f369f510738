// Real statutes: every article heading is read with its number, the internal
// references of the text are found and resolve to a paragraph that carries
// the numbering they name, and references to other laws give no hit. The
// figures and a digest of all hits are kept in a golden file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>

#include "ja/matcher.h"
#include "numbering_matcher/find.h"
#include "numbering_matcher/resolver.h"
#include "numbering_matcher/unit_key.h"
#include "statute_reader.h"
#include "test_util.h"

namespace numbering_matcher {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> statute_file(const std::string& dir) {
  const char* testdata = std::getenv("KOVO_TESTDATA_DIR");
  fs::path folder = fs::path(testdata ? testdata : "testdata") / "statutes" / dir;
  if (!fs::exists(folder)) return std::nullopt;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".xml") return entry.path();
  }
  return std::nullopt;
}

// One 64-bit FNV-1a step per byte: xor, then multiply by the prime. Because the digest is chained
// across hits, a change in hit order changes it too.
uint64_t fnv1a(uint64_t h, std::string_view s) {
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

// A range counts as "range". Otherwise the first prefix other than 第, searching the 号, 項 and 条
// levels in that order, names the form; for example, 同項 on the 項 level gives "同項". Anything else
// is "explicit".
std::string form_of(const NumberingHit& h) {
  if (h.end_numbering) return "range";
  for (const auto* e : {&h.info.gou, &h.info.kou, &h.info.jou}) {
    if (*e && !(*e)->prefix.empty() && (*e)->prefix != "第") return (*e)->prefix;
  }
  return "explicit";
}

struct LawFigures {
  // `headings_found` counts article heads whose parsed heading matches their number and branch.
  // `right` counts resolved anchors whose target carries the named numbering.
  std::size_t articles = 0, headings_found = 0, paragraphs = 0, hits = 0, anchors = 0, resolved = 0, right = 0;
  // `foreign_candidates` counts 法第 followed by 条 within 30 bytes; `foreign_hits` counts hits that
  // begin right after 法.
  std::size_t foreign_candidates = 0, foreign_hits = 0;
  // Hits that continue an enumeration of another law's provisions
  // (民法第九十三条第一項ただし書及び第九十四条第一項), and bare 第N項/第N号 given
  // the current article right after an enumeration element of another
  // article (第三十六条第四項第一号又は第六項).
  std::size_t foreign_chain_hits = 0, chain_article_misses = 0;
  // References the classifier classes as another law's.
  std::size_t classified_external = 0;
  std::map<std::string, std::size_t> forms;
  // The FNV-1a 64-bit offset basis.
  uint64_t digest = 1469598103934665603ULL;
};

bool same_branch(const NumberingBranch& a, const NumberingBranch& b) { return branch_values(a) == branch_values(b); }

// Numerals in kanji or in half- or full-width digits. A reference is an optional 第, a numeral, one
// of 条, 項 or 号, and any の branches.
const std::string kNum = "[一二三四五六七八九十百千0-9０-９]+";
const std::string kRef = "第?" + kNum + "[条項号](?:の" + kNum + ")*";
const std::string kConj = "(?:及び|又は|並びに|若しくは|もしくは|、|から|ないし)";

// The text before a hit ends inside an enumeration that started with a
// provision of another law.
const Regex& foreign_chain_tail_re() {
  // Anchored at the end of the preceding text: a law-type word, an optional parenthesised aside, a
  // reference, then only references, conjunctions and qualifiers. 民法第九十三条第一項ただし書及び matches, so a
  // 第九十四条 right after it is counted.
  static const Regex re = compile_fixed("(?:法|法律|令|規則)(?:（[^（）]*）)?" + kRef + "(?:" + kRef + "|" + kConj +
                                        "|まで|ただし書|本文|前段|後段|各号|（[^（）]*）)*$");
  return re;
}

// The text before a hit ends with an enumeration element naming an article
// and a conjunction; group 1 is that article's number.
const Regex& article_chain_tail_re() {
  // For preceding text ending in 第三十六条第四項第一号又は, group 1 is 三十六.
  static const Regex re = compile_fixed("第(" + kNum + ")条(?:の" + kNum + ")*(?:第" + kNum + "[項号](?:の" + kNum +
                                        ")*)*(?:（[^（）]*）)*(?:各号|ただし書|本文|まで)?" + kConj + "$");
  return re;
}

// The start moves forward past UTF-8 continuation bytes, so the view begins on a character
// boundary and can be a few bytes shorter than n.
std::string_view last_bytes(std::string_view text, std::size_t n) {
  if (text.size() <= n) return text;
  std::size_t from = text.size() - n;
  while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
  return text.substr(from);
}

// One line per hit for reading by hand: the provision, the form, the hit,
// what it resolved to and the text around it.
void dump_hit(std::ostream& out, const std::string& law, const testing::StatuteParagraph& p, const NumberingHit& h,
              const std::optional<Numbering>& target) {
  // Hit ranges are in UTF-16 units and are turned into bytes through this table, clamped to its
  // last entry.
  std::vector<std::size_t> u2b = utf16_to_byte_offsets(p.text);
  std::size_t s = u2b[std::min(h.range.start, u2b.size() - 1)];
  std::size_t e = u2b[std::min(h.range.end, u2b.size() - 1)];
  std::size_t from = s;
  // The context runs up to 24 characters back and 12 forward, stepping one whole UTF-8 character
  // at a time.
  for (int k = 0; k < 24 && from > 0; ++k) {
    do --from;
    while (from > 0 && (static_cast<unsigned char>(p.text[from]) & 0xC0) == 0x80);
  }
  std::size_t to = e;
  for (int k = 0; k < 12 && to < p.text.size(); ++k) {
    do ++to;
    while (to < p.text.size() && (static_cast<unsigned char>(p.text[to]) & 0xC0) == 0x80);
  }
  out << law << "\t" << testing::numbering_text(p.numbering) << "\t" << form_of(h) << "\t"
      << testing::describe(p.text, h) << "\t" << (target ? testing::numbering_text(*target) : "UNRESOLVED") << "\t"
      << p.text.substr(from, s - from) << "【" << p.text.substr(s, e - s) << "】" << p.text.substr(e, to - e) << "\n";
}

// Reads one statute, scans each paragraph for hits and turns every hit into an anchor request. It
// then resolves all anchors at once and counts how many land on a paragraph with the numbering the
// hit names. Paragraph i spans i*1000 to i*1000+999, so anchors placed at i*1000 fall in their own
// paragraph and positions follow reading order.
LawFigures measure(const fs::path& file, std::ostream* dump = nullptr) {
  LawFigures f;
  std::vector<testing::StatuteParagraph> ps = testing::StatuteReader::read_file(file.string());
  f.paragraphs = ps.size();
  std::vector<ResolverParagraph> resolver_paragraphs;
  for (std::size_t i = 0; i < ps.size(); ++i) {
    resolver_paragraphs.push_back({"p" + std::to_string(i), static_cast<int32_t>(i * 1000),
                                   static_cast<int32_t>(i * 1000 + 999), ps[i].numbering});
  }
  std::vector<ReferenceAnchorRequest> anchors;
  std::vector<std::size_t> anchor_paragraph;
  std::vector<NumberingHit> anchor_hits;
  const std::string law_prefix = "法";
  for (std::size_t i = 0; i < ps.size(); ++i) {
    const auto& p = ps[i];
    if (p.article_head) {
      ++f.articles;
      auto b = parse_paragraph_numbering_ja(p.text);
      // Only head paragraphs start with the article title, so only they are parsed as headings.
      if (b && b->is_jou && b->number.num == p.numbering.jou->number.num && same_branch(*b, *p.numbering.jou)) {
        ++f.headings_found;
      }
    }
    std::vector<NumberingHit> hits = scan_references_ja(p.text, p.numbering, nullptr);
    for (const ClassifiedHit& c : classify_references(p.text, NumberingLocale::ja, p.numbering, nullptr)) {
      if (c.classification.kind == ReferenceKind::external_law) ++f.classified_external;
    }
    std::vector<std::size_t> u2b = utf16_to_byte_offsets(p.text);
    for (const NumberingHit& h : hits) {
      ++f.hits;
      ++f.forms[form_of(h)];
      f.digest = fnv1a(f.digest, testing::describe(p.text, h));
      std::size_t start = u2b[std::min(h.range.start, u2b.size() - 1)];
      // 法 is 3 bytes in UTF-8; the 3 bytes before the hit's start are compared with it.
      if (start >= 3 && std::string_view(p.text).substr(start - 3, 3) == law_prefix) ++f.foreign_hits;
      // Only the last 600 bytes before the hit are matched, which keeps the regex cost per hit
      // bounded.
      std::string_view before = last_bytes(std::string_view(p.text).substr(0, start), 600);
      std::string_view covered = std::string_view(p.text).substr(start);
      // 前条, 次条 and the like always count from this law's own provisions.
      if (covered.rfind("第", 0) == 0 && re_matches(foreign_chain_tail_re(), before)) ++f.foreign_chain_hits;
      // A bare hit starts with 第 and has no written article (`info.jou` is empty). Its article is
      // the same as the paragraph's own, so that article was supplied from the context.
      bool bare = covered.rfind("第", 0) == 0 && h.info.jou == std::nullopt && h.numbering.jou &&
                  p.numbering.jou && h.numbering.jou->number.num == p.numbering.jou->number.num;
      if (bare) {
        const Regex& re = article_chain_tail_re();
        if (auto m = re_first(re, before)) {
          auto named = parse_numeral(m->group_text(before, 1), true);
          // This counts cases where the enumeration just before the hit names a different article
          // than the one supplied.
          if (named && *named != h.numbering.jou->number.num) ++f.chain_article_misses;
        }
      }
      ReferenceAnchorRequest a;
      a.id = "a" + std::to_string(anchors.size());
      a.numbering = h.numbering;
      a.paragraph_start = static_cast<int32_t>(i * 1000);
      a.end_numbering = h.end_numbering;
      // Only single 前条 and 次条 become relative requests. Other relative forms are resolved by the
      // numbering the scanner gave them.
      if (h.info.jou && (h.info.jou->prefix == "前条" || h.info.jou->prefix == "次条") && !h.end_numbering) {
        a.relative_jou_prefix = h.info.jou->prefix;
      }
      anchors.push_back(std::move(a));
      anchor_paragraph.push_back(i);
      anchor_hits.push_back(h);
    }
    // Candidates right after a law name ending in 法 (民法第三条 …).
    for (std::size_t at = p.text.find("法第"); at != std::string::npos; at = p.text.find("法第", at + 3)) {
      // `at + 3` is the byte just past 法. The next search starts there, so overlapping finds
      // cannot loop.
      std::size_t after = at + 3;
      std::string_view rest = std::string_view(p.text).substr(after);
      std::size_t jo = rest.find("条");
      if (jo == std::string_view::npos || jo > 30) continue;
      ++f.foreign_candidates;
    }
  }
  f.anchors = anchors.size();
  // No cancel flag is passed.
  auto results = resolve_all(resolver_paragraphs, anchors);
  for (std::size_t k = 0; k < anchors.size(); ++k) {
    const ReferenceResolution& r = (*results)[k];
    if (dump) {
      std::optional<Numbering> target;
      if (r.target_index) target = ps[*r.target_index].numbering;
      dump_hit(*dump, file.parent_path().filename().string(), ps[anchor_paragraph[k]], anchor_hits[k], target);
    }
    if (!r.target_index) continue;
    ++f.resolved;
    const Numbering& target = ps[*r.target_index].numbering;
    const NumberingHit& h = anchor_hits[k];
    const Numbering& here = ps[anchor_paragraph[k]].numbering;
    bool right = target.jou.has_value();
    // A relative target is checked with `follows`, with the arguments ordered to suit 前条 or 次条. An
    // explicit target needs the same article number and branch.
    if (right && anchors[k].relative_jou_prefix) {
      right = *anchors[k].relative_jou_prefix == "前条" ? follows(*target.jou, *here.jou) : follows(*here.jou, *target.jou);
    } else if (right) {
      right = target.jou->number.num == h.numbering.jou->number.num && same_branch(*target.jou, *h.numbering.jou);
    }
    // 項 and 号 are compared only for single references, because for a range only the start is
    // required to match.
    if (right && h.numbering.kou && !h.end_numbering) right = target.kou && target.kou->number.num == h.numbering.kou->number.num;
    if (right && h.numbering.gou && !h.end_numbering) right = target.gou && target.gou->number.num == h.numbering.gou->number.num;
    if (right) ++f.right;
  }
  return f;
}

// The folders of every statute of the test data, in name order.
std::vector<std::string> statute_dirs() {
  const char* testdata = std::getenv("KOVO_TESTDATA_DIR");
  std::vector<std::string> dirs;
  fs::path folder = fs::path(testdata ? testdata : "testdata") / "statutes";
  if (!fs::exists(folder)) return dirs;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_directory()) dirs.push_back(entry.path().filename().string());
  }
  std::sort(dirs.begin(), dirs.end());
  return dirs;
}

// `paragraphs`, `foreign_candidates`, `forms` and `digest` are not summed.
void add_figures(LawFigures& all, const LawFigures& f) {
  all.articles += f.articles;
  all.headings_found += f.headings_found;
  all.hits += f.hits;
  all.anchors += f.anchors;
  all.resolved += f.resolved;
  all.right += f.right;
  all.foreign_hits += f.foreign_hits;
  all.foreign_chain_hits += f.foreign_chain_hits;
  all.chain_article_misses += f.chain_article_misses;
  all.classified_external += f.classified_external;
}

std::string format(const std::string& name, const LawFigures& f) {
  std::ostringstream out;
  out << "[" << name << "]\n";
  out << "articles=" << f.articles << " headings_found=" << f.headings_found << "\n";
  out << "paragraphs=" << f.paragraphs << " hits=" << f.hits << " resolved=" << f.resolved << " right=" << f.right
      << "\n";
  out << "foreign_candidates=" << f.foreign_candidates << " foreign_hits=" << f.foreign_hits << "\n";
  out << "foreign_chain_hits=" << f.foreign_chain_hits << " chain_article_misses=" << f.chain_article_misses << "\n";
  for (const auto& [form, n] : f.forms) out << "form " << form << "=" << n << "\n";
  // The digest is written in hex, then the stream goes back to decimal.
  out << "digest=" << std::hex << f.digest << std::dec << "\n";
  return out.str();
}

TEST(Statutes, HeadingsReferencesAndResolution) {
  const std::pair<const char*, const char*> laws[] = {{"minpo", "民法"}, {"kaisha-ho", "会社法"}};
  std::string report;
  for (const auto& [dir, title] : laws) {
    auto file = statute_file(dir);
    ASSERT_TRUE(file.has_value()) << "testdata/statutes/" << dir << " is missing";
    LawFigures f = measure(*file);
    report += format(dir, f);
    std::cout << title << ": headings " << f.headings_found << "/" << f.articles << ", hits " << f.hits
              << ", resolved " << f.resolved << "/" << f.anchors << " (" << std::fixed << std::setprecision(1)
              << (f.anchors ? 100.0 * f.resolved / f.anchors : 0.0) << "%), to the right paragraph " << f.right
              << ", foreign candidates " << f.foreign_candidates << " with hits " << f.foreign_hits << "\n";
    // Integer cross-multiplication stands in for percentages. With 2000 anchors, at least 1800
    // must resolve, and at least 95% of those must be right.
    EXPECT_GT(f.articles, 1000u) << title;
    EXPECT_EQ(f.headings_found, f.articles) << title;
    EXPECT_EQ(f.foreign_hits, 0u) << title;
    EXPECT_GT(f.hits, 1000u) << title;
    EXPECT_GE(f.resolved * 100, f.anchors * 90) << title;
    EXPECT_GE(f.right * 100, f.resolved * 95) << title;
  }
  // Every statute of the test data: the figures in one line each.
  const std::vector<std::string> dirs = statute_dirs();
  LawFigures all;
  for (const std::string& dir : dirs) {
    auto file = statute_file(dir);
    if (!file) continue;
    LawFigures f = measure(*file);
    report += dir + ": hits=" + std::to_string(f.hits) + " resolved=" + std::to_string(f.resolved) +
              " right=" + std::to_string(f.right) + " foreign_chain_hits=" + std::to_string(f.foreign_chain_hits) +
              " chain_article_misses=" + std::to_string(f.chain_article_misses) +
              " classified_external_law=" + std::to_string(f.classified_external) + "\n";
    add_figures(all, f);
    EXPECT_EQ(f.headings_found, f.articles) << dir;
  }
  std::cout << "all statutes: hits " << all.hits << ", resolved " << all.resolved << "/" << all.anchors << ", right "
            << all.right << ", continuing another law " << all.foreign_chain_hits << ", bare after another article "
            << all.chain_article_misses << ", classed as another law's " << all.classified_external << "\n";
  // Across every statute: at least 20 folders, no chain misreads, at least 99% resolved and at
  // least 99.9% of resolved right.
  EXPECT_GE(dirs.size(), 20u);
  EXPECT_EQ(all.foreign_chain_hits, 0u);
  EXPECT_EQ(all.chain_article_misses, 0u);
  EXPECT_GT(all.classified_external, 1000u);
  EXPECT_GE(all.resolved * 100, all.anchors * 99);
  EXPECT_GE(all.right * 1000, all.resolved * 999);
  const char* source = std::getenv("KOVO_SOURCE_DIR");
  fs::path golden = fs::path(source ? source : ".") / "numbering-matcher/tests/data/statutes_golden.txt";
  // With KOVO_UPDATE_GOLDEN set, the file is rewritten before it is read back, so the comparison
  // below passes with the new figures.
  if (std::getenv("KOVO_UPDATE_GOLDEN")) {
    std::ofstream(golden) << report;
  }
  std::ifstream in(golden);
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(report, expected.str()) << "set KOVO_UPDATE_GOLDEN=1 to accept new figures";
}

// Every statute of the test data, for reading by hand: run with
// --gtest_also_run_disabled_tests and KOVO_DUMP_STATUTES naming the file that
// receives one line per hit.
TEST(Statutes, DISABLED_DumpForReading) {
  const char* path = std::getenv("KOVO_DUMP_STATUTES");
  ASSERT_NE(path, nullptr) << "set KOVO_DUMP_STATUTES to write the hits of every statute";
  std::ofstream out(path);
  LawFigures total;
  for (const std::string& dir : statute_dirs()) {
    // Each statute's lines are appended to the same output file in folder order.
    if (auto file = statute_file(dir)) add_figures(total, measure(*file, &out));
  }
  std::cout << "all statutes: headings " << total.headings_found << "/" << total.articles << ", hits " << total.hits
            << ", resolved " << total.resolved << "/" << total.anchors << ", right " << total.right
            << ", foreign hits " << total.foreign_hits << "\n";
  EXPECT_GT(total.hits, 0u);
}

}  // namespace
}  // namespace numbering_matcher
