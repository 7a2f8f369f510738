// The fixed table of heading and list-marker expressions and the
// measurement expression, compiled once per process.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "numbering_detection.h"

namespace ooxml_parser {

namespace {

// One table row: the detected type, the NumberTextRule carried into the compiled entry, and the
// expression. Several rows share a type (Jou comes from rows 0 and 2), so entries are labelled by
// row position instead. Ranges and branch forms precede plain article rows, and seven-level dotted
// numbers come down to one level before a lone decimal. Parenthesized forms precede trailing-paren
// forms, which precede bare forms, and each aiueo row precedes its iroha row. Rows 7, 15, 16 and
// 30 splice the counter class into a negative lookahead after the number.
struct PatternSource {
  NumberingType type;
  NumberTextRule rule;
  const char* text;
};

// A counter or unit right after a leading number makes it part of the text
// (12月31日までに, 第一項の規定により, 3か月以内に), never a label. 編 and 回
// stay out: 第一編 and 第1回 open real headings.
#define KOVO_COUNTER_CLASS "[年月日時分秒円%％歳倍割週項号条章節款目箇かヶヵカケ次種類級]"

// Order matters: detection tries candidates by their position here.
const PatternSource kPatternSources[kNumberingPatternCount] = {
    /* 0 */ {NumberingType::Jou, NumberTextRule::ArticleRange,
            R"re(^[\s\u{00A0}\u{3000}\t]*第[\s\u{00A0}\u{3000}]{0,3}([0-9０-９]+)((?:の[0-9０-９]+)*)[\s\u{00A0}\u{3000}]{0,3}条(?:(?:から|ないし)[\s\u{00A0}\u{3000}]{0,3}第[\s\u{00A0}\u{3000}]{0,3}([0-9０-９]+)((?:の[0-9０-９]+)*)[\s\u{00A0}\u{3000}]{0,3}条(?:[\s\u{00A0}\u{3000}]{0,3}まで)?|[〜～―－-][\s\u{00A0}\u{3000}]{0,3}第?[\s\u{00A0}\u{3000}]{0,3}([0-9０-９]+)((?:の[0-9０-９]+)*)[\s\u{00A0}\u{3000}]{0,3}条?|(?:(?:[\s\u{00A0}\u{3000}]*[、，,]|[\s\u{00A0}\u{3000}]*(?:及び|および|並びに|ならびに))[\s\u{00A0}\u{3000}]*第?[\s\u{00A0}\u{3000}]{0,3}([0-9０-９]+)((?:の[0-9０-９]+)*)[\s\u{00A0}\u{3000}]{0,3}条)+))re"},
    /* 1 */ {NumberingType::JouBranch, NumberTextRule::ArticleBranch,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*第[\s\u{00A0}\u{3000}]{0,3}([0-9０-９]+)[\s\u{00A0}\u{3000}]{0,3}条((?:の[0-9０-９]+)+)([\s\u{00A0}\u{3000}\t])?)re"},
    /* 2 */ {NumberingType::Jou, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*第([0-9０-９]+)条(?=[\s\u{00A0}\u{3000}\t（(【［\[〔「]|$))re"},
    /* 3 */ {NumberingType::Shou, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*第([0-9０-９]+)章)re"},
    /* 4 */ {NumberingType::Setu, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*第([0-9０-９]+)節)re"},
    /* 5 */ {NumberingType::Kou, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*第([0-9０-９]+)款)re"},
    /* 6 */ {NumberingType::Moku, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*第([0-9０-９]+)目)re"},
    /* 7 */ {NumberingType::JouNoSuffix, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*第[\s\u{00A0}\u{3000}]{0,3}([0-9０-９]+)(?![0-9０-９]|[\s\u{00A0}\u{3000}]{0,3}[条章節款目]|)re" KOVO_COUNTER_CLASS R"re()([\s\u{00A0}\u{3000}\t])?)re"},
    /* 8 */ {NumberingType::JouKanji, NumberTextRule::ArticleRange,
            R"re(^[\s\u{00A0}\u{3000}\t]*第[\s\u{00A0}\u{3000}]{0,3}([一二三四五六七八九十百]+)((?:の[一二三四五六七八九十百]+)*)[\s\u{00A0}\u{3000}]{0,3}条(?:(?:から|ないし)[\s\u{00A0}\u{3000}]{0,3}第[\s\u{00A0}\u{3000}]{0,3}([一二三四五六七八九十百]+)((?:の[一二三四五六七八九十百]+)*)[\s\u{00A0}\u{3000}]{0,3}条(?:[\s\u{00A0}\u{3000}]{0,3}まで)?|[〜～―－-][\s\u{00A0}\u{3000}]{0,3}第?[\s\u{00A0}\u{3000}]{0,3}([一二三四五六七八九十百]+)((?:の[一二三四五六七八九十百]+)*)[\s\u{00A0}\u{3000}]{0,3}条?|(?:(?:[\s\u{00A0}\u{3000}]*[、，,]|[\s\u{00A0}\u{3000}]*(?:及び|および|並びに|ならびに))[\s\u{00A0}\u{3000}]*第?[\s\u{00A0}\u{3000}]{0,3}([一二三四五六七八九十百]+)((?:の[一二三四五六七八九十百]+)*)[\s\u{00A0}\u{3000}]{0,3}条)+))re"},
    /* 9 */ {NumberingType::JouKanjiBranch, NumberTextRule::ArticleBranch,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*第[\s\u{00A0}\u{3000}]{0,3}([一二三四五六七八九十百]+)[\s\u{00A0}\u{3000}]{0,3}条((?:の[一二三四五六七八九十百]+)+)([\s\u{00A0}\u{3000}\t])?)re"},
    /* 10 */ {NumberingType::JouKanji, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*第[\s\u{00A0}\u{3000}]{0,3}([一二三四五六七八九十百]+)[\s\u{00A0}\u{3000}]{0,3}条(?=[\s\u{00A0}\u{3000}\t（(【［\[〔「]|$)([\s\u{00A0}\u{3000}\t])?)re"},
    /* 11 */ {NumberingType::ShouKanji, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*第[\s\u{00A0}\u{3000}]{0,3}([一二三四五六七八九十百]+)[\s\u{00A0}\u{3000}]{0,3}章([\s\u{00A0}\u{3000}\t])?)re"},
    /* 12 */ {NumberingType::SetuKanji, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*第[\s\u{00A0}\u{3000}]{0,3}([一二三四五六七八九十百]+)[\s\u{00A0}\u{3000}]{0,3}節([\s\u{00A0}\u{3000}\t])?)re"},
    /* 13 */ {NumberingType::KouKanji, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*第[\s\u{00A0}\u{3000}]{0,3}([一二三四五六七八九十百]+)[\s\u{00A0}\u{3000}]{0,3}款([\s\u{00A0}\u{3000}\t])?)re"},
    /* 14 */ {NumberingType::MokuKanji, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*第[\s\u{00A0}\u{3000}]{0,3}([一二三四五六七八九十百]+)[\s\u{00A0}\u{3000}]{0,3}目([\s\u{00A0}\u{3000}\t])?)re"},
    /* 15 */ {NumberingType::JouKanjiNoSuffix, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*第[\s\u{00A0}\u{3000}]{0,3}([一二三四五六七八九十百]+)(?![一二三四五六七八九十百]|[\s\u{00A0}\u{3000}]{0,3}[条章節款目]|)re" KOVO_COUNTER_CLASS R"re()([\s\u{00A0}\u{3000}\t])?)re"},
    /* 16 */ {NumberingType::JapaneseKanjiNumber, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*([一二三四五六七八九十百]+)(?![一二三四五六七八九十百]|)re" KOVO_COUNTER_CLASS R"re()([\.．,，]?)([\s\u{00A0}\u{3000}\t])?)re"},
    /* 17 */ {NumberingType::EnglishArticleDecimal, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*(?:Article|ARTICLE)[\s\u{00A0}\u{3000}\t\u{00A0}]?([0-9０-９]{1,3})(?![0-9０-９])([\.．,，|:]?)([ |\u{3000}|\t\u{200B}\u{00A0}])?)re"},
    /* 18 */ {NumberingType::EnglishArticleRoman, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*(?:Article|ARTICLE)[\s\u{00A0}\u{3000}\t\u{00A0}]?([IVXＩＶＸ]{1,7})([\.．,，|:]?)([ |\u{3000}|\t\u{200B}\u{00A0}])?)re"},
    /* 19 */ {NumberingType::EnglishChapterDecimal, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*(?:Chapter|CHAPTER)[\s\u{00A0}\u{3000}\t\u{00A0}]?([0-9０-９]{1,3})(?![0-9０-９])([\.．,，|:]?)([ |\u{3000}|\t\u{200B}\u{00A0}])?)re"},
    /* 20 */ {NumberingType::EnglishChapterRoman, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*(?:Chapter|CHAPTER)[\s\u{00A0}\u{3000}\t\u{00A0}]?([IVXＩＶＸ]{1,7})([\.．,，|:]?)([ |\u{3000}|\t\u{200B}\u{00A0}])?)re"},
    /* 21 */ {NumberingType::EnglishSectionDecimal, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*(?:Section|SECTION)[\s\u{00A0}\u{3000}\t\u{00A0}]?([0-9０-９]{1,3})(?![0-9０-９])([\.．,，|:]?)([ |\u{3000}|\t\u{200B}\u{00A0}])?)re"},
    /* 22 */ {NumberingType::EnglishSectionRoman, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*(?:Section|SECTION)[\s\u{00A0}\u{3000}\t\u{00A0}]?([IVXＩＶＸ]{1,7})([\.．,，|:]?)([ |\u{3000}|\t\u{200B}\u{00A0}])?)re"},
    /* 23 */ {NumberingType::ParagraphLevel7, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t]*(([0-9０-９]{1,3}[\.．]){7}[0-9０-９]{1,3}(?![0-9０-９]))[\.．,，\s\u{00A0}\u{3000}\t]*)re"},
    /* 24 */ {NumberingType::ParagraphLevel6, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t]*(([0-9０-９]{1,3}[\.．]){6}[0-9０-９]{1,3}(?![0-9０-９]))[\.．,，\s\u{00A0}\u{3000}\t]*)re"},
    /* 25 */ {NumberingType::ParagraphLevel5, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t]*(([0-9０-９]{1,3}[\.．]){5}[0-9０-９]{1,3}(?![0-9０-９]))[\.．,，\s\u{00A0}\u{3000}\t]*)re"},
    /* 26 */ {NumberingType::ParagraphLevel4, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t]*(([0-9０-９]{1,3}[\.．]){4}[0-9０-９]{1,3}(?![0-9０-９]))[\.．,，\s\u{00A0}\u{3000}\t]*)re"},
    /* 27 */ {NumberingType::ParagraphLevel3, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t]*(([0-9０-９]{1,3}[\.．]){3}[0-9０-９]{1,3}(?![0-9０-９]))[\.．,，\s\u{00A0}\u{3000}\t]*)re"},
    /* 28 */ {NumberingType::ParagraphLevel2, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t]*(([0-9０-９]{1,3}[\.．]){2}[0-9０-９]{1,3}(?![0-9０-９]))[\.．,，\s\u{00A0}\u{3000}\t]*)re"},
    /* 29 */ {NumberingType::ParagraphLevel1, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t]*([0-9０-９]{1,3}[\.．][0-9０-９]{1,3}(?![0-9０-９]))[\.．,，\s\u{00A0}\u{3000}\t]*)re"},
    /* 30 */ {NumberingType::ParagraphDecimal, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*([0-9０-９]{1,3})(?![0-9０-９]|)re" KOVO_COUNTER_CLASS R"re()([\.．,，]?)([\s\u{00A0}\u{3000}|\t])?)re"},
    /* 31 */ {NumberingType::ParenDecimal, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*[(（]([0-9０-９]+)[)）]([\.．,，]?)([\s\u{00A0}\u{3000}\t])?)re"},
    /* 32 */ {NumberingType::CircledNumber, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*([①②③④⑤⑥⑦⑧⑨⑩⑪⑫⑬⑭⑮⑯⑰⑱⑲⑳㉑㉒㉓㉔㉕㉖㉗㉘㉙㉚㉛㉜㉝㉞㉟㊱㊲㊳㊴㊵㊶㊷㊸㊹㊺㊻㊼㊽㊾㊿])([\.．,，]?)([\s\u{00A0}\u{3000}\t\u{200B}\u{00A0}])?)re"},
    /* 33 */ {NumberingType::ParenLowerRoman, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*[(（]([ixvｉｖｘ]{1,7})[)）]([\.．,，]?)([\s\u{00A0}\u{3000}\t\u{200B}\u{00A0}])?)re"},
    /* 34 */ {NumberingType::ParenAiueo, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*[(（]([ア-ンｱ-ﾝヲｦ]{1})[)）]([\.．,，]?)([\s\u{00A0}\u{3000}\t\u{200B}\u{00A0}])?)re"},
    /* 35 */ {NumberingType::ParenIroha, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*[(（]([ア-ンｱ-ﾝヲｦヰヱ]{1})[)）]([\.．,，]?)([\s\u{00A0}\u{3000}\t\u{200B}\u{00A0}])?)re"},
    /* 36 */ {NumberingType::ParenUpperRoman, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*[(（]([IVXＩＶＸ]{1,7})[)）]([\.．,，]?)([\s\u{00A0}\u{3000}\t\u{200B}\u{00A0}])?)re"},
    /* 37 */ {NumberingType::ParenRepeatedLowerLetter, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*[(（]([a-zａ-ｚ])\1{0,2}[)）]([\.．,，]?)([\s\u{00A0}\u{3000}\t\u{200B}\u{00A0}])?)re"},
    /* 38 */ {NumberingType::ParenRepeatedUpperLetter, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*[(（]([A-ZＡ-Ｚ])\1{0,2}[)）]([\.．,，]?)([\s\u{00A0}\u{3000}\t\u{200B}\u{00A0}])?)re"},
    /* 39 */ {NumberingType::ParenLowerRomanTrailing, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*([ixvｉｖｘ]{1,7})[)）]([\.．,，]?)([\s\u{00A0}\u{3000}\t\u{200B}\u{00A0}])?)re"},
    /* 40 */ {NumberingType::ParenAiueoTrailing, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*([ア-ンｱ-ﾝヲｦ]{1})[)）]([\.．,，]?)([\s\u{00A0}\u{3000}\t\u{200B}\u{00A0}])?)re"},
    /* 41 */ {NumberingType::ParenIrohaTrailing, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*([ア-ンｱ-ﾝヲｦヰヱ]{1})[)）]([\.．,，]?)([\s\u{00A0}\u{3000}\t\u{200B}\u{00A0}])?)re"},
    /* 42 */ {NumberingType::ParenLowerLetterTrailing, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*([a-zａ-ｚ])\1{0,2}[)）]([\.．,，]?)([\s\u{00A0}\u{3000}\t\u{200B}\u{00A0}])?)re"},
    /* 43 */ {NumberingType::ParenUpperRomanTrailing, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*([IVXＩＶＸ]{1,7})[)）]([\.．,，]?)([\s\u{00A0}\u{3000}\t\u{200B}\u{00A0}])?)re"},
    /* 44 */ {NumberingType::ParenUpperLetterTrailing, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*([A-ZＡ-Ｚ])\1{0,2}[)）]([\.．,，]?)([\s\u{00A0}\u{3000}\t\u{200B}\u{00A0}])?)re"},
    /* 45 */ {NumberingType::ParenDecimalTrailing, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*([0-9０-９]{1,3})[)）]([\.．,，]?)([\s\u{00A0}\u{3000}\t\u{200B}\u{00A0}])?)re"},
    /* 46 */ {NumberingType::BareLowerRoman, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*([ixvｉｖｘ]{1,7})(?:[\.．,，](?:[\s\u{00A0}\u{3000}\t\u{200B}\u{00A0}])?|[\s\u{00A0}\u{3000}\t\u{200B}\u{00A0}]|$))re"},
    /* 47 */ {NumberingType::BareUpperRoman, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*([IVXＩＶＸ]{1,7})(?:[\.．,，](?:[\s\u{00A0}\u{3000}\t\u{200B}\u{00A0}])?|[\s\u{00A0}\u{3000}\t\u{200B}\u{00A0}]|$))re"},
    /* 48 */ {NumberingType::BareAiueo, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*([ア-ンｱ-ﾝヲｦ]{1})(?:[\.．,，]|[\s\u{00A0}\u{3000}\t\u{200B}\u{00A0}]|$))re"},
    /* 49 */ {NumberingType::BareIroha, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*([ア-ンｱ-ﾝヲｦヰヱ]{1})(?:[\.．,，]|[\s\u{00A0}\u{3000}\t\u{200B}\u{00A0}]|$))re"},
    /* 50 */ {NumberingType::BareLowerLetter, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*([a-zａ-ｚ])\1{0,2}(?:[\.．,，](?:[\s\u{00A0}\u{3000}\t\u{200B}\u{00A0}])?|[\s\u{00A0}\u{3000}\t\u{200B}\u{00A0}]))re"},
    /* 51 */ {NumberingType::BareUpperLetter, NumberTextRule::Group1,
            R"re(^[\s\u{00A0}\u{3000}\t\u{00A0}]*([A-ZＡ-Ｚ])\1{0,2}(?:[\.．,，](?:[\s\u{00A0}\u{3000}\t\u{200B}\u{00A0}])?|[\s\u{00A0}\u{3000}\t\u{200B}\u{00A0}]))re"},
};

