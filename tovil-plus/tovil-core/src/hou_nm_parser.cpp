/*
 * Finds law titles and promulgation expressions (an era name followed by a law number) in a
 * paragraph and turns each into a RyakuNmDef record. A LawNameContext, built once by
 * new_law_name_context, holds the configuration, one dictionary per jurisdiction and the titles
 * cited so far. parse_hou_names runs a Scan per paragraph that steps through characters and skips
 * 「…」 quotes. At each position it matches a title in the first jurisdiction that has one, picks
 * one dictionary record for it, and reads a following bracket (law number or abbreviation scope)
 * or a bare era number. finish then parses definitions, flags a first citation lacking a number
 * and records the title in ctx.cited_names, so results depend on the order in which paragraphs are
 * passed.
 */
#include "tovil_core/hou_nm_parser.h"

#include <algorithm>

#include "halvren/hou_cd.h"
#include "kovo_unicode/utf.h"
#include "halvren/str_util.h"
#include "tovil_core/engine.h"
#include "tovil_core/exclude_words.h"
#include "tovil_core/poskey_builder.h"
#include "tovil_core/text_util.h"

namespace tovil_core {

// Builds one entry per jurisdiction, in list order, each pointing into jititai_list, so that list
// must outlive the result and must not be reallocated. A missing image or a failed view() leaves
// view empty without an error.
std::vector<JurisdictionDictionary> collect_jurisdiction_dictionaries(const std::vector<Jititai>& jititai_list) {
  std::vector<JurisdictionDictionary> out;
  out.reserve(jititai_list.size());
  for (const Jititai& j : jititai_list) {
    JurisdictionDictionary jd{&j, std::nullopt};
    if (j.image) {
      auto v = j.image->view();
      if (v.ok()) jd.view = std::move(v.value());
    }
    out.push_back(std::move(jd));
  }
  return out;
}

// The context points at config and into its jurisdiction list, so config must outlive it.
// word_list collects the douhou formats of every jurisdiction whose code equals config.jtt_cd.
LawNameContext new_law_name_context(const Config& config) {
  LawNameContext ctx;
  ctx.config = &config;
  ctx.jurisdictions = collect_jurisdiction_dictionaries(config.jititai_list);
  for (const Jititai& j : config.jititai_list) {
    if (j.jtt_cd != config.jtt_cd) continue;
    for (const Douhou& d : j.inyou_keisyou.douhou) ctx.word_list.insert(ctx.word_list.end(), d.format.begin(), d.format.end());
  }
  return ctx;
}

namespace {

// A match carrying no values counts as no hit.
std::optional<LawNameHit> law_name_hit(std::optional<NameMatch> m) {
  if (!m || m->values.empty()) return std::nullopt;
  return LawNameHit{m->start_index, m->end_index, std::move(m->values)};
}

}  // namespace

std::optional<LawNameHit> find_law_name_at(const JurisdictionDictionary& jurisdiction, std::string_view text,
                                           uint64_t start) {
  if (jurisdiction.jititai == nullptr) return std::nullopt;
  const DictionaryView* view = jurisdiction.view ? &*jurisdiction.view : nullptr;
  return law_name_hit(match_law_name_at(law_name_source(*jurisdiction.jititai, view), text, start));
}

// Same as the overload above, but also given start_byte, the byte position of character start,
// which Scan takes from its offset table.
std::optional<LawNameHit> find_law_name_at(const JurisdictionDictionary& jurisdiction, std::string_view text,
                                           uint64_t start, size_t start_byte) {
  if (jurisdiction.jititai == nullptr) return std::nullopt;
  const DictionaryView* view = jurisdiction.view ? &*jurisdiction.view : nullptr;
  return law_name_hit(match_law_name_from(law_name_source(*jurisdiction.jititai, view), text, start_byte, start));
}

namespace {

const Jititai* jititai_of(const Config& config, std::string_view jtt_cd) {
  for (const Jititai& j : config.jititai_list) {
    if (j.jtt_cd == jtt_cd) return &j;
  }
  return nullptr;
}

const JurisdictionDictionary* dictionary_of(const LawNameContext& ctx, std::string_view jtt_cd) {
  for (const JurisdictionDictionary& jd : ctx.jurisdictions) {
    if (jd.jititai != nullptr && jd.jititai->jtt_cd == jtt_cd) return &jd;
  }
  return nullptr;
}

// Gives the title text of the record's dictionary entry, which is the key of ctx.cited_names. It
// gives none when the record has no index, the context has no config, or the jurisdiction or entry
// is unknown.
std::optional<std::string> title_of(const LawNameContext& ctx, const RyakuNmDef& def) {
  if (!def.hou_name_idx || ctx.config == nullptr) return std::nullopt;
  const Jititai* j = jititai_of(*ctx.config, def.jtt_cd);
  if (j == nullptr) return std::nullopt;
  std::optional<LawNameEntry> name = LawDictionary::law_name_at(*j, def.hou_name_idx->hourei, def.hou_name_idx->houname);
  if (!name) return std::nullopt;
  return std::move(name->hou_nm);
}

// A present result with an empty status list also counts as valid.
bool valid_hatsurei(const std::optional<halvren::HatsureiInfo>& h) {
  return h && std::all_of(h->status_list.begin(), h->status_list.end(), [](uint8_t s) { return s == 0; });
}

// Character end of the expression, counted from where reading began.
uint64_t hatsurei_end(const halvren::HatsureiInfo& h) { return h.char_start + h.char_len; }

// True when neither code is known, or when both are and they match; knowing only one gives false.
bool cites_own_law(const RyakuNmDef& def, const std::optional<std::string>& own) {
  if (!def.hou_cd && !own) return true;
  return def.hou_cd && own && *def.hou_cd == *own;
}

// Anything other than ASCII ( is taken as the full-width （.
char32_t closing_of(char32_t open) { return open == U'(' ? U')' : U'）'; }

// The text with each ／ as 、, as a law type such as 内閣府／総務省令 is
// written in the law-type list. Both are three bytes, so no offset moves.
std::string slashes_as_commas(std::string_view text) {
  std::string out(text);
  for (size_t p = 0; (p = out.find("／", p)) != std::string::npos; p += 3) out.replace(p, 3, "、");
  return out;
}

// A candidate of the title, with its law and title records read.
struct Candidate {
  HouNameIdx idx;
  LawEntry law;
  std::string hou_nm;
};

// One paragraph's scan: the text, its search copy and their offset tables.
class Scan {
 public:
  // Builds the search copy with both ASCII , and full-width ， written as 、. Each is one character,
  // so character indexes agree between text_ and search_ while byte positions differ: for a,b the
  // text offsets are 0,1,2,3 and the search offsets 0,1,4,5, hence two tables.
  Scan(LawNameContext& ctx, std::string_view text, const std::optional<halvren::TibboPosKey>& key)
      : ctx_(ctx), config_(*ctx.config), text_(text), key_(key) {
    if (text.find(',') != std::string_view::npos || text.find("，") != std::string_view::npos) {
      search_owned_.reserve(text.size());
      for (size_t p = 0; p < text.size(); ++p) {
        if (text[p] == ',') {
          search_owned_ += "、";
        } else if (text.compare(p, 3, "，") == 0) {
          search_owned_ += "、";
          // Together with the loop's ++, this skips the rest of the three-byte ，.
          p += 2;
        } else {
          search_owned_.push_back(text[p]);
        }
      }
      search_ = search_owned_;
    } else {
      search_ = text;
    }
    offsets_ = char_byte_offsets(text_);
    search_offsets_ = char_byte_offsets(search_);
    closings_ = ClosingBrackets(text_);
    search_closings_ = ClosingBrackets(search_);
    // The offset table always ends with the text size, so n_ is the character count.
    n_ = offsets_.size() - 1;
  }

