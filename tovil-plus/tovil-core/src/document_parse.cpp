/*
 * Turns a law document's paragraphs into linked content in two passes that share one
 * DocumentParseState. The preparation pass takes paragraphs one at a time in document order.
 * prepare_ryaku_definitions registers each position key and records law names and the
 * abbreviations they define, then prepare_paragraph threads the paragraph into the heading chain
 * and tracks whether the context still matches a cached preparation. The cached form writes and
 * reads those definitions as a length-prefixed little-endian block. The paragraph pass then builds
 * a ParagraphPass over the finished state; for each paragraph it links abbreviations, walks the
 * text token by token to build reference links, flags unfit links and carries a table link from a
 * text paragraph to the tables after it.
 */
#include "tovil_core/document_parse.h"

#include <algorithm>

#include "common/json/writer.h"
#include "common/log/log.h"
#include "halvren/hou_cd.h"
#include "halvren/str_util.h"
#include "kovo_hash/blake3.h"
#include "tovil_core/exclude_words.h"
#include "tovil_core/futekikaku.h"
#include "tovil_core/link_cache.h"
#include "tovil_core/link_builder.h"
#include "tovil_core/poskey_builder.h"
#include "tovil_core/token_inheritance.h"

namespace tovil_core {

using halvren::TibboPosKey;
using halvren::TibboPosKeyDetailJkgEx;

namespace {

// Linear search of the configured jurisdictions by code. The first match wins and an unknown code
// gives null; each caller decides whether that is an error or simply no match.
const Jititai* jititai_by_code(const Config& config, std::string_view jtt_cd) {
  for (const Jititai& j : config.jititai_list) {
    if (j.jtt_cd == jtt_cd) return &j;
  }
  return nullptr;
}

// A paragraph counts as a heading only when its key was parsed and its key use class is "1".
// Paragraphs without a key are never headings, so prepare_paragraph leaves them out of the heading
// chain entirely.
bool is_heading(const ParagraphInfo& p) { return p.poskey_cache && p.poskey_cache->key_use_kbn == "1"; }

// A chain index as the u32 of the cached form (none as kNoChainIndex).
std::variant<uint32_t, ParseStopped> chain_u32(std::optional<uint64_t> index) {
  // An absent index is stored as the kNoChainIndex sentinel, so that value cannot be a real index.
  // Anything at or above it stops the parse with kTooManyParagraphs instead of being truncated to
  // 32 bits.
  if (!index) return kNoChainIndex;
  if (*index >= kNoChainIndex) return ParseStopped{std::string(kTooManyParagraphs)};
  return static_cast<uint32_t>(*index);
}

// Whether a chain index equals the cached one; stops on an index that the
// cached form cannot hold.
std::variant<bool, ParseStopped> chain_equals(std::optional<uint64_t> index, uint32_t cached) {
  // The comparison happens only after the index is known to fit. prepare_paragraph turns a stop
  // from here into its own kTooManyParagraphs stop.
  auto v = chain_u32(index);
  if (auto* stop = std::get_if<ParseStopped>(&v)) return *stop;
  return std::get<uint32_t>(v) == cached;
}

// Two text paragraphs match when both their position key and their starting offset agree, and two
// cell groups match when their keys agree. A text paragraph never matches a cell group, and
// neither texts nor links are compared.
bool same_shape(const ParagraphContent& a, const ParagraphContent& b) {
  const auto* ta = std::get_if<TextParagraph>(&a);
  const auto* tb = std::get_if<TextParagraph>(&b);
  if (ta != nullptr && tb != nullptr) return ta->poskey == tb->poskey && ta->offset == tb->offset;
  const auto* ga = std::get_if<CellGroup>(&a);
  const auto* gb = std::get_if<CellGroup>(&b);
  return ga != nullptr && gb != nullptr && ga->poskey == gb->poskey;
}

// Compares bytes, so the multibyte phrases passed in below match only as whole encoded sequences.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Every text block of a paragraph: the text paragraph, or each cell.
template <class F>
void for_each_block(ParagraphContent& content, F&& f) {
  // A text paragraph is one block with a null cell pointer. A cell group yields one CellBlock per
  // cell, row by row and cell by cell within a row, and the cell itself is passed alongside.
  if (auto* t = std::get_if<TextParagraph>(&content)) {
    TextParagraphBlock b(*t);
    f(b, static_cast<Cell*>(nullptr));
    return;
  }
  for (Tr& row : std::get<CellGroup>(content).tr_list) {
    for (Cell& cell : row.cell_list) {
      CellBlock b(cell);
      f(b, &cell);
    }
  }
}

// K compared with a bound B down to B's depth: < 0 before, > 0 after.
int32_t bounded_compare(const TibboPosKeyDetailJkgEx& k, const TibboPosKeyDetailJkgEx& b) {
  // The bound's depth is its deepest non-zero level, from 6 for a set gou_saibun4 down to 0 when
  // only jou parts are set. The four jou parts and the four gou_saibun parts are always compared;
  // kou parts join at depth 1 or more, gou parts at 2 or more. Example: a bound with kou_oya 2,
  // gou_oya 0 and all other parts zero has depth 1, so a key with jou 5, kou 2, gou 3 compares
  // equal to a bound with jou 5, kou 2.
  const int depth = b.gou_saibun4 != 0   ? 6
                    : b.gou_saibun3 != 0 ? 5
                    : b.gou_saibun2 != 0 ? 4
                    : b.gou_saibun1 != 0 ? 3
                    : b.jkg.gou_oya != 0 ? 2
                    : b.jkg.kou_oya != 0 ? 1
                                         : 0;
  std::vector<std::pair<uint64_t, uint64_t>> parts = {
      {k.jkg.jou_oya, b.jkg.jou_oya}, {k.jkg.jou_eda1, b.jkg.jou_eda1}, {k.jkg.jou_eda2, b.jkg.jou_eda2},
      {k.jkg.jou_eda3, b.jkg.jou_eda3}};
  if (depth >= 1) {
    parts.insert(parts.end(), {{k.jkg.kou_oya, b.jkg.kou_oya}, {k.jkg.kou_eda, b.jkg.kou_eda}});
  }
  if (depth >= 2) {
    parts.insert(parts.end(),
                 {{k.jkg.gou_oya, b.jkg.gou_oya}, {k.jkg.gou_eda1, b.jkg.gou_eda1}, {k.jkg.gou_eda2, b.jkg.gou_eda2}});
  }
  parts.insert(parts.end(), {{k.gou_saibun1, b.gou_saibun1},
                             {k.gou_saibun2, b.gou_saibun2},
                             {k.gou_saibun3, b.gou_saibun3},
                             {k.gou_saibun4, b.gou_saibun4}});
  // The first differing part decides, and its difference in 32-bit arithmetic is the result.
  // Example: key jou_oya 7 against bound jou_oya 4 returns 3.
  for (const auto& [x, y] : parts) {
    if (x != y) return static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y));
  }
  return 0;
}

