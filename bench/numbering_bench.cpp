// find-numberings and resolve over a generated contract of N paragraphs, and
// the scanner on one paragraph of growing length. Cost should grow linearly
// in both.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "numbering_matcher/find.h"
#include "numbering_matcher/resolver.h"

namespace nm = numbering_matcher;

namespace {

nm::Numbering article(int32_t n, std::optional<int32_t> kou = std::nullopt) {
  nm::Numbering out;
  // The heading number is 第n条 with value n, and kou is the bare digits; only jou gets true in the
  // third field.
  out.jou = nm::NumberingBranch{nm::NumberingElement{"第" + std::to_string(n) + "条", n}, std::nullopt, true};
  if (kou) out.kou = nm::NumberingBranch{nm::NumberingElement{std::to_string(*kou), *kou}, std::nullopt, false};
  return out;
}

// Five paragraphs per article: the heading paragraph and four body
// paragraphs with the usual reference forms.
std::vector<nm::ParagraphRequest> contract(int paragraphs) {
  // Bodies are chosen by i % 4 while paragraphs cycle by five, so the order of bodies shifts from
  // article to article. The second body has no %d, and snprintf ignores the extra argument.
  static const char* kBodies[] = {
      "甲は、前条第二項及び第%d条第一項第一号に定める事項を乙に通知しなければならない。",
      "前項の規定にかかわらず、同項第二号に掲げる場合には、別表第一に定める手続による。",
      "民法第四百十五条の規定は、本契約第%d条の適用を妨げない。",
      "第一項から第三項までの規定は、次条及び第%d条の二の場合に準用する。",
  };
  std::vector<nm::ParagraphRequest> out;
  out.reserve(paragraphs);
  for (int i = 0; i < paragraphs; ++i) {
    // For example, i = 7 falls in article 2 and uses body 3 with argument 3 (art + 1, since art ≤
    // 3). Its text starts with paragraph number 3, and kou is 3.
    int art = i / 5 + 1;
    nm::ParagraphRequest p;
    p.id = "p" + std::to_string(i);
    if (i % 5 == 0) {
      p.text = "第" + std::to_string(art) + "条（定義）　この契約において使用する用語は、次のとおりとする。";
      p.context = article(art);
      p.parse_branch = true;
    } else {
      char buffer[512];
      std::snprintf(buffer, sizeof buffer, kBodies[i % 4], art > 3 ? art - 2 : art + 1);
      // Text is the paragraph number, a separator and the formatted body; 512 bytes hold the
      // longest body.
      p.text = std::string(std::to_string(i % 5 + 1)) + "\xE3\x80\x80" + buffer;
      p.context = article(art, i % 5 + 1);
    }
    out.push_back(std::move(p));
  }
  return out;
}

void BM_FindNumberingsContract(benchmark::State& state) {
  auto paragraphs = contract(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto r = nm::find_numberings(paragraphs, nm::NumberingLocale::automatic, nm::ResolutionPolicy::legacy, nullptr,
                                 state.range(1) != 0);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// UseRealTime reports wall-clock time rather than CPU time.
BENCHMARK(BM_FindNumberingsContract)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ResolveContract(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  auto paragraphs = contract(n);
  // Finding runs once, outside the timed loop, with the ja locale. Its results are read back below
  // by paragraph index i.
  auto found = nm::find_numberings(paragraphs, nm::NumberingLocale::ja, nm::ResolutionPolicy::legacy, nullptr, false);
  std::vector<nm::ResolverParagraph> resolver_paragraphs;
  std::vector<nm::ReferenceAnchorRequest> anchors;
  for (int i = 0; i < n; ++i) {
    // Each paragraph gets a made-up 100-wide range [i*100, i*100+99], and each anchor records its
    // paragraph's start. For example, paragraph 3 spans 300 to 399.
    resolver_paragraphs.push_back({paragraphs[i].id, i * 100, i * 100 + 99, paragraphs[i].context});
    for (const nm::NumberingHit& h : (*found)[i].hits) {
      nm::ReferenceAnchorRequest a;
      a.id = "a" + std::to_string(anchors.size());
      a.numbering = h.numbering;
      a.end_numbering = h.end_numbering;
      a.paragraph_start = i * 100;
      // Only the 前条 and 次条 prefixes are copied as a relative prefix; other hits leave it unset.
      if (h.info.jou && (h.info.jou->prefix == "前条" || h.info.jou->prefix == "次条")) a.relative_jou_prefix = h.info.jou->prefix;
      anchors.push_back(std::move(a));
    }
  }
  for (auto _ : state) {
    auto r = nm::resolve_all(resolver_paragraphs, anchors);
    benchmark::DoNotOptimize(r);
  }
  state.counters["anchors"] = static_cast<double>(anchors.size());
  // Items are counted per anchor rather than per paragraph, since resolve_all works over the
  // anchors.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(anchors.size()));
}
BENCHMARK(BM_ResolveContract)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LongParagraph(benchmark::State& state) {
  std::string text;
  const std::string unit =
      "第三条第二項及び前条の規定により、同項第一号又は民法第九十条（第五項を除く。）に定める「第四条」の場合、";
  while (text.size() < static_cast<std::size_t>(state.range(0))) text += unit;
  // Every scan gets the same context, article 10 paragraph 3.
  std::optional<nm::Numbering> context = article(10, 3);
  for (auto _ : state) {
    auto hits = nm::scan_references_ja(text, context, nullptr);
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LongParagraph)->Arg(10'000)->Arg(100'000)->Arg(400'000)->Unit(benchmark::kMillisecond);

void BM_EnglishContract(benchmark::State& state) {
  std::vector<nm::ParagraphRequest> paragraphs;
  for (int i = 0; i < state.range(0); ++i) {
    nm::ParagraphRequest p;
    p.id = "e" + std::to_string(i);
    p.text = "Subject to Section " + std::to_string(i % 40 + 1) +
             ".2(a) and Sections 5, 6 and 7, the preceding Section and Exhibit B shall apply, except Section 2 of "
             "the Securities Act.";
    // Contexts cycle through 40 section numbers, two ahead of the section cited. The jou text is
    // then rewritten from 第N条 to "Section N".
    p.context = article(i % 40 + 2);
    p.context->jou->number.text = "Section " + std::to_string(i % 40 + 2);
    paragraphs.push_back(std::move(p));
  }
  for (auto _ : state) {
    // The English locale runs with the last argument true on every iteration.
    auto r = nm::find_numberings(paragraphs, nm::NumberingLocale::en, nm::ResolutionPolicy::legacy, nullptr, true);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EnglishContract)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
