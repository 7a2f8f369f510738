#include "tovil_core/link_builder.h"

#include <algorithm>
#include <utility>

#include "halvren/str_util.h"
#include "tovil_core/pos_key_ops.h"
#include "tovil_core/poskey_builder.h"
#include "tovil_core/text_util.h"

namespace tovil_core {

using halvren::TibboPosKey;
using halvren::TibboPosKeyDetailJkgEx;
using TT = TokenType;

namespace {

bool is_one_of(TT t, std::initializer_list<TT> types) { return std::find(types.begin(), types.end(), t) != types.end(); }

// A link takes only the token being read or the tokens of a link it replaces,
// in reading order, and only the newest link can hold the newest token: the
// list's tokens, link after link, run in increasing index. So a token belongs
// to one link at most, the first whose last token is not before it, and both
// are found by halving instead of walking back over every link a long line
// has built.
template <typename Links>
auto holder_in(Links& links, uint64_t token_index) -> decltype(&links.front()) {
  const auto l = std::partition_point(links.begin(), links.end(), [&](const Link& x) {
    return x.comp_token_list.empty() || x.comp_token_list.back().index < token_index;
  });
  if (l == links.end()) return nullptr;
  const std::vector<JbnTextToken>& held = l->comp_token_list;
  const auto t = std::partition_point(held.begin(), held.end(),
                                      [&](const JbnTextToken& x) { return x.index < token_index; });
  return t != held.end() && t->index == token_index ? &*l : nullptr;
}

void append_link(std::vector<Link>& links, Link link) {
  link.index = links.size();
  links.push_back(std::move(link));
}

TibboPosKey key_of(std::string_view text) { return TibboPosKey::from_key(text); }

void store_key(std::string& dst, const std::optional<TibboPosKey>& key) {
  if (key) dst = halvren::pos_key_to_string(*key);
}

// The current paragraph's own key, or the default key when it has none.
TibboPosKey current_key(const ParagraphCursor& cursor) {
  return paragraph_own_key(cursor.current()).value_or(default_pos_key());
}

TibboPosKey cut_jkg(const TibboPosKey& key, JkgLevel level) {
  TibboPosKey k = pos_key_cut_at_jkg_level(key, static_cast<uint8_t>(level));
  if (k.soz_syubetsu == "L20") k.soz_syubetsu = "L30";
  return k;
}

// The key `key` cut at the token's level of its use kind; none for other kinds
// or a token without that level.
std::optional<TibboPosKey> cut_at_token_level(const TibboPosKey& key, const JbnTextToken& token) {
  if (token.poskey_use_kbn == PosKeyUseKbn::Hss && token.hss_level) {
    return pos_key_cut_at_hss_level(key, static_cast<uint8_t>(*token.hss_level));
  }
  if (token.poskey_use_kbn == PosKeyUseKbn::Jkg && token.jkg_level) return cut_jkg(key, *token.jkg_level);
  return std::nullopt;
}

// Whether a key found in another paragraph still lies in the current
// article (paragraph) for a reference at the item (paragraph) level.
bool level_check(const TibboPosKey& found, const TibboPosKey& current, const JbnTextToken& token) {
  if (found.key_use_kbn == "3" || current.key_use_kbn == "3") return true;
  if (token.jkg_level == JkgLevel::Gou) return compare_jkg_at_level(found, current, 1) == 0;
  if (token.jkg_level == JkgLevel::Kou) return compare_jkg_at_level(found, current, 0) == 0;
  return true;
}

TibboPosKey law_level_key() {
  TibboPosKey k;
  k.soz_bunrui = "A";
  k.key_use_kbn = "0";
  k.key_info = halvren::PosKeyDetailNone{};
  return k;
}

void apply_article_fix(std::string& key_text) {
  TibboPosKey k = key_of(key_text);
  auto* j = std::get_if<TibboPosKeyDetailJkgEx>(&k.key_info);
  if (j == nullptr || j->jkg.jou_oya == 0 || j->jkg.gou_oya == 0 || j->jkg.kou_oya != 0) return;
  j->jkg.kou_oya = 1;
  key_text = halvren::pos_key_to_string(k);
}

void mark_supplementary(std::string& key_text) {
  TibboPosKey k = key_of(key_text);
  k.soz_bunrui = "s";
  key_text = halvren::pos_key_to_string(k);
}

std::optional<TibboPosKey> with_supplementary_from(std::optional<TibboPosKey> key, std::string_view source_text) {
  if (key && key_of(source_text).soz_bunrui == "s") key->soz_bunrui = "s";
  return key;
}

bool matches_douhou(const Link& l, const Douhou& douhou, bool titles_without_formats) {
  if (douhou.format.empty() && !titles_without_formats) return false;
  for (const std::string& f : douhou.format) {
    if (!f.empty() && l.hou_sbt_name.find(f) != std::string::npos) return true;
  }
  for (const std::string& t : douhou.title) {
    if (l.hou_name.size() >= t.size() && l.hou_name.compare(l.hou_name.size() - t.size(), t.size(), t) == 0) {
      return true;
    }
  }
  return false;
}

// Step b of a position token: continues the link of the previous token.
bool continue_previous(const std::vector<JbnTextToken>& tokens, size_t d, std::vector<Link>& links) {
  if (d == 0 || links.empty()) return false;
  const JbnTextToken& tok = tokens[d];
  const JbnTextToken& prev = tokens[d - 1];
  if (prev.linked_length < prev.length) return false;
  Link* l = holder_in(links, prev.index);
  if (l == nullptr) return false;
  const bool fusoku = tok.token_type == TT::FUSOKU &&
                      is_one_of(prev.token_type, {TT::LINK_PARSED_TEXT, TT::RELATE_POS_KEY_DOU_HOU,
                                                  TT::RELATE_POS_KEY_DOU_HOU_KANKEI});
  const bool pos = tok.token_type == TT::POS_KEY &&
                   is_one_of(prev.token_type, {TT::LINK_PARSED_TEXT, TT::RELATE_POS_KEY_PREV, TT::RELATE_POS_KEY_NEXT,
                                               TT::RELATE_POS_KEY_CURR, TT::RELATE_POS_KEY_DOU_HOU,
                                               TT::RELATE_POS_KEY_DOU_HOU_KANKEI, TT::RELATE_POS_KEY_DOU_JOU});
  if (!fusoku && !pos) return false;
  l->length += tok.linked_length;
  if (!l->poskey_to.empty()) {
    store_key(l->poskey_to, with_supplementary_from(build_pos_key(tok, key_of(l->poskey_to)), l->poskey_from));
  } else if (!l->poskey_from.empty()) {
    store_key(l->poskey_from, with_supplementary_from(build_pos_key(tok, key_of(l->poskey_from)), l->poskey_from));
  } else {
    store_key(l->poskey_from, build_pos_key_from_token(tok));
  }
  push_comp_token(*l, tok);
  return true;
}

// A link that starts afresh at the token, keyed from the paragraph; none when
// the token gives no key.
std::optional<Link> fresh_link(const JbnTextToken& tok, const ParagraphCursor& cursor) {
  std::optional<TibboPosKey> k = pos_key_for_token(tok, cursor);
  if (!k) return std::nullopt;
  Link n = new_other_link(tok, nullptr);
  store_key(n.poskey_from, k);
  return n;
}

// Step c of a position token: a position that continues the law of an
// earlier token (民法第三条及び第五条). None sends the token on to step d.
std::optional<Link> inherited_law_link(const std::vector<JbnTextToken>& tokens, size_t d,
                                       const ParagraphCursor& cursor, std::vector<Link>& links) {
  const JbnTextToken& tok = tokens[d];
  const int32_t k = tok.keisyou_token_index;
  if (k < 0 || static_cast<size_t>(k) >= tokens.size() || links.empty()) return std::nullopt;
  Link* r = holder_in(links, static_cast<uint64_t>(k));
  if (r == nullptr) return std::nullopt;
  Link n = new_other_link(tok, r);
  const std::string base_text = !r->poskey_to.empty() ? r->poskey_to : r->poskey_from;
  if (base_text.empty()) {
    std::optional<TibboPosKey> key = pos_key_for_token(tok, cursor);
    if (!key) return std::nullopt;
    store_key(n.poskey_from, key);
    return n;
  }
  if (tok.poskey_soz_bunrui == halvren::DanrakuInfo::SeiFusoku) {
    std::optional<TibboPosKey> key = build_pos_key_from_token(tok);
    if (!key) return std::nullopt;
    key->soz_syubetsu = "L30";
    store_key(n.poskey_from, key);
    return n;
  }
  std::optional<TibboPosKey> o = build_pos_key_from_token(tok);
  if (!o) return std::nullopt;
  const TibboPosKey start = key_of(n.poskey_from);
  const TibboPosKey base = key_of(base_text);
  if (tok.poskey_use_kbn && start.key_use_kbn == use_kbn_text(*tok.poskey_use_kbn)) {
    const bool after_paren = d > 0 && is_one_of(tokens[d - 1].token_type, {TT::PAREN_START, TT::PAREN_END});
    if (after_paren || connective_groups_differ(tok.setsuzokugo_conf.get(), tokens[k].setsuzokugo_conf.get())) {
      store_key(n.poskey_from, build_pos_key(tok, base));
    } else if (pos_key_has_level_of(base, *o)) {
      inherit_pos_key_upper_parts(*o, base);
      if (compare_pos_keys(start, *o) <= 0) {
        store_key(n.poskey_from, build_pos_key(tok, base));
      } else {
        std::optional<Link> f = fresh_link(tok, cursor);
        if (!f) return std::nullopt;
        n = std::move(*f);
      }
    } else {
      std::optional<Link> f = fresh_link(tok, cursor);
      if (!f) return std::nullopt;
      n = std::move(*f);
    }
  } else if (!n.hou_cd.empty()) {
    store_key(n.poskey_from, o);
  } else {
    std::optional<Link> f = fresh_link(tok, cursor);
    if (!f) return std::nullopt;
    n = std::move(*f);
  }
  apply_article_fix(n.poskey_from);
  if (base.soz_bunrui == "s") mark_supplementary(n.poskey_from);
  return n;
}

void handle_pos_key(const std::vector<JbnTextToken>& tokens, size_t d, const ParagraphCursor& cursor,
                    std::vector<Link>& links, int32_t cell_column, const std::optional<Link>& table_link) {
  const JbnTextToken& tok = tokens[d];
  if (is_table_item_continuation(tokens, d, links.size())) {
    extend_link_of_previous_token(tokens, d, links);
    return;
  }
  if (continue_previous(tokens, d, links)) return;
  std::optional<Link> n = inherited_law_link(tokens, d, cursor, links);
  if (!n) {
    const bool fusoku = tok.token_type == TT::FUSOKU;
    std::optional<TibboPosKey> k = fusoku ? build_pos_key_from_token(tok) : pos_key_for_token(tok, cursor);
    if (!k && !fusoku) return;
    n = new_other_link(tok, nullptr);
    store_key(n->poskey_from, k);
    if (cell_column == 1 && table_link) {
      n->hou_cd = table_link->hou_cd;
      n->hou_name = table_link->hou_name;
      n->hou_sbt_name = table_link->hou_sbt_name;
      n->delete_flg = table_link->delete_flg;
    }
  }
  if (tok.linked_length != 0) append_link(links, std::move(*n));
}

void append_relative(std::vector<Link>& links, Link n) {
  if (n.poskey_from.empty()) n.delete_flg = true;
  append_link(links, std::move(n));
}

// 前条, 前項, 次条 … counted back (forward) over paragraphs of the kind.
void counted_relative(const JbnTextToken& tok, const ParagraphCursor& cursor, bool forward, Link& n) {
  if (tok.poskey_detail || !tok.poskey_use_kbn) return;
  const PosKeyUseKbn kind = *tok.poskey_use_kbn;
  std::optional<TibboPosKey> f =
      forward ? find_pos_key_in_next_paragraphs(cursor, kind, tok.jkg_level, tok.hss_level, tok.relative_pos_count)
              : find_pos_key_in_prev_paragraphs(cursor, kind, tok.jkg_level, tok.hss_level, tok.relative_pos_count);
  if (!f) return;
  if (kind == PosKeyUseKbn::Hss) {
    store_key(n.poskey_from, cut_at_token_level(*f, tok));
  } else if (kind == PosKeyUseKbn::Jkg && level_check(*f, current_key(cursor), tok)) {
    store_key(n.poskey_from, cut_at_token_level(*f, tok));
  }
}

bool names_the_top_level(const JbnTextToken& tok) {
  return tok.jkg_level == JkgLevel::Jou || tok.hss_level == HssLevel::Hen;
}

void handle_prev(const JbnTextToken& tok, const ParagraphCursor& cursor, std::vector<Link>& links) {
  Link n = new_other_link(tok, nullptr);
  if (tok.relative_pos_count > 0) {
    counted_relative(tok, cursor, false, n);
  } else {
    std::optional<TibboPosKey> f;
    if (!names_the_top_level(tok) && tok.poskey_use_kbn) {
      f = find_pos_key_in_prev_paragraphs(cursor, *tok.poskey_use_kbn, tok.jkg_level, tok.hss_level, 1);
    }
    if (f) {
      if (level_check(*f, current_key(cursor), tok)) store_key(n.poskey_from, build_pos_key_from_levels(tok, f));
    } else {
      store_key(n.poskey_from, build_pos_key_from_levels(tok, std::nullopt));
    }
  }
  append_relative(links, std::move(n));
}

void handle_next(const JbnTextToken& tok, const ParagraphCursor& cursor, std::vector<Link>& links) {
  Link n = new_other_link(tok, nullptr);
  if (tok.relative_pos_count > 0) {
    counted_relative(tok, cursor, true, n);
    append_relative(links, std::move(n));
    return;
  }
  if (!tok.poskey_use_kbn) return;
  std::optional<TibboPosKey> f;
  if (!names_the_top_level(tok)) {
    f = find_pos_key_in_next_paragraphs(cursor, *tok.poskey_use_kbn, tok.jkg_level, tok.hss_level, 1);
  }
  const TibboPosKey q = paragraph_pos_key(cursor, *tok.poskey_use_kbn).value_or(default_pos_key());
  const auto* qj = std::get_if<TibboPosKeyDetailJkgEx>(&q.key_info);
  if (q.key_use_kbn == "2" && qj != nullptr && qj->jkg.gou_oya != 0) {
    // 次の各号 in an item: the items of the item's own provision.
    JbnTextToken copy = tok;
    copy.poskey_detail = halvren::TibboPosKeyDetail{*qj};
    store_key(n.poskey_from, build_pos_key(copy, q));
  } else if (!f) {
    store_key(n.poskey_from, build_pos_key_from_levels(tok, std::nullopt));
  } else if (level_check(*f, q, tok)) {
    store_key(n.poskey_from, build_pos_key_from_levels(tok, f));
  }
  append_relative(links, std::move(n));
}

void handle_curr(const JbnTextToken& tok, const ParagraphCursor& cursor, std::vector<Link>& links) {
  Link n = new_other_link(tok, nullptr);
  if (!tok.poskey_detail && tok.poskey_use_kbn) {
    const TibboPosKey q = paragraph_pos_key(cursor, *tok.poskey_use_kbn).value_or(default_pos_key());
    store_key(n.poskey_from, cut_at_token_level(q, tok));
  }
  append_relative(links, std::move(n));
}

// Takes the last noted law-name link off; an answer that named it knows
// nothing below it any more.
void pop_law_link(LinkBuildState& state) {
  std::vector<size_t>& at = state.law_links;
  at.pop_back();
  for (LinkBuildState::DouhouAnswer& a : state.douhou_answers) {
    if (a.found && *a.found >= at.size()) {
      a.found.reset();
      a.seen = 0;
    }
    a.seen = std::min(a.seen, at.size());
  }
}

// Drops the noted positions at the end that the list no longer has, or has
// given to a link that is no law-name link. Every other link is made as one
// (new_other_link) and keeps that type; only an appended link takes a
// dropped position, so the notes keep every law-name link of the list.
void forget_dropped(LinkBuildState& state, const std::vector<Link>& links) {
  std::vector<size_t>& at = state.law_links;
  while (!at.empty() && (at.back() >= links.size() || links[at.back()].link_type == LinkType::HouNmOther)) {
    pop_law_link(state);
  }
}

void append_law_link(std::vector<Link>& links, LinkBuildState& state, Link link) {
  append_link(links, std::move(link));
  if (links.back().link_type == LinkType::HouNmOther) return;
  std::vector<size_t>& at = state.law_links;
  while (!at.empty() && at.back() >= links.size() - 1) pop_law_link(state);
  forget_dropped(state, links);
  at.push_back(links.size() - 1);
}

bool answers_douhou(const Link& l, const Douhou& douhou) {
  return !l.hou_cd.empty() && l.link_type != LinkType::HouNmOther && matches_douhou(l, douhou, false);
}

// The latest noted law-name link that the phrase refers to. Noted links keep
// their law once appended, so an earlier answer holds for the links it saw;
// only those noted after it are looked at.
const Link* douhou_source(const Douhou& douhou, const std::vector<Link>& links, LinkBuildState& state) {
  const std::vector<size_t>& at = state.law_links;
  auto a = std::find_if(state.douhou_answers.begin(), state.douhou_answers.end(),
                        [&](const LinkBuildState::DouhouAnswer& x) { return x.douhou == douhou; });
  if (a == state.douhou_answers.end()) {
    state.douhou_answers.push_back(LinkBuildState::DouhouAnswer{douhou, 0, std::nullopt});
    a = state.douhou_answers.end() - 1;
  }
  // Should a link once looked at have changed after all, look at them all.
  if (a->found && !answers_douhou(links[at[*a->found]], douhou)) {
    a->found.reset();
    a->seen = 0;
  }
  std::optional<size_t> found;
  for (size_t i = at.size(); i-- > a->seen;) {
    if (answers_douhou(links[at[i]], douhou)) {
      found = i;
      break;
    }
  }
  if (!found) found = a->found;
  a->seen = at.size();
  a->found = found;
  return found ? &links[at[*found]] : nullptr;
}

void handle_dou_hou(const JbnTextToken& tok, std::vector<Link>& links, LinkBuildState& state) {
  const Link* source = nullptr;
  if (!links.empty() && tok.douhou) {
    forget_dropped(state, links);
    source = douhou_source(*tok.douhou, links, state);
  }
  Link n = new_other_link(tok, source);
  n.poskey_from = halvren::pos_key_to_string(law_level_key());
  // An ordinance of the cited law is another law, whose code is not known
  // here; and with no cited law in view the phrase names none, where a link
  // without a law would later be taken for the document's own law.
  if (tok.token_type == TT::RELATE_POS_KEY_DOU_HOU_KANKEI || source == nullptr) n.delete_flg = true;
  append_link(links, std::move(n));
}

// The level words of 同編 … 同号, in the order of LinkBuildState::level_namers.
constexpr std::string_view kLevelWords[] = {"編", "章", "節", "款", "目", "条", "項", "号"};

bool names_a_position(TT t) {
  return is_one_of(t, {TT::POS_KEY, TT::FUSOKU, TT::RELATE_POS_KEY_PREV, TT::RELATE_POS_KEY_NEXT,
                       TT::RELATE_POS_KEY_CURR, TT::RELATE_POS_KEY_DOU_JOU});
}

// Notes which level words the token names. A link rebuilt token by token
// hands its older tokens in again, already noted; only the newest token can
// have been read longer since, so it alone is read again.
void note_level_namer(const TextBlock& source, const JbnTextToken& tok, LinkBuildState& state) {
  if (state.level_noted && tok.index < *state.level_noted) return;
  state.level_noted = tok.index;
  if (!names_a_position(tok.token_type)) return;
  const std::string_view text = char_slice(source.text(), state.offsets, tok.offset, tok.offset + tok.length);
  for (size_t i = 0; i < std::size(kLevelWords); ++i) {
    std::vector<uint64_t>& at = state.level_namers[i];
    if ((at.empty() || at.back() < tok.index) && text.find(kLevelWords[i]) != std::string_view::npos) {
      at.push_back(tok.index);
    }
  }
}

// The newest token before token d that names the level word.
std::optional<uint64_t> level_namer_before(const LinkBuildState& state, std::string_view level_word, uint64_t d) {
  const auto w = std::find(std::begin(kLevelWords), std::end(kLevelWords), level_word);
  if (w == std::end(kLevelWords)) return std::nullopt;
  const std::vector<uint64_t>& at = state.level_namers[static_cast<size_t>(w - std::begin(kLevelWords))];
  const auto it = std::lower_bound(at.begin(), at.end(), d);
  if (it == at.begin()) return std::nullopt;
  return *(it - 1);
}

// 同条, 同項, 同号 … name the provision of that level read last, whatever law
// it belongs to. When no link stands for it (the text's own provision, which
// gets none without the paragraph's position), the phrase has none either:
// an older link of another law is not what it names. After 同法 the phrase
// names the newest provision of that law.
void handle_dou_jou(const TextBlock& source, const std::vector<JbnTextToken>& tokens, size_t d,
                    std::vector<Link>& links, const LinkBuildState& state) {
  const JbnTextToken& tok = tokens[d];
  const std::string_view text = source.text();
  const std::string_view level_char =
      halvren::substring_chars(char_slice(text, state.offsets, tok.offset, tok.offset + tok.linked_length), 1, 2);
  const bool after_douhou = d > 0 && tokens[d - 1].token_type == TT::RELATE_POS_KEY_DOU_HOU;
  const Douhou* douhou = after_douhou ? tokens[d - 1].douhou.get() : nullptr;
  auto same_use_kind = [&](const Link& l) {
    return l.poskey_from.empty() || !tok.poskey_use_kbn ||
           key_of(l.poskey_from).key_use_kbn == use_kbn_text(*tok.poskey_use_kbn);
  };
  const Link* found = nullptr;
  if (!after_douhou) {
    if (const std::optional<uint64_t> k = level_namer_before(state, level_char, tok.index)) {
      const Link* l = holder_in(links, *k);
      if (l != nullptr && same_use_kind(*l)) found = l;
    }
  } else if (douhou != nullptr) {
    for (size_t i = links.size(); i-- > 0 && found == nullptr;) {
      const Link& l = links[i];
      if (!same_use_kind(l) || !matches_douhou(l, *douhou, true)) continue;
      const bool names_level = !level_char.empty() && std::any_of(l.comp_token_list.begin(), l.comp_token_list.end(),
                                                                  [&](const JbnTextToken& t) {
                                                                    return t.token_type != TT::LINK_PARSED_TEXT &&
                                                                           char_slice(text, state.offsets, t.offset,
                                                                                    t.offset + t.length)
                                                                                   .find(level_char) !=
                                                                               std::string_view::npos;
                                                                  });
      if (names_level) found = &l;
    }
  }
  Link r = found != nullptr && !found->poskey_from.empty() ? *found : new_other_link(tok, nullptr);
  const std::string reference = !r.poskey_to.empty() ? r.poskey_to : r.poskey_from;
  if (!after_douhou) {
    Link n = new_other_link(tok, &r);
    if (!n.poskey_from.empty()) {
      std::optional<TibboPosKey> cut = cut_at_token_level(key_of(reference), tok);
      if (cut) n.poskey_from = halvren::pos_key_to_string(*cut);
    }
    append_link(links, std::move(n));
    return;
  }
  if (links.empty()) return;
  Link& last = links.back();
  last.length += tok.linked_length;
  last.poskey_from = reference;
  push_comp_token(last, tok);
}

}  // namespace

const Link* link_holding(const std::vector<Link>& links, uint64_t token_index) {
  return holder_in(links, token_index);
}

Link new_other_link(const JbnTextToken& token, const Link* source) {
  Link n = source != nullptr ? *source : Link{};
  n.error_info.reset();
  n.link_type = LinkType::HouNmOther;
  n.offset = token.offset;
  n.length = token.linked_length;
  n.poskey_to.clear();
  if (source != nullptr && !n.hou_cd.empty()) n.keisyo_link_index = source->index;
  n.comp_token_list.clear();
  push_comp_token(n, token);
  return n;
}

bool connective_groups_differ(const Setsuzokugo* a, const Setsuzokugo* b) {
  if (a == nullptr || b == nullptr || !a->group || !a->attribute || !b->group || !b->attribute) return false;
  return *a->attribute == *b->attribute && *a->group != *b->group;
}

void extend_link_of_previous_token(const std::vector<JbnTextToken>& tokens, size_t n, std::vector<Link>& links) {
  if (links.empty() || n == 0 || n >= tokens.size()) return;
  Link* l = holder_in(links, tokens[n - 1].index);
  if (l != nullptr) l->length += tokens[n].linked_length;
}

bool is_table_item_continuation(const std::vector<JbnTextToken>& tokens, size_t n, size_t link_count) {
  if (link_count == 0 || n == 0 || n >= tokens.size()) return false;
  const JbnTextToken& prev = tokens[n - 1];
  const JbnTextToken& tok = tokens[n];
  return prev.token_type == TT::POS_KEY && prev.poskey_soz_bunrui == halvren::DanrakuInfo::Beppyou &&
         tok.token_type == TT::POS_KEY && tok.poskey_use_kbn == PosKeyUseKbn::Jkg;
}

void build_links(const TextBlock& source, const ParagraphCursor& cursor, const std::vector<JbnTextToken>& tokens,
                 size_t d, std::vector<Link>& links, LinkBuildState& state, int32_t cell_column,
                 const std::optional<Link>& table_link) {
  if (d >= tokens.size()) return;
  const JbnTextToken& tok = tokens[d];
  note_level_namer(source, tok, state);
  switch (tok.process_type) {
    case ProcessType::LINK_PARSED_TEXT:
      if (tok.hou_link) {
        Link l = *tok.hou_link;
        push_comp_token(l, tok);
        append_law_link(links, state, std::move(l));
      }
      break;
    case ProcessType::POS_KEY:
      handle_pos_key(tokens, d, cursor, links, cell_column, table_link);
      break;
    case ProcessType::RELATE_POS_KEY_PREV:
      handle_prev(tok, cursor, links);
      break;
    case ProcessType::RELATE_POS_KEY_NEXT:
      handle_next(tok, cursor, links);
      break;
    case ProcessType::RELATE_POS_KEY_CURR:
      handle_curr(tok, cursor, links);
      break;
    case ProcessType::RELATE_POS_KEY_DOU_HOU:
      handle_dou_hou(tok, links, state);
      break;
    case ProcessType::RELATE_POS_KEY_DOU_JOU:
      handle_dou_jou(source, tokens, d, links, state);
      break;
    case ProcessType::CONN_WORD_TO:
      if (d > 0) {
        Link* l = holder_in(links, tokens[d - 1].index);
        if (l != nullptr && std::any_of(l->comp_token_list.begin(), l->comp_token_list.end(), [](const auto& t) {
              return t.token_type == TT::CONN_WORD_FROM;
            })) {
          l->length += tok.linked_length;
          push_comp_token(*l, tok);
        }
      }
      break;
    case ProcessType::TADASHIGAKI:
      // The proviso (本文, 前段 …) of the position just read extends that
      // position's link; a position without a link leaves the word without
      // one, rather than stretching an older link over it.
      if (d > 0 && !links.empty()) {
        const JbnTextToken& prev = tokens[d - 1];
        Link* l = names_a_position(prev.token_type) && prev.linked_length == prev.length ? holder_in(links, prev.index)
                                                                                            : nullptr;
        if (l != nullptr) {
          l->length += tok.linked_length;
          push_comp_token(*l, tok);
        }
      }
      break;
    default:
      break;
  }
}

void merge_trailing_link(const std::vector<JbnTextToken>& tokens, std::vector<Link>& links) {
  if (links.size() < 2) return;
  Link& a = links[links.size() - 2];
  Link& b = links.back();
  if (a.poskey_from.empty() || b.poskey_from.empty() || a.comp_token_list.empty() || b.comp_token_list.empty()) return;
  const uint64_t t = a.comp_token_list.back().index + 1;
  if (t >= tokens.size() || tokens[t].token_type != TT::CONN_WORD_FROM) return;
  if (b.comp_token_list.front().index != tokens[t].index + 1) return;
  a.length += tokens[t].length + b.length;
  a.poskey_to = b.poskey_from;
  if (key_of(a.poskey_from).soz_bunrui == "s") mark_supplementary(a.poskey_to);
  push_comp_token(a, tokens[t]);
  for (const JbnTextToken& bt : b.comp_token_list) push_comp_token(a, bt);
  links.pop_back();
}

void build_links_for_last_token(const TextBlock& source, const ParagraphCursor& cursor,
                                const std::vector<JbnTextToken>& tokens, std::vector<Link>& links,
                                LinkBuildState& state, int32_t cell_column, const std::optional<Link>& table_link) {
  if (links.empty()) return;
  const Link last = std::move(links.back());
  links.pop_back();
  const size_t base = links.size();
  for (const JbnTextToken& t : last.comp_token_list) {
    build_links(source, cursor, tokens, t.index, links, state, cell_column, table_link);
    merge_trailing_link(tokens, links);
  }
  if (links.size() > base) {
    Link& l = links.back();
    l.delete_flg = last.delete_flg;
    l.futekikaku = last.futekikaku;
    l.hou_cd = last.hou_cd;
    l.hou_sbt_name = last.hou_sbt_name;
    l.hou_name = last.hou_name;
  }
}

void remove_matching_links(std::vector<Link>& links, std::string_view paragraph_key,
                           const std::optional<std::string>& own_hou_cd, std::string_view jtt_cd) {
  const std::string_view section = paragraph_key.empty() ? std::string_view() : halvren::soz_bunrui_of_key(paragraph_key);
  const bool supplementary = section == "k" || section == "s";
  std::erase_if(links, [&](const Link& l) {
    if (l.delete_flg) return true;
    if (own_hou_cd && l.hou_cd == *own_hou_cd && l.jtt_cd == jtt_cd) {
      TibboPosKey k;
      halvren::parse_pos_key_into(k, l.poskey_from);
      if (k.soz_bunrui == "A") return true;
    }
    return supplementary && (l.link_type == LinkType::HouNm || l.link_type == LinkType::HouNmRyaku);
  });
}

}  // namespace tovil_core