// Whether the external abbreviation applies in the paragraph with key text
// `key_text` on the date.
bool gaibu_applies(const GaibuRyaku& g, std::string_view key_text, uint64_t date) {
  // A date outside the abbreviation's effective range rules it out before any key is read. With
  // neither bound key, every date inside the range applies in every paragraph.
  if (date < g.effective_start_date() || date > g.effective_end_date()) return false;
  if (!g.start_poskey && !g.end_poskey) return true;
  const TibboPosKey k = TibboPosKey::from_key(key_text);
  // Only keys of use class "2" can be placed between bounds. Any other key fails whenever at least
  // one bound exists.
  if (k.key_use_kbn != "2") return false;
  const auto* kd = std::get_if<TibboPosKeyDetailJkgEx>(&k.key_info);
  if (g.start_poskey) {
    const TibboPosKey s = TibboPosKey::from_key(*g.start_poskey);
    if (s.key_use_kbn.size() != 1 || s.key_use_kbn != k.key_use_kbn) return false;
    const auto* sd = std::get_if<TibboPosKeyDetailJkgEx>(&s.key_info);
    // Each bound must itself have a one-character use class equal to the key's. When either side
    // lacks the detailed form the ordering test is skipped and that bound passes; otherwise a key
    // before the start, or after the end as bounded_compare reads them, excludes the abbreviation.
    if (kd != nullptr && sd != nullptr && bounded_compare(*kd, *sd) < 0) return false;
  }
  if (g.end_poskey) {
    const TibboPosKey e = TibboPosKey::from_key(*g.end_poskey);
    if (e.key_use_kbn.size() != 1 || e.key_use_kbn != k.key_use_kbn) return false;
    const auto* ed = std::get_if<TibboPosKeyDetailJkgEx>(&e.key_info);
    if (kd != nullptr && ed != nullptr && bounded_compare(*kd, *ed) > 0) return false;
  }
  return true;
}

// The law code of a definition's (law, title) pair in its jurisdiction.
std::optional<std::string> definition_hou_cd(const Config& config, const RyakuDefinition& d) {
  // The result is empty when the definition has no law-name index, when its jurisdiction is not
  // configured, or when the dictionary has no name at that pair. abbreviation_candidates then
  // cannot match this definition to another one by law.
  if (!d.hou_name_idx) return std::nullopt;
  const Jititai* j = jititai_by_code(config, d.jtt_cd);
  if (j == nullptr) return std::nullopt;
  auto name = LawDictionary::law_name_at(*j, d.hou_name_idx->hourei, d.hou_name_idx->houname);
  if (!name) return std::nullopt;
  return name->hou_cd;
}

void inherit_and_configure(std::vector<JbnTextToken>& tokens, size_t t, ParenIndex& parens) {
  // Sets the token's own index, then what it inherits from earlier tokens through the shared paren
  // index, then its conjunction settings. It is called again whenever the token at t is replaced
  // or a new token is appended, so these derived fields follow the current token list.
  tokens[t].index = t;
  set_keisyou_token_index(tokens, t, &parens);
  std::optional<Setsuzokugo> conf = setsuzokugo_conf_for_token(tokens, t);
  tokens[t].setsuzokugo_conf = conf ? Box<Setsuzokugo>(std::move(*conf)) : Box<Setsuzokugo>();
}

// Per-paragraph settings shared by every block walk of one paragraph: the parser, the cursor on
// the paragraph, its key text, whether it is a table, and the optional cancel flag. Every member
// is borrowed and must outlive the run.
struct BlockRun {
  JbnTextParser& parser;
  const ParagraphCursor& cursor;
  const std::string& key_text;
  bool table;
  const std::atomic<bool>* stop;
};

// Walks one block's text from character h, turning tokens into links, then filters and completes
// the links and stores them on the block. column is -1 for a text paragraph and the cell's column
// otherwise. A stop comes back on cancellation or on a failed position-key lookup; an empty text
// skips the walk but still stores an empty link list on the block.
std::optional<ParseStopped> parse_text_block(BlockRun& run, TextBlock& block, uint64_t h, int32_t column,
                                             const std::optional<Link>& table_link) {
  JbnTextParser& parser = run.parser;
  const std::optional<std::string>& own = *parser.own_hou_cd;
  std::vector<Link> links;
  LinkBuildState build_state;
  std::vector<JbnTextToken> tokens;
  ParenIndex parens;
  std::string_view text = block.text();
  if (!text.empty()) {
    // offsets holds one entry per character plus one past the end, so n below is the character
    // count. h and every step are counted in characters, not bytes.
    const Offsets offsets = char_byte_offsets(text);
    const uint8_t style = *parser.jkg_style;
    prepare_tokenizer(parser, block, style, offsets);
    // Only UTF-8 blocks hand their byte offsets to link building.
    if (parser.block_is_utf8) build_state.offsets = &offsets;
    const uint64_t n = offsets.size() - 1;
    while (h < n) {
      // The cancel flag is read once per step with relaxed ordering. A set flag abandons the block
      // without storing any of its links.
      if (run.stop != nullptr && run.stop->load(std::memory_order_relaxed)) return parse_cancelled();
      std::optional<JbnTextToken> next = next_token(parser, block, h, style, offsets);
      // No token starts at this character, so the walk moves one character on and tries again.
      if (!next) {
        ++h;
        continue;
      }
      const size_t t = tokens.size();
      tokens.push_back(std::move(*next));
      inherit_and_configure(tokens, t, parens);
      build_links(block, run.cursor, tokens, t, links, build_state, column, table_link);
      // A zero-length link left by this token is discarded at once.
      if (!links.empty() && links.back().length == 0) links.pop_back();
      // Every step moves on by at least one character.
      const uint64_t step = std::max<uint64_t>(tokens[t].length, 1);
      // A position token covered by a link whose start key has a non-zero gou_oya may continue
      // past what the tokenizer saw. If it can be extended, the longer token replaces it, is
      // reconfigured and re-linked, and the walk moves by the new length. If not, the trailing
      // link is merged and the walk moves by the original step.
      if (is_position_type(tokens[t].token_type) && !links.empty()) {
        if (const Link* holder = link_holding(links, t); holder != nullptr) {
          const TibboPosKey k = TibboPosKey::from_key(holder->poskey_from);
          const auto* d = std::get_if<TibboPosKeyDetailJkgEx>(&k.key_info);
          if (d != nullptr && d->jkg.gou_oya != 0) {
            std::optional<JbnTextToken> longer = extend_pos_key_token(parser, block, tokens, t, links, offsets);
            if (!longer) {
              merge_trailing_link(tokens, links);
              h += step;
              continue;
            }
            tokens[t] = std::move(*longer);
            inherit_and_configure(tokens, t, parens);
            build_links_for_last_token(block, run.cursor, tokens, links, build_state, column, table_link);
            h += std::max<uint64_t>(tokens[t].length, 1);
            continue;
          }
        }
      }
      // other_law tells item continuation that the last link names a law other than the document's
      // own. It stays false when there is no own law or when that link has no law code.
      const bool other_law = !links.empty() && !links.back().hou_cd.empty() && own && links.back().hou_cd != *own;
      const TokenType type = tokens[t].token_type;
      // Tokens that are neither position tokens nor plain text may be followed by an item
      // continuation that starts right after them. A continuation that is found is appended as
      // token t+1, configured and linked like any other token, and the walk jumps over both.
      // Example: a token of length 4 followed by a continuation of length 2 advances h by 6.
      if (!is_position_type(type) && type != TokenType::OTHER_TEXT) {
        const NotationContext ctx = notation_context(parser);
        auto c = item_continuation_token(block, tokens[t].offset + tokens[t].length, ctx, t, other_law, tokens,
                                         build_state.offsets);
        if (c) {
          const uint64_t c_len = c->length;
          tokens.push_back(std::move(*c));
          inherit_and_configure(tokens, t + 1, parens);
          build_links(block, run.cursor, tokens, t + 1, links, build_state, column, table_link);
          merge_trailing_link(tokens, links);
          h += step + c_len;
          continue;
        }
      }
      merge_trailing_link(tokens, links);
      h += step;
    }
  }
  // Only links with no law, or to the document's own law, get their start position key resolved
  // against the document's gathered keys.
  for (Link& l : links) {
    if (l.hou_cd.empty() || (own && l.hou_cd == *own)) resolve_sento_pos_key(l, *parser.pos_keys);
  }
  auto drop = [&](auto pred) { links.erase(std::remove_if(links.begin(), links.end(), pred), links.end()); };
  // In tables, a HouNmOther link without a law code is dropped.
  if (run.table) drop([](const Link& l) { return l.hou_cd.empty() && l.link_type == LinkType::HouNmOther; });
  // A relative reference cannot be placed without the paragraph's position.
  if (run.key_text.empty()) drop([](const Link& l) { return l.hou_cd.empty(); });
  // Links that point back at this very paragraph of the own law are removed.
  if (own) delete_self_reference_links(links, *run.cursor.paragraphs, run.cursor.index, *own, *parser.jkg_style);
  // For a text paragraph only the last remaining link is checked. It gets hyo_keisyo only when it
  // names a law and the characters before it end with either of the two table phrases.
  // ParagraphPass::run then carries such a link to the table paragraphs that follow.
  if (column < 0 && !links.empty()) {
    Link& x = links.back();
    x.hyo_keisyo = false;
    std::string_view before = halvren::substring_chars(text, 0, x.offset);
    if (!x.hou_cd.empty() &&
        (ends_with(before, "次の表の上欄に掲げる") || ends_with(before, "次の表の左欄に掲げる"))) {
      x.hyo_keisyo = true;
    }
  }
  // Links still without a law are taken as references inside the document: they get the configured
  // jurisdiction and the own law code. With no own law they stay empty.
  if (own) {
    for (Link& l : links) {
      if (!l.hou_cd.empty()) continue;
      l.jtt_cd = parser.config->jtt_cd;
      l.hou_cd = *own;
    }
  }
  // Own-law links, and law-less links when there is no own law, are checked against the registered
  // position keys. A missing start or end key keeps the link but flags it deleted. An internal
  // lookup error stops the whole parse before set_links, so the block keeps its previous links.
  for (Link& l : links) {
    if (!l.hou_cd.empty() && !(own && l.hou_cd == *own)) continue;
    for (const std::string* key : {&l.poskey_from, &l.poskey_to}) {
      if (key->empty()) continue;
      PosKeyExists exists = parser.pos_key_tries->pos_key_exists(TibboPosKey::from_key(*key));
      if (auto* err = std::get_if<PosKeyInternalError>(&exists)) return ParseStopped{err->message};
      if (!std::get<bool>(exists)) {
        l.delete_flg = true;
        break;
      }
    }
  }
  block.set_links(std::move(links));
  return std::nullopt;
}

}  // namespace