  HouNamesResult run() {
    HouNamesResult out;
    uint64_t h = 0;
    // Each step moves h forward by at least one character.
    while (h < n_) {
      // A raised stop flag ends the scan with the records found so far.
      if (ctx_.stop != nullptr && ctx_.stop->load(std::memory_order_relaxed)) break;
      bool ended = false;
      // Skips quoted stretches in the search copy, several in a row: 「甲」「乙」民法 moves h to 民. An
      // unclosed 「 (negative result) ends the scan, as does a quote closing on the last character;
      // a zero result stops skipping at the bracket.
      while (search_char(h) == U'「') {
        const int32_t c = closing(true, h, U'「');
        if (c < 0) {
          ended = true;
          break;
        }
        if (c == 0) break;
        h = static_cast<uint64_t>(c) + 1;
        if (h >= n_) {
          ended = true;
          break;
        }
      }
      if (ended) break;
      std::optional<RyakuNmDef> current;
      candidates_.clear();
      uint64_t i = h;
      current_jtt_ = config_.jtt_cd;
      // The first jurisdiction whose dictionary matches decides. Its hit counts only if
      // title_record can read a record, and later jurisdictions are not tried either way.
      for (const JurisdictionDictionary& jd : ctx_.jurisdictions) {
        std::optional<LawNameHit> hit = find_law_name_at(jd, search_, h, search_offsets_[h]);
        if (!hit) continue;
        current = title_record(jd, *hit);
        if (current) {
          i = hit->end;
          current_jtt_ = jd.jititai->jtt_cd;
        }
        break;
      }
      // i is the character after the title, or h when no title was taken. An opening bracket with
      // at least one character after it goes to parenthesis; anything else goes to bare_number.
      const char32_t w = i < n_ ? ch(i) : 0;
      if (i + 1 < n_ && (w == U'（' || w == U'(')) {
        parenthesis(i, w, current);
      } else {
        bare_number(i, current);
      }
      if (!current) {
        // Nothing was found, so no title record was read either; i is still h and h moves by one.
        h = i + 1;
        continue;
      }
      finish(*current);
      const uint64_t next = current->offset + current->length;
      out.records.push_back(std::move(*current));
      out.found = true;
      // Resumes after the record, but always by at least one character.
      h = std::max(next, h + 1);
    }
    return out;
  }

