/*
 * Finds uses of abbreviated law names in a paragraph's text and adds them as links.
 * match_abbreviations scans the text once for either the document's own definitions or external
 * ones, passing over spans already linked as HouNmHatsurei and quoted passages. parse runs both
 * modes and appends what they find to the existing links. When links were already present, it then
 * sorts them and drops overlaps. Also serialises a definition to JSON and looks up the current
 * jurisdiction's entry for a law code.
 */
#include "tovil_core/ryaku_parser.h"

#include <algorithm>
#include <unordered_map>

#include "common/json/writer.h"
#include "halvren/hou_cd.h"
#include "halvren/poskey.h"
#include "halvren/str_util.h"
#include "tovil_core/exclude_words.h"
#include "tovil_core/futekikaku.h"
#include "tovil_core/link_json.h"
#include "tovil_core/orderings.h"
#include "tovil_core/poskey_builder.h"
#include "tovil_core/text_util.h"

namespace tovil_core {

// ryaku_nm and scope_info stay default-constructed; the link is cloned so the definition owns its
// own copy.
RyakuDefinition RyakuDefinition::create(uint64_t paragraph_idx, std::string_view jtt_cd, const RyakuNmDef& def,
                                        const Link& link) {
  RyakuDefinition d;
  d.paragraph_idx = paragraph_idx;
  d.jtt_cd = jtt_cd;
  d.hou_name_idx = def.hou_name_idx;
  d.link = clone_link(link);
  return d;
}

void serialize_ryaku_definition(const RyakuDefinition& def, kovo::json::Writer& w) {
  w.begin_object();
  w.key("paragraph_idx");
  w.unsigned_integer(def.paragraph_idx);
  w.key("jtt_cd");
  w.string(def.jtt_cd);
  w.key("hou_name_idx");
  // A missing name index is written as JSON null, not left out.
  if (def.hou_name_idx) {
    w.begin_object();
    w.key("hourei");
    w.unsigned_integer(def.hou_name_idx->hourei);
    w.key("houname");
    w.unsigned_integer(def.hou_name_idx->houname);
    w.end_object();
  } else {
    w.null();
  }
  w.key("ryaku_nm");
  w.string(def.ryaku_nm);
  w.key("scope_info");
  write_scope_info_json(def.scope_info, w);
  w.key("link");
  write_link_json(def.link, w);
  w.end_object();
}

namespace ryaku_parser {

namespace {

// The key of a law as a whole: section class "A", no position.
std::string law_level_key_text() {
  halvren::TibboPosKey k;
  k.soz_bunrui = "A";
  k.key_use_kbn = "0";
  k.key_info = halvren::PosKeyDetailNone{};
  return halvren::pos_key_to_string(k);
}

// Returns an empty string when the law code has no number part, the jurisdiction has no table, or
// the number is not in it.
std::string law_kind_name(const LawKindTable& kinds, const std::string& jtt_cd, const std::string& hou_cd) {
  std::optional<std::string_view> key = halvren::hou_cd_number_part(hou_cd);
  if (!key) return {};
  auto j = kinds.find(jtt_cd);
  if (j == kinds.end()) return {};
  auto k = j->second.find(std::string(*key));
  return k == j->second.end() ? std::string() : k->second;
}

}  // namespace

std::vector<Link> match_abbreviations(MatchMode mode, const LawKindTable& kinds, const Config& config,
                                      std::string_view text, const std::vector<Link>& existing,
                                      const std::vector<const RyakuDefinition*>& definitions,
                                      const std::vector<const GaibuRyaku*>& external) {
  // These spans are expected in offset order, since next_span only moves forward.
  std::vector<const Link*> spans;
  for (const Link& l : existing) {
    if (l.link_type == LinkType::HouNmHatsurei) spans.push_back(&l);
  }
  const std::vector<uint64_t> offsets = char_byte_offsets(text);
  const std::vector<uint64_t> checked = futekikaku_offsets(text);
  // offsets carries one more entry than there are characters, so n is the character count.
  const uint64_t n = offsets.size() - 1;
  const size_t entry_count = mode == MatchMode::Definition ? definitions.size() : external.size();
  auto name_of = [&](size_t e) -> std::string_view {
    return mode == MatchMode::Definition ? definitions[e]->ryaku_nm : external[e]->ryaku_nm;
  };
  // The entry taken at a place is the first in list order whose name starts
  // the rest of the text. Each name is looked up by its length instead of
  // trying every entry at every place: a paragraph that defines the same
  // abbreviation again and again had each of its characters compared with
  // every definition.
  std::unordered_map<std::string_view, size_t> first_of_name;
  std::vector<size_t> name_sizes;
  // Empty names are never matched, and a repeated name keeps its first entry index.
  for (size_t e = 0; e < entry_count; ++e) {
    const std::string_view name = name_of(e);
    if (name.empty() || !first_of_name.emplace(name, e).second) continue;
    name_sizes.push_back(name.size());
  }
  std::sort(name_sizes.begin(), name_sizes.end());
  name_sizes.erase(std::unique(name_sizes.begin(), name_sizes.end()), name_sizes.end());
  ClosingBrackets quotes(text);
  std::vector<Link> out;
  size_t next_span = 0;
  // Every step moves pos forward by at least one character.
  for (uint64_t pos = 0; pos < n;) {
    // A span the position has already passed can no longer be skipped.
    while (next_span < spans.size() && spans[next_span]->offset < pos) ++next_span;
    if (next_span < spans.size() && spans[next_span]->offset == pos) {
      // A zero-length span still moves the position by one character, so the loop keeps moving.
      pos += std::max<uint64_t>(spans[next_span]->length, 1);
      ++next_span;
      continue;
    }
    if (char_at(text, offsets, pos) == U'「') {
      const int32_t c = quotes.find(pos, U'「');
      // An opening quote with no partner ends the whole scan, so nothing after it is matched.
      if (c < 0) break;
      if (c > 0) {
        pos = static_cast<uint64_t>(c) + 1;
        continue;
      }
    }
    const std::string_view rest = text.substr(offsets[pos]);
    size_t e = entry_count;
    // Sizes are in bytes, ascending. Every size that fits is tried, and the lowest entry index
    // wins rather than the longest name: with "AB" as entry 0 and "A" as entry 2, both match at a
    // place and entry 0 is taken.
    for (const size_t size : name_sizes) {
      if (size > rest.size()) break;
      auto hit = first_of_name.find(rest.substr(0, size));
      if (hit != first_of_name.end()) e = std::min(e, hit->second);
    }
    if (e == entry_count) {
      ++pos;
      continue;
    }
    Link l;
    l.link_type = LinkType::HouNmRyaku;
    l.offset = pos;
    // The link's length is counted in characters, the same unit as pos.
    l.length = halvren::char_count(name_of(e));
    if (mode == MatchMode::Definition) {
      const RyakuDefinition& d = *definitions[e];
      l.jtt_cd = d.jtt_cd;
      l.hou_cd = d.link.hou_cd;
      l.hou_sbt_name = d.link.hou_sbt_name;
      l.hou_name = d.link.hou_name;
      l.poskey_from = d.link.poskey_from;
      l.delete_flg = d.link.delete_flg;
    } else {
      const GaibuRyaku& g = *external[e];
      l.jtt_cd = g.jtt_cd;
      l.hou_cd = g.hou_cd;
      l.hou_name = g.hou_nm;
      l.delete_flg = g.delete_flg;
      l.hou_sbt_name = law_kind_name(kinds, l.jtt_cd, l.hou_cd);
      // External abbreviations point at the law as a whole, so they always get the law-level key.
      l.poskey_from = law_level_key_text();
    }
    l.futekikaku = check_futekikaku(config, text, l, &checked);
    // A link flagged as unsuitable is kept but marked deleted.
    if (l.futekikaku != FutekikakuKind::None) l.delete_flg = true;
    pos += l.length;
    out.push_back(std::move(l));
  }
  return out;
}

void parse(const LawKindTable& kinds, const Config& config, std::string_view text, std::vector<Link>& links,
           const std::vector<const RyakuDefinition*>& definitions, const std::vector<const GaibuRyaku*>& external) {
  if (text.empty()) return;
  std::vector<Link> found;
  if (!definitions.empty()) {
    found = match_abbreviations(MatchMode::Definition, kinds, config, text, links, definitions, external);
  }
  if (!external.empty()) {
    std::vector<Link> more = match_abbreviations(MatchMode::External, kinds, config, text, links, definitions, external);
    found.insert(found.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  if (found.empty()) return;
  // When links started out empty, the found links are left in the order the two modes produced
  // them.
  const bool had_links = !links.empty();
  links.insert(links.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  if (!had_links) return;
  stable_sort_links(links);
  drop_overlaps(links);
}

// Expects links sorted by offset. Of two overlapping links, one is dropped. The right one goes
// when it lies inside the left one. The left one goes when it is shorter. At equal or greater left
// length the HouNmRyaku link survives, with the right one going when neither or both are
// HouNmRyaku.
void drop_overlaps(std::vector<Link>& links) {
  if (links.size() < 2) return;
  // One sweep from the end: `right` is the survivor the next left neighbour
  // is compared with. The dropped are marked and removed in one pass at the
  // end; erasing each at once moved the rest of the list every time.
  std::vector<uint8_t> dropped(links.size(), 0);
  size_t right = links.size() - 1;
  for (size_t i = right; i-- > 0;) {
    const Link& l = links[i];
    const Link& r = links[right];
    const uint64_t left_end = l.offset + l.length;
    // No overlap: the left link becomes the survivor that the next one is compared with.
    if (r.offset >= left_end) {
      right = i;
      continue;
    }
    bool drop_right;
    // Example: left at 2 with length 4 ends at 6; right at 5 with length 3 ends at 8, so it is not
    // contained. The lengths 4 and 3 then decide by link type.
    if (r.offset + r.length <= left_end) {
      drop_right = true;
    } else if (l.length < r.length) {
      drop_right = false;
    } else if (l.link_type == LinkType::HouNmRyaku) {
      drop_right = true;
    } else {
      drop_right = r.link_type != LinkType::HouNmRyaku;
    }
    if (drop_right) {
      dropped[right] = 1;
      right = i;
    } else {
      // right stays put, so the next left neighbour is checked against the same survivor.
      dropped[i] = 1;
    }
  }
  size_t kept = 0;
  for (size_t i = 0; i < links.size(); ++i) {
    if (dropped[i] != 0) continue;
    // Compaction keeps the order of the survivors.
    if (kept != i) links[kept] = std::move(links[i]);
    ++kept;
  }
  links.erase(links.begin() + static_cast<std::ptrdiff_t>(kept), links.end());
}

}  // namespace ryaku_parser

// entry stays null when no own law code is given or the code is not in the map.
JititaiEntryRef find_jititai_entry(const Config& config, const std::optional<std::string>& own_hou_cd,
                                   const LawKindTable* kinds, uint64_t naiyo_gz_ymd) {
  JititaiEntryRef ref{&config, kinds, naiyo_gz_ymd, nullptr};
  if (!own_hou_cd) return ref;
  for (const Jititai& j : config.jititai_list) {
    if (j.jtt_cd != config.jtt_cd) continue;
    auto it = j.hou_cd_gaibu_map.find(*own_hou_cd);
    if (it != j.hou_cd_gaibu_map.end()) ref.entry = &it->second;
    // Only the first jurisdiction with the configured code is looked at, found or not.
    break;
  }
  return ref;
}

}  // namespace tovil_core
