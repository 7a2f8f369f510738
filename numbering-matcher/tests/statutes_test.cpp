// Real statutes: every article heading is read with its number, the internal
// references of the text are found and resolve to a paragraph that carries
// the numbering they name, and references to other laws give no hit. The
// figures and a digest of all hits are kept in a golden file.
#include <gtest/gtest.h>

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

uint64_t fnv1a(uint64_t h, std::string_view s) {
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

std::string form_of(const NumberingHit& h) {
  if (h.end_numbering) return "range";
  for (const auto* e : {&h.info.gou, &h.info.kou, &h.info.jou}) {
    if (*e && !(*e)->prefix.empty() && (*e)->prefix != "第") return (*e)->prefix;
  }
  return "explicit";
}

struct LawFigures {
  std::size_t articles = 0, headings_found = 0, paragraphs = 0, hits = 0, anchors = 0, resolved = 0, right = 0;
  std::size_t foreign_candidates = 0, foreign_hits = 0;
  std::map<std::string, std::size_t> forms;
  uint64_t digest = 1469598103934665603ULL;
};

bool same_branch(const NumberingBranch& a, const NumberingBranch& b) { return branch_values(a) == branch_values(b); }

LawFigures measure(const fs::path& file) {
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
      if (b && b->is_jou && b->number.num == p.numbering.jou->number.num && same_branch(*b, *p.numbering.jou)) {
        ++f.headings_found;
      }
    }
    std::vector<NumberingHit> hits = scan_references_ja(p.text, p.numbering, nullptr);
    std::vector<std::size_t> u2b = utf16_to_byte_offsets(p.text);
    for (const NumberingHit& h : hits) {
      ++f.hits;
      ++f.forms[form_of(h)];
      f.digest = fnv1a(f.digest, testing::describe(p.text, h));
      std::size_t start = u2b[std::min(h.range.start, u2b.size() - 1)];
      if (start >= 3 && std::string_view(p.text).substr(start - 3, 3) == law_prefix) ++f.foreign_hits;
      ReferenceAnchorRequest a;
      a.id = "a" + std::to_string(anchors.size());
      a.numbering = h.numbering;
      a.paragraph_start = static_cast<int32_t>(i * 1000);
      a.end_numbering = h.end_numbering;
      if (h.info.jou && (h.info.jou->prefix == "前条" || h.info.jou->prefix == "次条") && !h.end_numbering) {
        a.relative_jou_prefix = h.info.jou->prefix;
      }
      anchors.push_back(std::move(a));
      anchor_paragraph.push_back(i);
      anchor_hits.push_back(h);
    }
    // Candidates right after a law name ending in 法 (民法第三条 …).
    for (std::size_t at = p.text.find("法第"); at != std::string::npos; at = p.text.find("法第", at + 3)) {
      std::size_t after = at + 3;
      std::string_view rest = std::string_view(p.text).substr(after);
      std::size_t jo = rest.find("条");
      if (jo == std::string_view::npos || jo > 30) continue;
      ++f.foreign_candidates;
    }
  }
  f.anchors = anchors.size();
  auto results = resolve_all(resolver_paragraphs, anchors);
  for (std::size_t k = 0; k < anchors.size(); ++k) {
    const ReferenceResolution& r = (*results)[k];
    if (!r.target_index) continue;
    ++f.resolved;
    const Numbering& target = ps[*r.target_index].numbering;
    const NumberingHit& h = anchor_hits[k];
    const Numbering& here = ps[anchor_paragraph[k]].numbering;
    bool right = target.jou.has_value();
    if (right && anchors[k].relative_jou_prefix) {
      right = *anchors[k].relative_jou_prefix == "前条" ? follows(*target.jou, *here.jou) : follows(*here.jou, *target.jou);
    } else if (right) {
      right = target.jou->number.num == h.numbering.jou->number.num && same_branch(*target.jou, *h.numbering.jou);
    }
    if (right && h.numbering.kou && !h.end_numbering) right = target.kou && target.kou->number.num == h.numbering.kou->number.num;
    if (right && h.numbering.gou && !h.end_numbering) right = target.gou && target.gou->number.num == h.numbering.gou->number.num;
    if (right) ++f.right;
  }
  return f;
}

std::string format(const std::string& name, const LawFigures& f) {
  std::ostringstream out;
  out << "[" << name << "]\n";
  out << "articles=" << f.articles << " headings_found=" << f.headings_found << "\n";
  out << "paragraphs=" << f.paragraphs << " hits=" << f.hits << " resolved=" << f.resolved << " right=" << f.right
      << "\n";
  out << "foreign_candidates=" << f.foreign_candidates << " foreign_hits=" << f.foreign_hits << "\n";
  for (const auto& [form, n] : f.forms) out << "form " << form << "=" << n << "\n";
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
    EXPECT_GT(f.articles, 1000u) << title;
    EXPECT_EQ(f.headings_found, f.articles) << title;
    EXPECT_EQ(f.foreign_hits, 0u) << title;
    EXPECT_GT(f.hits, 1000u) << title;
    EXPECT_GE(f.resolved * 100, f.anchors * 90) << title;
    EXPECT_GE(f.right * 100, f.resolved * 95) << title;
  }
  const char* source = std::getenv("KOVO_SOURCE_DIR");
  fs::path golden = fs::path(source ? source : ".") / "numbering-matcher/tests/data/statutes_golden.txt";
  if (std::getenv("KOVO_UPDATE_GOLDEN")) {
    std::ofstream(golden) << report;
  }
  std::ifstream in(golden);
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(report, expected.str()) << "set KOVO_UPDATE_GOLDEN=1 to accept new figures";
}

}  // namespace
}  // namespace numbering_matcher