 private:
  // Indexes at or past the end read as 0.
  char32_t ch(uint64_t i) const { return i < n_ ? char_at(text_, offsets_, i) : 0; }
  char32_t search_char(uint64_t i) const { return i < n_ ? char_at(search_, search_offsets_, i) : 0; }
  // substring_chars over the offset table, without counting from the start.
  std::string_view chars(uint64_t from, uint64_t to) const {
    if (from >= to || from >= n_) return text_.substr(0, 0);
    const uint64_t begin = offsets_[from];
    return text_.substr(begin, offsets_[std::min(to, n_)] - begin);
  }
  uint64_t naiyo() const { return ctx_.naiyo_gz_ymd; }

  // True when the two characters at k form one of the five era names; both characters must exist.
  bool era_at(uint64_t k) const {
    if (k + 1 >= n_) return false;
    const std::string_view two = chars(k, k + 2);
    for (std::string_view era : {"令和", "平成", "昭和", "大正", "明治"}) {
      if (two == era) return true;
    }
    return false;
  }

  // The record of a matched title; none when no candidate can be read.
  std::optional<RyakuNmDef> title_record(const JurisdictionDictionary& jd, const LawNameHit& hit) {
    // run clears candidates_ at each position; the list then serves choose and match_law_number
    // for that same position.
    for (const LawNameValue& v : hit.candidates) {
      std::optional<LawEntry> law = LawDictionary::law_at(*jd.jititai, v.first);
      std::optional<LawNameEntry> name = LawDictionary::law_name_at(*jd.jititai, v.first, v.second);
      if (!law || !name) continue;
      candidates_.push_back(Candidate{HouNameIdx{v.first, v.second}, std::move(*law), std::move(name->hou_nm)});
    }
    if (candidates_.empty()) return std::nullopt;
    HouNameIdx chosen = choose();
    std::optional<LawEntry> law = LawDictionary::law_at(*jd.jititai, chosen.hourei);
    std::optional<LawNameEntry> name = LawDictionary::law_name_at(*jd.jititai, chosen.hourei, chosen.houname);
    if (!law || !name) return std::nullopt;
    RyakuNmDef def;
    def.hou_name_idx = chosen;
    def.offset = hit.start;
    def.length = hit.end - hit.start;
    def.hou_cd = law->hou_cd;
    def.jtt_cd = jd.jititai->jtt_cd;
    // A title already cited takes its remembered link type, except that HouNmHatsurei becomes
    // HouNm; otherwise the type follows the law's status.
    auto cited = ctx_.cited_names.find(name->hou_nm);
    if (cited != ctx_.cited_names.end()) {
      def.link_type = cited->second.link_type == LinkType::HouNmHatsurei ? LinkType::HouNm : cited->second.link_type;
    } else {
      def.link_type = link_type_of(*law, LinkType::HouNm);
    }
    return def;
  }

