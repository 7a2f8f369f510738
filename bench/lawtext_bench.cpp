// Numeral and date scanning over a paragraph of growing length, notation
// reading of a heading, promulgation parsing, and the binary cache and JSON
// forms of a link with nested tokens. The scans grow linearly; with glibc
// malloc on a VM, results past the mmap threshold are mapped afresh on every
// call and page faults dominate the long cases unless
// GLIBC_TUNABLES=glibc.malloc.mmap_threshold=268435456 is set.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "halvren/date_matcher.h"
#include "halvren/hatsurei_parser.h"
#include "halvren/number_matcher.h"
#include "halvren/pos_notation.h"
#include "tovil_core/link_cache.h"
#include "tovil_core/link_json.h"

namespace {

// Appends one fixed sentence `sentences` times, so Args 1, 16 and 256 grow the text linearly. Each
// copy carries a date, an article, paragraph and item reference, a kanji amount and a
// comma-grouped Arabic amount, so both scanners find matches in every copy.
std::string paragraph(int64_t sentences) {
  std::string s;
  for (int64_t i = 0; i < sentences; ++i) {
    s += "平成三十一年四月一日法律第十二号の第三条第二項第一号イに規定する金額は、一万二千三百四十五円（1,234,567円）とする。";
  }
  return s;
}

void BM_FindNumbers(benchmark::State& state) {
  std::string text = paragraph(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(halvren::jpn_number_matcher::find_numbers(text, true));
  // Throughput is iterations times the paragraph's byte length, which keeps the three sizes
  // comparable; building the text stays outside the timed loop.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FindNumbers)->Arg(1)->Arg(16)->Arg(256);

void BM_FindDates(benchmark::State& state) {
  std::string text = paragraph(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(halvren::hiduke_matcher::find_dates(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FindDates)->Arg(1)->Arg(16)->Arg(256);

void BM_Hatsurei(benchmark::State& state) {
  // The parser and its three name and code pairs are built once, so only parse is timed.
  halvren::HatsureiParser parser({{"法律", "12345"}, {"政令", "23456"}, {"府令", "34567"}});
  // The heading puts an amending law ahead of the dated law it refers to.
  std::string text = "令和元年法律第三号の二による改正後の平成三十一年四月一日法律第十二号";
  for (auto _ : state) benchmark::DoNotOptimize(parser.parse(text));
}
BENCHMARK(BM_Hatsurei);

void BM_Notation(benchmark::State& state) {
  // Only level 1 is filled, with one matcher built from the bracket form (any character form, no
  // bracket, unset case filter).
  halvren::OrderLevels levels;
  std::vector<halvren::OrderMatcher> l1;
  l1.push_back(halvren::OrderMatcher::from_bracket(std::make_unique<halvren::TibboOrderIrohaKata>(),
                                                   halvren::char_form::kAny, halvren::bracket::kNone,
                                                   halvren::CaseFilter::Unset));
  levels.set_level1(std::move(l1));
  std::string text = "第十二条の二第一項第三号イ";
  for (auto _ : state) benchmark::DoNotOptimize(halvren::pos_jkg_hss_parser::parse(levels, text));
}
BENCHMARK(BM_Notation);

// Fixed law fields plus `tokens` identical POS_KEY tokens with offsets 0 to tokens-1. Args 4 and
// 64 therefore change only the size of the nested token list.
tovil_core::Link sample_link(int tokens) {
  tovil_core::Link l;
  l.link_type = tovil_core::LinkType::HouNm;
  l.hou_cd = "H431123450012";
  l.hou_name = "道路交通法";
  l.poskey_from = "h::::2:3.0.0.0-2.0-1.0.0-0-0-0-0";
  for (int i = 0; i < tokens; ++i) {
    tovil_core::JbnTextToken t;
    t.offset = static_cast<uint64_t>(i);
    t.token_type = tovil_core::TokenType::POS_KEY;
    t.poskey_detail = halvren::TibboPosKeyDetail(halvren::TibboPosKeyDetailJkgEx{});
    t.jkg_level = tovil_core::JkgLevel::Kou;
    l.comp_token_list.push_back(std::move(t));
  }
  return l;
}

void BM_LinkCacheRoundTrip(benchmark::State& state) {
  tovil_core::Link l = sample_link(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    uint64_t size = 0;
    // link_cache_size reports the byte count through its out parameter. The buffer can then be
    // reserved once before the write.
    tovil_core::link_cache_size(l, size);
    std::vector<uint8_t> buf;
    buf.reserve(size);
    tovil_core::write_link_cache(l, buf);
    // The reader works on the buffer just written, so each iteration times the size, write and
    // read of the round trip.
    tovil_core::CacheReader r(buf);
    benchmark::DoNotOptimize(tovil_core::read_link_cache(r));
  }
}
BENCHMARK(BM_LinkCacheRoundTrip)->Arg(4)->Arg(64);

void BM_LinkJson(benchmark::State& state) {
  tovil_core::Link l = sample_link(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A fresh string each iteration means its growth to full size is part of the timed work.
    std::string out;
    tovil_core::write_link_json(l, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_LinkJson)->Arg(4)->Arg(64);

}  // namespace