// ------------------------------------------------------------------ state --

DocumentParseState::DocumentParseState(const EngineState& engine)
    : law_name_context(new_law_name_context(engine.config)), config(&engine.config) {
  // The engine's law-kind name map is shared when it exists and is non-empty; otherwise a new map
  // is built from the configured jurisdictions.
  hou_sbt_name_map = engine.hou_sbt_name_map && !engine.hou_sbt_name_map->empty()
                         ? engine.hou_sbt_name_map
                         : std::make_shared<const HouSbtNameMap>(build_pair_map(engine.config.jititai_list));
}

void reset_document_parse_state(DocumentParseState& state, const std::optional<std::string>& own_hou_cd,
                                uint64_t naiyo_gz_ymd, uint8_t jkg_style) {
  // Clears the per-document collections and sets the document's own law, date and style, which
  // both passes read. context_unchanged starts false here.
  state.paragraph_infos.clear();
  state.pos_keys.clear();
  state.fresh_paragraphs.clear();
  state.context_unchanged = false;
  state.pending_next_hss.reset();
  state.own_hou_cd = own_hou_cd;
  state.naiyo_gz_ymd = naiyo_gz_ymd;
  state.jkg_style = jkg_style;
}

// ------------------------------------------------------ abbreviation pass --

std::variant<Link, ParseStopped> link_from_law_name_match(const Config& config, const HouSbtNameMap& kinds,
                                                          const RyakuNmDef& match, std::string_view text,
                                                          const std::vector<uint64_t>* offsets) {
  // Builds a link from one law-name match. The span, type and error info come from the match, the
  // law code comes from the dictionary law at the match's law index, and the name comes from the
  // title index.
  Link link;
  link.offset = match.offset;
  link.length = match.length;
  link.link_type = match.link_type;
  link.error_info = match.error_info;
  if (match.hou_name_idx) {
    const HouNameIdx idx = *match.hou_name_idx;
    link.jtt_cd = match.jtt_cd;
    const Jititai* j = jititai_by_code(config, match.jtt_cd);
    // A match that carries a law code must name a configured jurisdiction and a dictionary law, or
    // the parse stops. A match without one only has its name looked up, and a missing jurisdiction
    // is then ignored.
    if (match.hou_cd) {
      if (j == nullptr) return ParseStopped{"law-name result must name a configured jurisdiction"};
      auto law = LawDictionary::law_at(*j, idx.hourei);
      if (!law) return ParseStopped{"law-name result must name a law of the dictionary"};
      link.hou_cd = law->hou_cd;
      // The third piece of the match's split law code selects the law-kind name within the link's
      // jurisdiction. Fewer than three pieces, an empty map or a missing entry leaves hou_sbt_name
      // unset.
      const std::vector<std::string> pieces = halvren::split_hou_cd(*match.hou_cd);
      if (pieces.size() > 2 && !kinds.empty()) {
        auto by_jtt = kinds.find(link.jtt_cd);
        if (by_jtt != kinds.end()) {
          auto name = by_jtt->second.find(pieces[2]);
          if (name != by_jtt->second.end()) link.hou_sbt_name = name->second;
        }
      }
    }
    if (j != nullptr) {
      if (auto name = LawDictionary::law_name_at(*j, idx.hourei, idx.houname)) link.hou_name = name->hou_nm;
    }
  }
  // Every link made here starts at a key with type "h", class "A" and use class "0", the same key
  // for every match.
  TibboPosKey whole;
  whole.key_type = "h";
  whole.soz_bunrui = "A";
  whole.key_use_kbn = "0";
  link.poskey_from = halvren::pos_key_to_string(whole);
  // Links of type HouNmHaishi, HouNmKaisei or Hatsurei are created already flagged deleted, and so
  // is any link that check_futekikaku finds unfit. Such links are still returned and still
  // recorded as definitions.
  link.delete_flg = link.link_type == LinkType::HouNmHaishi || link.link_type == LinkType::HouNmKaisei ||
                    link.link_type == LinkType::Hatsurei;
  link.futekikaku = check_futekikaku(config, text, link, offsets);
  if (link.futekikaku != FutekikakuKind::None) link.delete_flg = true;
  return link;
}