  // Amended is checked first. Next comes abolished, when skk_ymd is set (>= 1) and not after the
  // target date, e.g. 20200101 against 20210101; otherwise the given type is returned.
  LinkType link_type_of(const LawEntry& law, LinkType in_force) const {
    if (law.kaisei_flg) return LinkType::HouNmKaisei;
    if (law.skk_ymd >= 1 && law.skk_ymd <= naiyo()) return LinkType::HouNmHaishi;
    return in_force;
  }

  // The latest promulgation not after the target date; a first candidate
  // dated after it only gives way to a later one that is not.
  HouNameIdx by_date() const {
    // Dates 20100101, 20150101 and 20300101 with target 20200101 pick 20150101; among equal dates
    // the last in order wins.
    const Candidate* chosen = &candidates_.front();
    for (const Candidate& c : candidates_) {
      if (c.law.sti_kof_ymd <= naiyo() && chosen->law.sti_kof_ymd <= c.law.sti_kof_ymd) chosen = &c;
    }
    return chosen->idx;
  }

  // Without an own law code, the choice is by date. Otherwise the first candidate whose title is
  // already cited, is not the own law and has a remembered index yields that remembered index.
  // Failing that, the last candidate that is the own law is taken, and then the choice falls back
  // to date.
  HouNameIdx choose() const {
    const std::optional<std::string>& own = ctx_.own_hou_cd;
    if (!own) return by_date();
    if (!ctx_.cited_names.empty()) {
      for (const Candidate& c : candidates_) {
        auto it = ctx_.cited_names.find(c.hou_nm);
        if (it == ctx_.cited_names.end() || c.law.hou_cd == *own || !it->second.hou_name_idx) continue;
        return *it->second.hou_name_idx;
      }
    }
    for (auto c = candidates_.rbegin(); c != candidates_.rend(); ++c) {
      if (c->law.hou_cd == *own) return c->idx;
    }
    return by_date();
  }

  // The promulgation expression of characters [at, end), where an era name
  // starts at `at` and `end` is the text's end or a bracket or full stop.
  // The paragraph's dates are read once for all such places: reading the
  // rest of a long line at each era name took time that grew with the
  // square of the line. Text that is not UTF-8 is read piece by piece as
  // before, since its characters are not counted alike by both readers.
  std::optional<halvren::HatsureiInfo> hatsurei_in(const Jititai& j, uint64_t at, uint64_t end,
                                                   bool slash_as_comma) {
    if (utf8()) {
      if (!dated_) dated_.emplace(text_);
      return LawDictionary::find_hatsurei_at(j, *dated_, at, end, slash_as_comma);
    }
    const std::string_view piece = chars(at, end);
    return LawDictionary::find_hatsurei(j, slash_as_comma ? slashes_as_commas(piece) : std::string(piece));
  }

  std::optional<halvren::HatsureiInfo> hatsurei_of(std::string_view jtt_cd, uint64_t at, uint64_t end,
                                                   bool slash_as_comma) {
    const Jititai* j = jititai_of(config_, jtt_cd);
    if (j == nullptr) return std::nullopt;
    return hatsurei_in(*j, at, end, slash_as_comma);
  }

  // Takes an unbracketed promulgation that starts exactly at i (char_start 0), looked up first in
  // the current jurisdiction and then in the others in config order. The Hatsurei record replaces
  // any title record in current.
  void bare_number(uint64_t i, std::optional<RyakuNmDef>& current) {
    if (i >= n_ || !era_at(i)) return;
    std::optional<halvren::HatsureiInfo> res = hatsurei_of(current_jtt_, i, n_, false);
    if (!res) {
      for (const Jititai& j : config_.jititai_list) {
        if (j.jtt_cd == current_jtt_) continue;
        res = hatsurei_in(j, i, n_, false);
        if (res) break;
      }
    }
    if (!valid_hatsurei(res) || res->char_start != 0) return;
    RyakuNmDef def;
    def.offset = i;
    def.length = hatsurei_end(*res);
    def.link_type = LinkType::Hatsurei;
    current = std::move(def);
  }