#undef KOVO_COUNTER_CLASS

// Matches a paragraph that is only a dotted number, such as 2.5, with an optional unit from m, ㎡,
// ㎥, g, mg or kg and surrounding white space. It is anchored at both ends: "2.5kg" matches, but
// "2.5 and more" does not.
const char* const kMeasurementSource =
    R"re(^[\s\u{00A0}\u{3000}\t]*[0-9０-９]{1,3}[\.．][0-9０-９]{1,3}(?:m|㎡|㎥|g|mg|kg)?[\s\u{00A0}\u{3000}\t]*$)re";

// Compiles every row in order and then the measurement expression, all with the same options. On
// the first compile failure, the table comes back with no entries, no measurement and a message in
// error, so partial tables never escape. Each entry is labelled "numbering pattern N", with N its
// row number; log_gave_up prints this label.
PatternTable build_pattern_table() {
  PatternTable table;
  kovo::regex::Options options;
  options.rust_escapes = true;
  // Every expression, the measurement one included, shares this limit.
  options.match_limit = 1'000'000;
  // The entry count never exceeds kNumberingPatternCount, the size of kPatternSources.
  table.entries.reserve(kNumberingPatternCount);
  for (const PatternSource& source : kPatternSources) {
    auto compiled = kovo::regex::Regex::compile(source.text, options);
    if (!compiled.ok()) {
      table.entries.clear();
      table.error = "invalid numbering regex: " + compiled.error().message;
      return table;
    }
    table.entries.push_back({std::move(compiled).value(), source.type, source.rule,
                             "numbering pattern " + std::to_string(table.entries.size())});
  }
  auto measurement = kovo::regex::Regex::compile(kMeasurementSource, options);
  if (!measurement.ok()) {
    table.entries.clear();
    table.error = "invalid paragraph measurement regex: " + measurement.error().message;
    return table;
  }
  // Set only after every row compiled, so a present measurement implies a complete entries list.
  table.measurement.emplace(std::move(measurement).value());
  return table;
}