void push_ryaku_definition(DocumentParseState& state, uint64_t i, const RyakuNmDef& match, const Link& link) {
  // The abbreviation name and scope are copied only for matches with a non-zero define kind. Kind
  // 0 records keep what RyakuDefinition::create gives them.
  RyakuDefinition d = RyakuDefinition::create(i, match.jtt_cd, match, link);
  if (match.define_kind != 0) {
    d.ryaku_nm = match.ryaku_nm;
    d.scope_info = match.scope_info;
  }
  state.ryaku_definitions.push_back(std::move(d));
}

std::array<uint8_t, 32> ryaku_definitions_fingerprint(const std::vector<const RyakuDefinition*>& definitions) {
  // Serializes the definitions as one JSON array in the given order and hashes it with BLAKE3. Two
  // lists therefore compare equal, in practice, only when each definition serializes the same and
  // sits in the same position.
  std::string json = "[";
  for (size_t k = 0; k < definitions.size(); ++k) {
    if (k != 0) json += ',';
    kovo::json::Writer w(json);
    serialize_ryaku_definition(*definitions[k], w);
  }
  json += ']';
  const kovo::hash::Digest256 d = kovo::hash::blake3(json);
  std::array<uint8_t, 32> out{};
  std::copy(d.begin(), d.end(), out.begin());
  return out;
}

std::optional<ParseStopped> prepare_ryaku_definitions(DocumentParseState& state, ParagraphContent content,
                                                      const CachedPreparation* cached,
                                                      const ParagraphContent* previous) {
  // Preparation runs once per paragraph in document order. The new paragraph's index is the number
  // prepared so far, so paragraph i must be the i-th call.
  if (state.stop_requested()) return parse_cancelled();
  const uint64_t i = state.paragraph_infos.size();
  ParagraphInfo info;
  info.index = i;
  info.paragraph = std::move(content);
  std::optional<TibboPosKey> key;
  const std::string key_text(std::visit([](const auto& c) -> std::string_view { return c.poskey; }, info.paragraph));
  // A non-empty key is parsed and registered with the document's key tries before anything else,
  // so later existence checks find it. A registration error stops the parse.
  if (!key_text.empty()) {
    key = TibboPosKey::from_key(key_text);
    if (auto err = state.pos_key_tries.register_pos_key(*key, key_text)) return ParseStopped{err->message};
  }
  LawNameContext& ctx = state.law_name_context;
  // The shared law-name context is refreshed for each paragraph and its cited names are cleared.
  // first_new marks where this paragraph's definitions begin.
  ctx.own_hou_cd = state.own_hou_cd;
  ctx.naiyo_gz_ymd = state.naiyo_gz_ymd;
  ctx.stop = state.stop;
  ctx.cited_names.clear();
  const size_t first_new = state.ryaku_definitions.size();

  std::optional<ParseStopped> stop;
  // Scans one text for law names and turns each match into a link on the block and a recorded
  // definition, optionally collecting each match's define kind. A stop requested during the scan,
  // or a failing match, sets stop and abandons the rest. Definitions recorded before the failure
  // stay in the state.
  auto link_names = [&](std::string_view text, std::vector<Link>& links, std::vector<uint8_t>* kinds) {
    HouNamesResult found = parse_hou_names(ctx, text, key);
    // A scan cut short by the stop flag found only part of the names.
    if (state.stop_requested()) {
      stop = parse_cancelled();
      return;
    }
    // Character offsets for the unfitness check are built once per text, and only when there are
    // matches.
    const std::vector<uint64_t> offsets = found.records.empty() ? std::vector<uint64_t>() : futekikaku_offsets(text);
    for (const RyakuNmDef& m : found.records) {
      auto made = link_from_law_name_match(*state.config, *state.hou_sbt_name_map, m, text, &offsets);
      if (auto* s = std::get_if<ParseStopped>(&made)) {
        stop = *s;
        return;
      }
      push_ryaku_definition(state, i, m, std::get<Link>(made));
      links.push_back(std::move(std::get<Link>(made)));
      if (kinds != nullptr) kinds->push_back(m.define_kind);
    }
  };
  if (auto* g = std::get_if<CellGroup>(&info.paragraph)) {
    for (Tr& row : g->tr_list) {
      for (Cell& cell : row.cell_list) {
        link_names(cell.text, cell.link_info_list, nullptr);
        if (stop) return stop;
      }
    }
  } else {
    TextParagraph& p = std::get<TextParagraph>(info.paragraph);
    // A text paragraph that contains the quoted word and ends with the quoted closing mark is
    // marked as a deleted shell and not scanned at all. Other text paragraphs raise ryaku_define1,
    // 2 or 3 when any match has that define kind. Cell groups are scanned cell by cell and never
    // set these flags.
    if (p.text.find("削除") != std::string::npos && ends_with(p.text, "〕")) {
      info.deleted_shell = true;
    } else {
      std::vector<uint8_t> kinds;
      link_names(p.text, p.link_info_list, &kinds);
      if (stop) return stop;
      for (uint8_t k : kinds) {
        info.ryaku_define1 = info.ryaku_define1 || k == 1;
        info.ryaku_define2 = info.ryaku_define2 || k == 2;
        info.ryaku_define3 = info.ryaku_define3 || k == 3;
      }
    }
  }
  // Reuse tracking: without a cached preparation the context is marked changed. While it is still
  // unchanged, this paragraph's new named definitions are compared with the cached ones. Different
  // counts mark it changed, equal non-empty lists compare fingerprints, and two empty lists leave
  // the flag as it was.
  if (cached == nullptr) {
    state.context_unchanged = false;
  } else if (state.context_unchanged) {
    std::vector<const RyakuDefinition*> fresh;
    for (size_t k = first_new; k < state.ryaku_definitions.size(); ++k) {
      if (!state.ryaku_definitions[k].ryaku_nm.empty()) fresh.push_back(&state.ryaku_definitions[k]);
    }
    std::vector<const RyakuDefinition*> old;
    for (const RyakuDefinition& d : cached->definitions) old.push_back(&d);
    if (fresh.size() != old.size()) {
      state.context_unchanged = false;
    } else if (!fresh.empty()) {
      state.context_unchanged = ryaku_definitions_fingerprint(fresh) == ryaku_definitions_fingerprint(old);
    }
  }
  // The parsed key is stored on the paragraph only after the scan that read it. The paragraph is
  // stored before prepare_paragraph, which finds it by index.
  if (key) info.poskey_cache = std::move(*key);
  state.paragraph_infos.push_back(std::move(info));
  return prepare_paragraph(state, i, false, cached, previous);
}