  // A code counts as registered when it is in the jurisdiction's code map or, failing that, found
  // in its dictionary view; a failed lookup counts as not registered.
  bool law_code_registered(const std::string& code) const {
    const Jititai* j = jititai_of(config_, current_jtt_);
    if (j == nullptr) return false;
    if (j->hou_cd_hourei_map.count(code) != 0) return true;
    const JurisdictionDictionary* jd = dictionary_of(ctx_, current_jtt_);
    if (jd == nullptr || !jd->view) return false;
    auto found = find_law_by_code(*jd->view, code);
    return found.ok() && found.value().has_value();
  }

  // A title followed by its law number: the candidate with that number.
  void match_law_number(RyakuNmDef& outcome, const std::optional<std::string>& code) {
    if (!code) return;
    if (!law_code_registered(*code)) {
      outcome.set_error("9500", "題名又は法令番号が登録されていません。[" + *code + "]");
      return;
    }
    // j is not null here, because law_code_registered has already found it. The first candidate
    // with that code sets index and type; with none, error 9213 names the code and the title text.
    const Jititai* j = jititai_of(config_, current_jtt_);
    for (const Candidate& c : candidates_) {
      std::optional<LawEntry> law = LawDictionary::law_at(*j, c.idx.hourei);
      if (!law || law->hou_cd != *code) continue;
      outcome.hou_name_idx = c.idx;
      outcome.link_type = link_type_of(*law, LinkType::HouNmHatsurei);
      return;
    }
    outcome.set_error("9213", "引用解析結果の引用先法令番号と引用題名が一致しません。[" + *code + "," +
                                  std::string(chars(outcome.offset, outcome.offset + outcome.length)) + "]");
  }

  // Whether the characters [from, to) hold a law title of any jurisdiction,
  // outside 「…」; an unclosed 「 ends the search with none found.
  bool holds_title(uint64_t from, uint64_t to) {
    // Each position tries every jurisdiction's dictionary; a quote is skipped to its closing
    // bracket.
    for (uint64_t p = from; p < to; ++p) {
      if (search_char(p) == U'「') {
        const int32_t c = closing(true, p, U'「');
        if (c < 0) return false;
        if (c > 0) {
          p = static_cast<uint64_t>(c);
          continue;
        }
      }
      for (const JurisdictionDictionary& jd : ctx_.jurisdictions) {
        if (find_law_name_at(jd, search_, p, search_offsets_[p])) return true;
      }
    }
    return false;
  }