// One warning line in the project's line format, written with one write(2).
// Only the pattern's name goes to the log, never the paragraph.
void log_gave_up(std::string_view pattern, std::string_view status) {
  // The timestamp is taken from one clock reading, split into whole seconds and a microsecond
  // remainder, and printed in UTC as year-month-day, T, hour:minute:second, fractional
  // microseconds and Z.
  const auto now = std::chrono::system_clock::now();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
  std::tm utc{};
  // gmtime_r fills a caller-owned struct rather than shared static storage, so concurrent calls do
  // not overwrite each other's result.
  gmtime_r(&seconds, &utc);
  // snprintf truncates rather than overruns if a field is wider than expected.
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<long long>(micros % 1'000'000));
  // The whole line is assembled before writing, in the fixed order stamp, level, target, message,
  // then the quoted pattern and status fields.
  std::string line = std::string(stamp) + "  WARN ooxml_parser::numbering: pattern gave up, taken as no match pattern=\"";
  line.append(pattern);
  line += "\" status=\"";
  line.append(status);
  line += "\"\n";
  // The result is discarded: a failed or short write loses the line without affecting matching.
  const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
  (void)written;
}

}  // namespace

// If build_pattern_table failed, the stored table keeps its error and empty entries for the whole
// process; it is never rebuilt.
const PatternTable& numbering_pattern_table() {
  // A function-local static: the first caller builds, concurrent callers wait.
  static const PatternTable table = build_pattern_table();
  return table;
}

// Searches text from offset 0 and fills out on a match. Any status other than matched or no_match
// is logged with the pattern's label and status text and still reported as NoMatch. Callers
// therefore treat such a search like an ordinary miss and move on to the next row.
PatternMatch match_pattern(const kovo::regex::Regex& pattern, std::string_view text, std::string_view label,
                           kovo::regex::Match& out) {
  const kovo::regex::Status status = pattern.find(text, 0, out);
  if (status == kovo::regex::Status::matched) return PatternMatch::Matched;
  if (status != kovo::regex::Status::no_match) log_gave_up(label, kovo::regex::status_text(status));
  return PatternMatch::NoMatch;
}

}  // namespace ooxml_parser