std::optional<ParseStopped> prepare_paragraph(DocumentParseState& state, uint64_t i, bool reused,
                                              const CachedPreparation* cached, const ParagraphContent* previous) {
  // Threads paragraph i into the heading chain and, while the context is still unchanged, checks
  // it against the cached preparation. When reused is set, only the paragraph's chain index is
  // compared. A fresh paragraph also compares shape, define flags, exclude flag and deleted-shell
  // flag.
  if (i >= state.paragraph_infos.size()) return ParseStopped{"paragraph index must lie inside the document"};
  ParagraphInfo& p = state.paragraph_infos[i];
  const bool heading = is_heading(p);
  // Only keyed paragraphs join the chain. A non-heading takes the last heading as hss_index. A
  // heading links itself after the previous heading in both directions and becomes the last
  // heading. Example: headings at 2 and 5 give paragraph 3 hss_index 2, set 2's next_hss_index to
  // 5, and set 5's prev_hss_index to 2.
  if (p.poskey_cache) {
    if (!heading) {
      p.hss_index = state.last_hss_index;
    } else {
      // An earlier unchanged heading left in pending_next_hss the index where the next heading
      // should fall. That value is used up here, and a heading at any other index marks the
      // context changed. Example: a pending value of 9 keeps the context unchanged only if this
      // heading is paragraph 9.
      if (state.context_unchanged) {
        std::optional<uint32_t> m = state.pending_next_hss;
        state.pending_next_hss.reset();
        if (m) state.context_unchanged = *m == i;
      }
      if (state.last_hss_index) {
        state.paragraph_infos[*state.last_hss_index].next_hss_index = i;
        p.prev_hss_index = state.last_hss_index;
      }
      state.last_hss_index = i;
    }
  }
  if (state.context_unchanged) {
    // equal yields nothing when an index is too large for the cached form. all_equal reports that
    // as false, and each caller turns it into a kTooManyParagraphs stop. Otherwise out ends as the
    // conjunction over every pair.
    auto equal = [&](std::optional<uint64_t> index, uint32_t c) -> std::optional<bool> {
      auto r = chain_equals(index, c);
      if (std::holds_alternative<ParseStopped>(r)) return std::nullopt;
      return std::get<bool>(r);
    };
    auto all_equal = [&](std::initializer_list<std::pair<std::optional<uint64_t>, uint32_t>> pairs,
                         bool& out) -> bool {
      out = true;
      for (const auto& [index, c] : pairs) {
        std::optional<bool> e = equal(index, c);
        if (!e) return false;
        out = out && *e;
      }
      return true;
    };
    bool same = true;
    if (cached == nullptr) {
      state.context_unchanged = false;
    } else if (reused) {
      if (heading) {
        if (!all_equal({{p.prev_hss_index, cached->prev_hss_index}}, same)) return ParseStopped{std::string(kTooManyParagraphs)};
        state.context_unchanged = same;
        if (same) state.pending_next_hss = cached->next_hss_index;
      } else {
        if (!all_equal({{p.hss_index, cached->hss_index}}, same)) return ParseStopped{std::string(kTooManyParagraphs)};
        state.context_unchanged = same;
      }
    } else {
      // A fresh paragraph must match the cached one in shape (see same_shape), in the three define
      // flags and the exclude flag against the cached flag bits, and in its heading and
      // previous-heading indices. Unless it is a heading, its next-heading index must match too.
      same = previous != nullptr && same_shape(p.paragraph, *previous);
      const uint8_t f = cached->flags;
      same = same && p.ryaku_define1 == ((f & kPreparedRyakuDefine1) != 0) &&
             p.ryaku_define2 == ((f & kPreparedRyakuDefine2) != 0) &&
             p.ryaku_define3 == ((f & kPreparedRyakuDefine3) != 0) && p.exclude == ((f & kPreparedExclude) != 0);
      bool chain = true;
      if (!all_equal({{p.hss_index, cached->hss_index}, {p.prev_hss_index, cached->prev_hss_index}}, chain)) {
        return ParseStopped{std::string(kTooManyParagraphs)};
      }
      same = same && chain;
      if (!heading) {
        if (!all_equal({{p.next_hss_index, cached->next_hss_index}}, chain)) {
          return ParseStopped{std::string(kTooManyParagraphs)};
        }
        same = same && chain;
      }
      state.context_unchanged = same && p.deleted_shell == ((f & kPreparedDeletedShell) != 0);
      // A matching heading passes its cached next-heading index on to the next heading, as in the
      // reused case.
      if (state.context_unchanged && heading) state.pending_next_hss = cached->next_hss_index;
    }
  }
  // Text paragraphs with a non-empty key of use class "3" add that key to the document's position
  // key list, which the paragraph pass reads.
  if (std::holds_alternative<TextParagraph>(p.paragraph) && p.poskey_cache && !paragraph_key_text(p).empty() &&
      p.poskey_cache->key_use_kbn == "3") {
    state.pos_keys.push_back(*p.poskey_cache);
  }
  if (!reused) state.fresh_paragraphs.push_back(i);
  return std::nullopt;
}

// ------------------------------------------------------------ cached form --