  // i is the opening bracket and h the first character inside it. When an era name opens the
  // bracket, the promulgation is read up to stop, the nearer of the closing bracket and the next
  // 。; title records then include stop.
  void parenthesis(uint64_t i, char32_t w, std::optional<RyakuNmDef>& current) {
    const uint64_t h = i + 1;
    std::optional<RyakuNmDef> outcome;
    if (h < n_ && era_at(h)) {
      const int32_t close = closing(false, i, w);
      if (close >= 0) {
        const int32_t period = next_period(h);
        const uint64_t stop = period >= 0 ? std::min<uint64_t>(close, period) : static_cast<uint64_t>(close);
        // The stretch is copied only for a message: nested parentheses
        // would copy most of the line once per level.
        auto content = [&] { return slashes_as_commas(chars(h, stop)); };
        std::optional<halvren::HatsureiInfo> res = hatsurei_of(current_jtt_, h, stop, true);
        if (!valid_hatsurei(res)) {
          // A number that does not read cleanly still extends a title record to stop when the
          // number ends in 号.
          if (current && stop > h && ch(stop - 1) == U'号') {
            outcome = *current;
            outcome->length = stop - outcome->offset + 1;
          }
        } else if (current) {
          outcome = *current;
          std::optional<std::string> code = halvren::build_hou_cd(res->hou_cd_source);
          match_law_number(*outcome, code);
          outcome->hou_cd = code;
          outcome->length = stop - outcome->offset + 1;
          remember_cited_name(ctx_, *outcome);
        } else {
          // A number with no title before it: if the bracket or 。 follows right after it, the
          // whole bracket from i becomes the record with error 9210; otherwise only the expression
          // itself does.
          RyakuNmDef def;
          def.link_type = LinkType::Hatsurei;
          def.hou_cd = halvren::build_hou_cd(res->hou_cd_source);
          const char32_t x = ch(h + hatsurei_end(*res));
          if (x == U'。' || x == closing_of(w)) {
            def.offset = i;
            def.length = stop - i + 1;
            def.set_error("9210", "「" + content() + "」が指し示す題名が登録されていません。");
          } else {
            def.offset = h;
            def.length = hatsurei_end(*res);
          }
          outcome = std::move(def);
        }
      }
    }
    // No number inside: the bracket after a title is read as an abbreviation scope, and
    // define_kind 1 stretches the record over the closing bracket.
    if (!outcome) {
      if (current) {
        const int32_t close = closing(false, i, w);
        if (close >= 0 && current->length != 0) {
          ryaku_scope(h, static_cast<uint64_t>(close), *current);
          if (current->define_kind == 1) current->length = static_cast<uint64_t>(close) + 1 - current->offset;
        }
      }
      return;
    }
    if (outcome->length == 0) return;
    // The record is kept only when it ends with 。 or the matching closing bracket:
    // 民法（明治二十九年法律第八十九号） ends at ） and is taken.
    const char32_t last = ch(outcome->offset + outcome->length - 1);
    if (last != U'。' && last != closing_of(w)) return;
    current = std::move(outcome);
    // The record ended at a 。 inside the bracket. The rest up to the closing bracket is read as an
    // abbreviation scope and the record grows to the bracket, unless another title lies in
    // between.
    if (last == U'。') {
      const int32_t close = closing(false, i, w);
      const uint64_t end = current->offset + current->length;
      if (close >= 0 && static_cast<uint64_t>(close) >= end) {
        if (ctx_.jurisdictions.empty() || !holds_title(end, static_cast<uint64_t>(close))) {
          if (current->length != 0) ryaku_scope(end, static_cast<uint64_t>(close), *current);
          current->length = static_cast<uint64_t>(close) - current->offset + 1;
        }
      }
    }
    // With define_kind 0, a bracket directly after the record may quote an abbreviated name, and
    // any definition found there extends the record over that bracket.
    if (current->define_kind == 0) {
      const uint64_t j = current->offset + current->length;
      const char32_t open = ch(j);
      if (j < n_ && (open == U'（' || open == U'(')) {
        const int32_t close2 = closing(false, j, open);
        if (close2 >= 0) {
          parse_quoted_ryaku_name(chars(j + 1, static_cast<uint64_t>(close2)), *current);
          if (current->define_kind != 0) current->length = static_cast<uint64_t>(close2) - current->offset + 1;
        }
      }
    }
  }

  // True only for a key of the TibboPosKeyDetailJkgEx form with gou_oya or any of gou_saibun1 to
  // gou_saibun4 nonzero.
  bool item_paragraph() const {
    if (!key_) return false;
    const auto* j = std::get_if<halvren::TibboPosKeyDetailJkgEx>(&key_->key_info);
    return j != nullptr && (j->jkg.gou_oya != 0 || j->gou_saibun1 != 0 || j->gou_saibun2 != 0 ||
                            j->gou_saibun3 != 0 || j->gou_saibun4 != 0);
  }

  void finish(RyakuNmDef& def) {
    const auto start = static_cast<int32_t>(def.offset);
    const auto end = static_cast<int32_t>(def.offset + def.length);
    if (item_paragraph()) parse_toha_term(reads(), start, end, def);
    if (def.define_kind != 2) parse_toha_definition(reads(), first_space(), start, end, def, ctx_.word_list);
    const bool cited = is_cited_name(ctx_, def);
    // Error 9505 marks a plain title first cited without a number, unless it is the own law or the
    // jurisdiction's inyou_sys_kbn is "2".
    if (def.link_type == LinkType::HouNm && !def.error_info && !cited && !cites_own_law(def, ctx_.own_hou_cd)) {
      const Jititai* j = jititai_of(config_, def.jtt_cd);
      if (j == nullptr || j->inyou_sys_kbn != "2") {
        def.set_error("9505", "最初に引用された題名のため、法令番号が必要です。[" +
                                  std::string(chars(def.offset, def.offset + def.length)) + "]");
      }
    }
    // Titles already cited are not remembered again here, so the first citation's record stays,
    // subject to remember_cited_name's own rule.
    if (def.link_type != LinkType::Hatsurei && !cited) remember_cited_name(ctx_, def);
  }

  // find_closing_bracket over the search copy or the text, from tables built
  // once per text and bracket: a paragraph of unclosed brackets made every
  // one of them scan to the text's end.
  int32_t closing(bool in_search, uint64_t i, char32_t open) {
    return (in_search ? search_closings_ : closings_).find(i, open);
  }

  bool utf8() {
    if (!utf8_) utf8_ = kovo::unicode::is_valid_utf8(text_);
    return *utf8_;
  }

  // Character reads of the text through its offsets; text that is not UTF-8
  // is counted as before.
  CharReads& reads() {
    if (!reads_) reads_.emplace(text_, utf8() ? &offsets_ : nullptr);
    return *reads_;
  }

  // parse_ryaku_scope of characters [from, to). UTF-8 text that cannot
  // define is left at once instead of having its characters counted: scopes
  // left open to the end of a long line (民法（以下「法」という。 … ）) took
  // time growing with the square of the line.
  void ryaku_scope(uint64_t from, uint64_t to, RyakuNmDef& def) {
    const std::string_view piece = chars(from, to);
    if (utf8() && !may_define_ryaku_scope(piece)) return;
    parse_ryaku_scope(piece, def);
  }

  // The first 。 at or after character i, -1 when none follows.
  int32_t next_period(uint64_t i) {
    // The table is built once, back to front: for a。b it is 1,1,-1,-1.
    if (next_period_.empty()) {
      next_period_.assign(n_ + 1, -1);
      for (uint64_t k = n_; k-- > 0;) next_period_[k] = ch(k) == U'。' ? static_cast<int32_t>(k) : next_period_[k + 1];
    }
    return i < next_period_.size() ? next_period_[i] : -1;
  }

  // The character index of the text's first ideographic space, -1 when it
  // has none; looked for once per text, not once per law name.
  int32_t first_space() {
    if (!first_space_) first_space_ = string_util::index_of(text_, "　", 0);
    return *first_space_;
  }

  LawNameContext& ctx_;
  const Config& config_;
  std::string_view text_;
  std::string search_owned_;
  std::string_view search_;
  const std::optional<halvren::TibboPosKey>& key_;
  std::vector<uint64_t> offsets_;
  std::vector<uint64_t> search_offsets_;
  // Character count of text_, equal to that of search_.
  uint64_t n_ = 0;
  std::vector<Candidate> candidates_;
  // Jurisdiction of the title at the current position, or the configured one when there is none;
  // used for dates and law numbers.
  std::string current_jtt_;
  std::optional<int32_t> first_space_;
  // Set once search_ is.
  ClosingBrackets closings_{std::string_view()};
  ClosingBrackets search_closings_{std::string_view()};
  std::vector<int32_t> next_period_;
  std::optional<bool> utf8_;
  std::optional<CharReads> reads_;
  std::optional<halvren::DatedText> dated_;
};

}  // namespace

// The lookup is keyed by title text, so a different record with the same title counts as cited.
bool is_cited_name(const LawNameContext& ctx, const RyakuNmDef& def) {
  if (ctx.cited_names.empty()) return false;
  std::optional<std::string> title = title_of(ctx, def);
  return title && ctx.cited_names.count(*title) != 0;
}

void remember_cited_name(LawNameContext& ctx, const RyakuNmDef& def) {
  if (def.link_type == LinkType::None || def.link_type == LinkType::Hatsurei) return;
  std::optional<std::string> title = title_of(ctx, def);
  if (!title) return;
  auto it = ctx.cited_names.find(*title);
  // A stored record whose code compares greater than the new one is kept; otherwise the new one
  // replaces it. A stored H2 stays against a new H1, while a stored H1 gives way to H2.
  if (it != ctx.cited_names.end() && it->second.hou_cd && def.hou_cd && *it->second.hou_cd > *def.hou_cd) return;
  ctx.cited_names.insert_or_assign(std::move(*title), clone_ryaku_nm_def(def));
}

HouNamesResult parse_hou_names(LawNameContext& ctx, std::string_view text,
                               const std::optional<halvren::TibboPosKey>& paragraph_key) {
  // Empty text or a missing config gives an empty result; each call builds its own Scan but shares
  // ctx with earlier calls.
  if (text.empty() || ctx.config == nullptr) return {};
  return Scan(ctx, text, paragraph_key).run();
}

}  // namespace tovil_core