namespace {

// Widths of the fixed-size fields of the cached form, all little-endian.
constexpr uint64_t kU64Bytes = 8;
constexpr uint64_t kU32Bytes = 4;
// A tag is one byte: 1 when an optional part follows, 0 when it does not.
constexpr uint64_t kTagBytes = 1;

void append_u32(std::vector<uint8_t>& out, uint32_t v) {
  // Writes the four bytes least significant first. Example: 0x01020304 becomes 04 03 02 01.
  for (uint64_t k = 0; k < kU32Bytes; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

void append_text(std::vector<uint8_t>& out, std::string_view text) {
  // A text is its byte length as a u64, followed by the raw bytes with no terminator.
  append_cache_u64(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

// Room reserved up front for the records of a block, whatever its count says.
constexpr uint64_t kReservedCachedDefinitions = 2473;

}  // namespace

// The size must match exactly what write_cached_ryaku_definitions writes for one record, since the
// sum becomes the block length in the header. Example: a 2-byte jurisdiction code, no law-name
// index, an empty name and an empty error message give 8 + 10 + 1 + 8 + 4 + 8 = 39 bytes, before
// the scope and link helpers add theirs.
uint64_t ryaku_definition_cache_size(const RyakuDefinition& d) {
  // In the order written: paragraph index, jurisdiction, law-name tag and its
  // two indices, abbreviation, scope type, error message.
  uint64_t total = kU64Bytes + (kU64Bytes + d.jtt_cd.size()) + kTagBytes + (d.hou_name_idx ? 2 * kU64Bytes : 0) +
                   (kU64Bytes + d.ryaku_nm.size()) + kU32Bytes + (kU64Bytes + d.scope_info.error_message.size());
  scope_vec_cache_size(d.scope_info.scope_list, total);
  link_cache_size(d.link, total);
  return total;
}

std::variant<std::vector<uint8_t>, ParseStopped> write_cached_ryaku_definitions(
    const std::vector<const RyakuDefinition*>& definitions, uint64_t room_after) {
  // The block is its u32 byte length, then a u64 count and the records.
  uint64_t block = kU64Bytes;
  for (const RyakuDefinition* d : definitions) block += ryaku_definition_cache_size(*d);
  // The size is summed before writing so the header can go first. A block that would not fit the
  // u32 length stops the parse.
  if (block > UINT32_MAX) return ParseStopped{"cached abbreviations must stay below 4 GiB"};
  std::vector<uint8_t> out;
  // room_after lets the caller append more after the block without a reallocation.
  out.reserve(kU32Bytes + block + room_after);
  append_u32(out, static_cast<uint32_t>(block));
  append_cache_u64(out, definitions.size());
  for (const RyakuDefinition* d : definitions) {
    append_cache_u64(out, d->paragraph_idx);
    append_text(out, d->jtt_cd);
    out.push_back(d->hou_name_idx ? 1 : 0);
    if (d->hou_name_idx) {
      append_cache_u64(out, d->hou_name_idx->hourei);
      append_cache_u64(out, d->hou_name_idx->houname);
    }
    append_text(out, d->ryaku_nm);
    append_u32(out, static_cast<uint32_t>(d->scope_info.scope_type));
    append_cache_u64(out, d->scope_info.scope_list.size());
    write_scope_vec_cache(d->scope_info.scope_list, out);
    append_text(out, d->scope_info.error_message);
    write_link_cache(d->link, out);
  }
  return out;
}

std::variant<std::vector<RyakuDefinition>, ParseStopped> load_cached_ryaku_definitions(std::span<const uint8_t> data,
                                                                                      bool has_abbreviations) {
  std::vector<RyakuDefinition> out;
  // Without abbreviations the data is not read at all and an empty list comes back.
  if (!has_abbreviations) return out;
  const ParseStopped broken{std::string(kCachedAbbreviationsBroken)};
  if (data.size() < kU32Bytes) return broken;
  // The header is the little-endian u32 block length. A block claiming more bytes than follow is
  // rejected, and the reader is limited to exactly that block, so bytes after it are not read
  // here.
  const uint64_t b = uint64_t{data[0]} | uint64_t{data[1]} << 8 | uint64_t{data[2]} << 16 | uint64_t{data[3]} << 24;
  if (data.size() - kU32Bytes < b) return broken;
  CacheReader r(data.subspan(kU32Bytes, b));
  CacheError e;
  uint64_t count = 0;
  if (!r.u64(count, e)) return broken;
  // The reservation is capped, so a large stored count cannot force a large allocation before any
  // record has been read. A longer list still loads by growing.
  out.reserve(std::min(count, kReservedCachedDefinitions));
  for (uint64_t k = 0; k < count; ++k) {
    RyakuDefinition d;
    bool has_idx = false;
    uint32_t scope_type = 0;
    // Any short read or malformed field returns the same kCachedAbbreviationsBroken stop and
    // discards the records read so far. The scope type must be below kScopeTypeCount.
    if (!r.u64(d.paragraph_idx, e) || !r.text(d.jtt_cd, e) || !r.tag(has_idx, e)) return broken;
    if (has_idx) {
      HouNameIdx idx;
      if (!r.u64(idx.hourei, e) || !r.u64(idx.houname, e)) return broken;
      d.hou_name_idx = idx;
    }
    if (!r.text(d.ryaku_nm, e) || !r.enumeration(kScopeTypeCount, scope_type, e)) return broken;
    d.scope_info.scope_type = static_cast<ScopeType>(scope_type);
    CacheResult<std::vector<Scope>> scopes = read_scope_cache(r);
    if (!scopes.ok()) return broken;
    d.scope_info.scope_list = std::move(scopes).value();
    if (!r.text(d.scope_info.error_message, e)) return broken;
    CacheResult<Link> link = read_link_cache(r);
    if (!link.ok()) return broken;
    d.link = std::move(link).value();
    out.push_back(std::move(d));
  }
  return out;
}

// --------------------------------------------------------- paragraph pass --

namespace {

// Abbreviations defined in the document apply from their definition's first
// paragraph on: those that paragraph `i` has reached become active.
std::optional<ParseStopped> activate_reached_definitions(RyakuNmMappingList& mapping, uint64_t i) {
  // Walks pending from the back, so erasing entry k leaves the entries not yet visited in place. A
  // pair's second is the first paragraph it applies from; once i reaches it, the pair's definition
  // index moves to active. A pending index outside pairs stops the parse.
  for (size_t k = mapping.pending.size(); k-- > 0;) {
    const size_t pair = mapping.pending[k];
    if (pair >= mapping.pairs.size()) return ParseStopped{"pending abbreviation must name a mapping pair"};
    if (i >= mapping.pairs[pair].second) {
      mapping.active.push_back(mapping.pairs[pair].first);
      mapping.pending.erase(mapping.pending.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  return std::nullopt;
}

// The abbreviations the paragraph may use: the active ones whose scope takes
// it in and does not exclude it, then the document-wide ones that neither
// their name nor their law already stands for; the longest name first (so a
// longer abbreviation wins over one that is its prefix), an empty one last.
std::optional<ParseStopped> abbreviation_candidates(const Config& config, const RyakuNmMappingList& mapping,
                                                    const ParagraphCursor& cursor,
                                                    std::vector<const RyakuDefinition*>& candidates) {
  // Starts from the active definitions; an index outside defs stops the parse.
  for (size_t d : mapping.active) {
    if (d >= mapping.defs.size()) return ParseStopped{"active abbreviation must name a definition"};
    candidates.push_back(&mapping.defs[d].get());
  }
  auto scoped = [](const RyakuDefinition* d) {
    return d->scope_info.scope_type == ScopeType::Single || d->scope_info.scope_type == ScopeType::Multiple;
  };
  // Scope filtering applies only to the Single and Multiple scope types. First, definitions whose
  // scope list does not hold the cursor's paragraph are removed. Then definitions with any scope
  // that excludes the paragraph are removed. Both loops walk backwards so erasing does not skip
  // entries.
  for (size_t k = candidates.size(); k-- > 0;) {
    if (scoped(candidates[k]) && !scope_list_contains(candidates[k]->scope_info.scope_list, cursor)) {
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  for (size_t k = candidates.size(); k-- > 0;) {
    if (!scoped(candidates[k])) continue;
    const auto& scopes = candidates[k]->scope_info.scope_list;
    if (std::any_of(scopes.begin(), scopes.end(),
                    [&](const Scope& s) { return scope_list_contains(s.exclude_list, cursor); })) {
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  // A document-wide definition is added only if no candidate has its name. When its law is known,
  // it is also left out if any candidate with a law-name index resolves to the same law code.
  for (size_t d : mapping.all_idx) {
    if (d >= mapping.defs.size()) return ParseStopped{"document-wide abbreviation must name a definition"};
    const RyakuDefinition* def = &mapping.defs[d].get();
    const std::optional<std::string> law = definition_hou_cd(config, *def);
    const bool known = std::any_of(candidates.begin(), candidates.end(), [&](const RyakuDefinition* c) {
      if (c->ryaku_nm == def->ryaku_nm) return true;
      if (!law || !c->hou_name_idx) return false;
      const std::optional<std::string> other = definition_hou_cd(config, *c);
      return other && *other == *law;
    });
    if (!known) candidates.push_back(def);
  }
  if (candidates.size() >= 2) {
    // Example: names of 3, 2 and 0 characters come out in that order. Equal lengths fall back to
    // byte order, and the stable sort keeps identical names in their original order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const RyakuDefinition* a, const RyakuDefinition* b) {
      if (a->ryaku_nm.empty() != b->ryaku_nm.empty()) return b->ryaku_nm.empty();
      const uint64_t la = halvren::char_count(a->ryaku_nm);
      const uint64_t lb = halvren::char_count(b->ryaku_nm);
      if (la != lb) return la > lb;
      return a->ryaku_nm < b->ryaku_nm;
    });
  }
  return std::nullopt;
}

// The abbreviations that the configuration gives the document's own law from
// outside the document, those that apply to the paragraph on the date.
std::vector<const GaibuRyaku*> external_abbreviations(const Config& config, const ParagraphInfo& paragraph,
                                                      const JititaiEntryRef& entry, uint64_t naiyo_gz_ymd) {
  std::vector<const GaibuRyaku*> external;
  // The entry lists indices into the main jurisdiction's external abbreviation list, and indices
  // past its end are skipped. Without an entry, a main jurisdiction or that list, the result is
  // empty.
  const Jititai* main = jititai_by_code(config, config.jtt_cd);
  if (entry.entry != nullptr && main != nullptr && main->gaibu_ryaku_list) {
    const std::string_view key_text = paragraph_key_text(paragraph);
    for (uint64_t g : *entry.entry) {
      if (g >= main->gaibu_ryaku_list->size()) continue;
      const GaibuRyaku& gr = (*main->gaibu_ryaku_list)[g];
      if (gaibu_applies(gr, key_text, naiyo_gz_ymd)) external.push_back(&gr);
    }
  }
  return external;
}

// Links each use of an abbreviation in the paragraph's blocks; links found
// unqualified as another word are dropped at once.
void link_abbreviations(ParagraphInfo& paragraph, const Config& config, const JititaiEntryRef& entry,
                        const std::vector<const RyakuDefinition*>& candidates,
                        const std::vector<const GaibuRyaku*>& external) {
  for_each_block(paragraph.paragraph, [&](TextBlock& b, Cell*) {
    // The abbreviation parser runs only when there is something to look for, but OtherWord links
    // are removed from every block either way, including any left by the preparation pass.
    if (!candidates.empty() || !external.empty()) {
      ryaku_parser::parse(*entry.kinds, config, b.text(), b.links_mut(), candidates, external);
    }
    auto& links = b.links_mut();
    links.erase(std::remove_if(links.begin(), links.end(),
                               [](const Link& l) { return l.futekikaku == FutekikakuKind::OtherWord; }),
                links.end());
  });
}

// Paragraphs of supplementary provisions (an amending act's or the law's own)
// keep only their abbreviation links: the token walk does not read them.
bool keeps_only_abbreviations(std::string_view key_text) {
  if (key_text.empty()) return false;
  const std::string_view bunrui = halvren::soz_bunrui_of_key(key_text);
  return bunrui == "k" || bunrui == "s";
}

}  // namespace

std::optional<ParseStopped> parse_jbn_text(uint64_t naiyo_gz_ymd, ParagraphInfo& paragraph, JbnTextParser& parser,
                                           RyakuNmMappingList& mapping, const JititaiEntryRef& entry,
                                           const std::atomic<bool>* stop) {
  const uint64_t i = paragraph.index;
  const Config& config = *parser.config;
  const std::vector<ParagraphInfo>& shells = *parser.paragraphs;
  // The paragraph's index must lie inside the parser's shell list. The cursor over those shells is
  // what scope checks and self-reference removal see.
  if (i >= shells.size()) return ParseStopped{"paragraph index must lie inside the shell list"};
  const ParagraphCursor cursor{&shells, static_cast<size_t>(i)};

  // Order matters: definitions this paragraph reaches are activated before candidates are chosen,
  // and abbreviation linking runs before the token walk, which stores on each block the list it
  // builds.
  if (auto stop = activate_reached_definitions(mapping, i)) return stop;
  std::vector<const RyakuDefinition*> candidates;
  if (auto stop = abbreviation_candidates(config, mapping, cursor, candidates)) return stop;
  const std::vector<const GaibuRyaku*> external = external_abbreviations(config, paragraph, entry, naiyo_gz_ymd);
  link_abbreviations(paragraph, config, entry, candidates, external);
  const std::string key_text(paragraph_key_text(paragraph));
  if (keeps_only_abbreviations(key_text)) return std::nullopt;
  // The token walk of each block. Without a selected jurisdiction there are
  // no words, levels or laws to read the text with: no links at all.
  if (parser.selected_jititai == nullptr) {
    // This replaces each block's links with an empty list, which also drops the abbreviation links
    // just made.
    for_each_block(paragraph.paragraph, [](TextBlock& b, Cell*) { b.set_links({}); });
    return std::nullopt;
  }
  // A text paragraph is walked from its stored offset as column -1, with no table link.
  BlockRun run{parser, cursor, key_text, std::holds_alternative<CellGroup>(paragraph.paragraph), stop};
  if (auto* t = std::get_if<TextParagraph>(&paragraph.paragraph)) {
    TextParagraphBlock b(*t);
    return parse_text_block(run, b, t->offset, -1, std::nullopt);
  }
  const std::optional<Link> table_link =
      paragraph.hyo_keisyo_link ? std::optional<Link>(*paragraph.hyo_keisyo_link) : std::nullopt;
  for (Tr& row : std::get<CellGroup>(paragraph.paragraph).tr_list) {
    for (Cell& cell : row.cell_list) {
      // For a cell, f is the offset of its first existing link, or -1 when it has no text or no
      // links. Column 1 cells are always walked, from f, or from 0 when f is not positive. Other
      // columns are walked only from an existing first link. Example: a column 2 cell whose first
      // link is at character 3 is walked from 3; one without links is left untouched.
      const int32_t f =
          !cell.text.empty() && !cell.link_info_list.empty() ? static_cast<int32_t>(cell.link_info_list[0].offset) : -1;
      int64_t start = 0;
      if (cell.column_no == 1) {
        start = f <= 0 ? 0 : f;
      } else {
        if (f == -1) continue;
        start = f;
      }
      CellBlock b(cell);
      // A failing cell stops the whole paragraph, and the cells walked before it keep their new
      // links.
      if (auto stop = parse_text_block(run, b, static_cast<uint64_t>(start), static_cast<int32_t>(cell.column_no),
                                       table_link)) {
        return stop;
      }
    }
  }
  return std::nullopt;
}

// Rechecks only HouNmOther links. The character offsets are built lazily, at most once per block,
// and a link found unfit is flagged deleted with its kind recorded rather than removed.
void apply_futekikaku_checks(const Config& config, ParagraphInfo& paragraph) {
  for_each_block(paragraph.paragraph, [&](TextBlock& b, Cell*) {
    std::optional<std::vector<uint64_t>> offsets;
    for (Link& l : b.links_mut()) {
      if (l.link_type != LinkType::HouNmOther) continue;
      if (!offsets) offsets = futekikaku_offsets(b.text());
      const FutekikakuKind k = check_futekikaku(config, b.text(), l, &*offsets);
      if (k == FutekikakuKind::None) continue;
      l.delete_flg = true;
      l.futekikaku = k;
    }
  });
}

void set_links_inyou_sys_kbn(const Config& config, ParagraphInfo& paragraph) {
  // Each link takes inyou_sys_kbn from its own jurisdiction when that jurisdiction is configured
  // and has one set; other links keep what they have.
  if (config.jititai_list.empty()) return;
  for_each_block(paragraph.paragraph, [&](TextBlock& b, Cell*) {
    for (Link& l : b.links_mut()) {
      const Jititai* j = jititai_by_code(config, l.jtt_cd);
      if (j != nullptr && j->inyou_sys_kbn) l.inyou_sys_kbn = *j->inyou_sys_kbn;
    }
  });
}

namespace {

constexpr std::string_view kParserLogTarget = "tovil_core::parser";

void log_paragraph(const ParagraphInfo& p) {
  kovo::log::event(kovo::log::Level::Debug, kParserLogTarget, "p_info = " + debug_string(p));
}

// The paragraphs as the parser context sees its neighbours: keys, numbers
// and flags, without texts or links.
std::vector<ParagraphInfo> paragraph_shells(const std::vector<ParagraphInfo>& infos) {
  // Copies every field except texts and links. A text shell keeps its key and offset, and a cell
  // group shell keeps its key with no rows.
  std::vector<ParagraphInfo> shells;
  shells.reserve(infos.size());
  for (const ParagraphInfo& p : infos) {
    ParagraphInfo s;
    s.index = p.index;
    s.ryaku_define1 = p.ryaku_define1;
    s.ryaku_define2 = p.ryaku_define2;
    s.ryaku_define3 = p.ryaku_define3;
    s.exclude = p.exclude;
    s.hss_index = p.hss_index;
    s.prev_hss_index = p.prev_hss_index;
    s.next_hss_index = p.next_hss_index;
    s.deleted_shell = p.deleted_shell;
    s.poskey_cache = p.poskey_cache;
    if (const auto* t = std::get_if<TextParagraph>(&p.paragraph)) {
      s.paragraph = TextParagraph{t->poskey, "", {}, t->offset};
    } else {
      s.paragraph = CellGroup{std::get<CellGroup>(p.paragraph).poskey, {}};
    }
    shells.push_back(std::move(s));
  }
  return shells;
}

// The paragraph pass's context over the whole prepared document; it borrows
// the state, which must outlive it.
struct ParagraphPass {
  // Members initialize in declaration order. shells is built from the state's paragraphs before
  // parser and mapping, which are built over it, and entry is resolved once for the whole pass.
  explicit ParagraphPass(const DocumentParseState& state)
      : state(state),
        shells(paragraph_shells(state.paragraph_infos)),
        parser(*state.config, state.own_hou_cd, shells, state.jkg_style, state.pos_keys, state.pos_key_tries),
        mapping(build_ryaku_nm_mapping_list(*state.config, state.ryaku_definitions, shells, state.pos_keys)),
        entry(find_jititai_entry(*state.config, state.own_hou_cd, state.hou_sbt_name_map.get(), state.naiyo_gz_ymd)) {}

  // One paragraph, with the table link carried from the paragraph before.
  // With `trace` the paragraph is logged after each of its first steps.
  std::optional<ParseStopped> run(ParagraphInfo& p, std::optional<Link>& table_link, bool trace = false) {
    const Config& config = *state.config;
    const bool is_table = std::holds_alternative<CellGroup>(p.paragraph);
    // A table paragraph receives the link carried from the last text paragraph before it. The
    // carried link is replaced at every text paragraph and left alone by tables, so a run of
    // tables all receive the same link.
    if (table_link && is_table) p.hyo_keisyo_link = *table_link;
    if (state.stop_requested()) return parse_cancelled();
    if (trace) log_paragraph(p);
    // The steps run in a fixed order: token walk, unfitness check, removal of matching links in
    // blocks that have any, carrying the table link, then inyou_sys_kbn. A stop from the walk
    // returns at once and leaves the later steps undone.
    if (auto stop = parse_jbn_text(state.naiyo_gz_ymd, p, parser, mapping, entry, state.stop)) return stop;
    if (trace) log_paragraph(p);
    apply_futekikaku_checks(config, p);
    if (trace) log_paragraph(p);
    const std::string key_text(paragraph_key_text(p));
    for_each_block(p.paragraph, [&](TextBlock& b, Cell*) {
      if (!b.links().empty()) remove_matching_links(b.links_mut(), key_text, state.own_hou_cd, config.jtt_cd);
    });
    if (!is_table) {
      const auto& links = std::get<TextParagraph>(p.paragraph).link_info_list;
      // The first link flagged hyo_keisyo becomes the carried link; a text paragraph without one
      // clears it.
      auto it = std::find_if(links.begin(), links.end(), [](const Link& l) { return l.hyo_keisyo; });
      table_link = it != links.end() ? std::optional<Link>(*it) : std::nullopt;
    }
    set_links_inyou_sys_kbn(config, p);
    return std::nullopt;
  }

  const DocumentParseState& state;
  std::vector<ParagraphInfo> shells;
  JbnTextParser parser;
  RyakuNmMappingList mapping;
  JititaiEntryRef entry;
};

}  // namespace

std::variant<std::vector<ParagraphContent>, ParseStopped> parse_document_paragraphs(DocumentParseState state) {
  // The pass is built before paragraph_infos is moved out, since its shells are copied from them.
  // It borrows this by-value state, which lives until the function returns.
  ParagraphPass pass(state);
  std::vector<ParagraphInfo> infos = std::move(state.paragraph_infos);
  std::vector<ParagraphContent> out;
  out.reserve(infos.size());
  std::optional<Link> table_link;
  for (ParagraphInfo& p : infos) {
    // A stop discards every paragraph parsed so far.
    if (auto stop = pass.run(p, table_link)) return *stop;
    out.push_back(std::move(p.paragraph));
  }
  return out;
}

std::variant<std::vector<ParagraphContent>, ParseStopped> parse_selected_paragraphs(
    const DocumentParseState& state, const std::vector<std::pair<size_t, size_t>>& ranges) {
  ParagraphPass pass(state);
  const bool trace = kovo::log::enabled(kovo::log::Level::Debug, kParserLogTarget);
  std::vector<ParagraphContent> out;
  for (const auto& [first, count] : ranges) {
    std::optional<Link> table_link;
    for (size_t i = first; i < first + count; ++i) {
      if (i >= state.paragraph_infos.size()) return ParseStopped{"selected paragraph must lie inside the document"};
      ParagraphInfo copy = state.paragraph_infos[i];
      if (trace) log_paragraph(copy);
      if (auto stop = pass.run(copy, table_link, trace)) return *stop;
      out.push_back(std::move(copy.paragraph));
    }
  }
  return out;
}

}  // namespace tovil_core
