/*
 * Gives each enumeration of the link module a printable name, compares links and their tokens
 * field by field, removes a link from a vector of optional slots, and renders links, tokens,
 * paragraphs and scopes as one-line debug text. The name tables are indexed by the enum's
 * underlying value. The debug_string overloads chain key/value pairs through a small private
 * writer, embedding nested values as their own debug strings, so token and link forms recurse into
 * each other. pretty_debug then re-indents that compact text by scanning its brackets outside
 * quoted values.
 */
#include "tovil_core/link.h"

#include "tovil_core/paragraph_keys.h"

#include <array>

#include "common/json/writer.h"

namespace tovil_core {

namespace {

// Uses the enum's underlying value as the table index, so each table must list names in the enum's
// declared order; a value at or past N, e.g. 8 for an 8-entry table, yields "?" instead of reading
// past the array.
template <size_t N, class E>
std::string_view name_of(const std::array<std::string_view, N>& names, E v) {
  auto i = static_cast<size_t>(v);
  return i < N ? names[i] : std::string_view("?");
}

constexpr std::array<std::string_view, kTokenTypeCount> kTokenTypeNames = {
    "EMPTY", "LINK_PARSED_TEXT", "POS_KEY", "OTHER_TEXT", "CONN_WORD", "PAREN_START", "PAREN_END",
    "RELATE_POS_KEY_PREV", "RELATE_POS_KEY_NEXT", "RELATE_POS_KEY_CURR", "RELATE_POS_KEY_DOU_HOU",
    "RELATE_POS_KEY_DOU_HOU_KANKEI", "RELATE_POS_KEY_DOU_JOU", "CONN_WORD_FROM", "CONN_WORD_TO", "TADASHIGAKI",
    "FUSOKU"};
constexpr std::array<std::string_view, kProcessTypeCount> kProcessTypeNames = {
    "EMPTY", "LINK_PARSED_TEXT", "POS_KEY", "RELATE_POS_KEY_PREV", "RELATE_POS_KEY_NEXT", "RELATE_POS_KEY_CURR",
    "RELATE_POS_KEY_DOU_HOU", "RELATE_POS_KEY_DOU_JOU", "CONN_WORD_TO", "TADASHIGAKI", "NONE"};

}  // namespace

std::string_view link_type_name(LinkType v) {
  static constexpr std::array<std::string_view, kLinkTypeCount> kNames = {
      "None", "HouNm", "HouNmHatsurei", "HouNmHaishi", "HouNmKaisei", "HouNmRyaku", "Hatsurei", "HouNmOther"};
  return name_of(kNames, v);
}
std::string_view futekikaku_kind_name(FutekikakuKind v) {
  static constexpr std::array<std::string_view, kFutekikakuKindCount> kNames = {"OtherWord", "LinkDel", "None"};
  return name_of(kNames, v);
}
std::string_view token_type_name(TokenType v) { return name_of(kTokenTypeNames, v); }
std::string_view process_type_name(ProcessType v) { return name_of(kProcessTypeNames, v); }
// The JSON forms map EMPTY to an empty string rather than the name "EMPTY"; every other value
// keeps its debug name.
std::string_view token_type_json(TokenType v) { return v == TokenType::EMPTY ? "" : token_type_name(v); }
std::string_view process_type_json(ProcessType v) { return v == ProcessType::EMPTY ? "" : process_type_name(v); }
std::string_view pos_key_use_kbn_name(PosKeyUseKbn v) {
  static constexpr std::array<std::string_view, kPosKeyUseKbnCount> kNames = {"None", "Hss", "Jkg", "Sento", "Unknown"};
  return name_of(kNames, v);
}
std::string_view jkg_level_name(JkgLevel v) {
  static constexpr std::array<std::string_view, kJkgLevelCount> kNames = {
      "Jou", "Kou", "Gou", "GouSaibun1", "GouSaibun2", "GouSaibun3", "GouSaibun4", "None"};
  return name_of(kNames, v);
}
std::string_view hss_level_name(HssLevel v) {
  static constexpr std::array<std::string_view, kHssLevelCount> kNames = {"Hen", "Syou", "Setsu", "Kan", "Moku", "None"};
  return name_of(kNames, v);
}
std::string_view scope_type_name(ScopeType v) {
  static constexpr std::array<std::string_view, kScopeTypeCount> kNames = {"All", "From", "Single", "Multiple", "None"};
  return name_of(kNames, v);
}

namespace {

// Two boxes match when both are empty, or both are filled and eq accepts their values; one empty
// and one filled never match, and eq is called only when both hold a value.
template <class T, class Eq>
bool box_eq(const Box<T>& a, const Box<T>& b, Eq eq) {
  if (a.has_value() != b.has_value()) return false;
  return !a.has_value() || eq(*a, *b);
}

}  // namespace

// The plain fields are checked first, so a mismatch returns before any boxed member is compared. A
// boxed hou_link goes through link_eq, which compares each token of its own list with token_eq
// again, so nested links are compared to any depth.
bool token_eq(const JbnTextToken& a, const JbnTextToken& b) {
  if (a.offset != b.offset || a.length != b.length || a.linked_length != b.linked_length ||
      a.relative_pos_count != b.relative_pos_count || a.index != b.index ||
      a.keisyou_token_index != b.keisyou_token_index || a.token_type != b.token_type ||
      a.process_type != b.process_type || a.poskey_use_kbn != b.poskey_use_kbn ||
      a.poskey_soz_bunrui != b.poskey_soz_bunrui || a.jkg_level != b.jkg_level || a.hss_level != b.hss_level) {
    return false;
  }
  auto same = [](const auto& x, const auto& y) { return x == y; };
  // Position details compare their full 64-bit numbers, variant first.
  return box_eq(a.hou_link, b.hou_link, link_eq) && box_eq(a.douhou, b.douhou, same) &&
         box_eq(a.poskey_detail, b.poskey_detail, same) && box_eq(a.setsuzokugo_conf, b.setsuzokugo_conf, same);
}

// Links match only when every listed field matches and their comp_token_list values have the same
// length and equal tokens at each position; the same tokens in another order are unequal.
bool link_eq(const Link& a, const Link& b) {
  if (a.link_type != b.link_type || a.futekikaku != b.futekikaku || a.delete_flg != b.delete_flg ||
      a.hyo_keisyo != b.hyo_keisyo || a.offset != b.offset || a.length != b.length || a.index != b.index ||
      a.keisyo_link_index != b.keisyo_link_index) {
    return false;
  }
  if (a.jtt_cd != b.jtt_cd || a.hou_cd != b.hou_cd || a.hou_sbt_name != b.hou_sbt_name || a.hou_name != b.hou_name ||
      a.poskey_from != b.poskey_from || a.poskey_to != b.poskey_to || a.inyou_sys_kbn != b.inyou_sys_kbn ||
      a.error_info != b.error_info) {
    return false;
  }
  if (a.comp_token_list.size() != b.comp_token_list.size()) return false;
  for (size_t i = 0; i < a.comp_token_list.size(); ++i) {
    if (!token_eq(a.comp_token_list[i], b.comp_token_list[i])) return false;
  }
  return true;
}

// The token is moved onto the end of the list, so calls must come in the order the tokens are
// meant to be kept.
void push_comp_token(Link& link, JbnTextToken token) { link.comp_token_list.push_back(std::move(token)); }

// An index past the end, or a slot that is already empty, returns none and leaves the vector
// untouched; otherwise the slot is erased and every later slot moves down one index.
std::optional<Link> link_slot_vec_remove(std::vector<std::optional<Link>>& slots, size_t index) {
  if (index >= slots.size() || !slots[index].has_value()) return std::nullopt;
  // The value is moved out before the erase, since erasing destroys the slot's contents.
  std::optional<Link> taken = std::move(slots[index]);
  slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(index));
  return taken;
}

// ------------------------------------------------------------ diagnostics --

namespace {

// A text between quotation marks with its quotes, backslashes and control
// characters escaped, so that the debug form stays one line and can be
// indented.
std::string quoted(std::string_view s) {
  std::string out;
  kovo::json::append_escaped(out, s);
  return out;
}

// Builds text of the form Name { k: v, k: v } with keys in the order the adders are called, each
// adder returning itself for chaining. Example: DebugWriter("E").text("a", "x").num("n", 3).done()
// gives E { a: "x", n: 3 }. done returns a copy and leaves the text it holds as it was.
class DebugWriter {
 public:
  explicit DebugWriter(std::string_view name) { out_ = std::string(name) + " { "; }
  DebugWriter& text(std::string_view k, std::string_view v) { return raw(k, quoted(v)); }
  DebugWriter& raw(std::string_view k, std::string_view v) {
    key(k);
    out_ += v;
    return *this;
  }
  DebugWriter& num(std::string_view k, uint64_t v) { return raw(k, std::to_string(v)); }
  DebugWriter& flag(std::string_view k, bool v) { return raw(k, v ? "true" : "false"); }
  template <class T, class F>
  DebugWriter& opt(std::string_view k, const T& v, F show) {
    // An empty value prints None, a filled one Some(...) around show's result; show must return
    // std::string, since its result is appended to "Some(", which is why the name lookups below
    // are wrapped in std::string.
    return raw(k, v ? "Some(" + show(*v) + ")" : std::string("None"));
  }
  template <class T, class F>
  DebugWriter& list(std::string_view k, const std::vector<T>& v, F show) {
    // Elements are joined by ", " inside brackets; an empty vector prints [].
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i) {
      if (i > 0) s += ", ";
      s += show(v[i]);
    }
    return raw(k, s + "]");
  }
  std::string done() { return out_ + " }"; }

 private:
  // first_ puts the ", " separator before every key except the first.
  void key(std::string_view k) {
    if (!first_) out_ += ", ";
    first_ = false;
    out_ += k;
    out_ += ": ";
  }
  std::string out_;
  bool first_ = true;
};

}  // namespace

std::string debug_string(const ErrorInfo& e) {
  return DebugWriter("ErrorInfo").text("error_cd", e.error_cd).text("error_message", e.error_message).done();
}

std::string debug_string(const JbnTextToken& t) {
  DebugWriter w("JbnTextToken");
  w.num("offset", t.offset).num("length", t.length).num("linked_length", t.linked_length);
  w.raw("token_type", token_type_name(t.token_type)).raw("process_type", process_type_name(t.process_type));
  w.num("relative_pos_count", t.relative_pos_count);
  w.opt("hou_link", t.hou_link, [](const Link& l) { return debug_string(l); });
  w.opt("douhou", t.douhou, [](const Douhou& d) {
    return DebugWriter("Douhou").text("linked_text", d.linked_text).list("format", d.format, quoted).list("title", d.title, quoted).done();
  });
  w.opt("poskey_detail", t.poskey_detail, [](const halvren::TibboPosKeyDetail& d) { return halvren::detail_debug(d); });
  w.opt("poskey_use_kbn", t.poskey_use_kbn, [](PosKeyUseKbn v) { return std::string(pos_key_use_kbn_name(v)); });
  w.opt("poskey_soz_bunrui", t.poskey_soz_bunrui,
        [](halvren::DanrakuInfo v) { return std::string(halvren::danraku_info_name(v)); });
  w.opt("jkg_level", t.jkg_level, [](JkgLevel v) { return std::string(jkg_level_name(v)); });
  w.opt("hss_level", t.hss_level, [](HssLevel v) { return std::string(hss_level_name(v)); });
  // keisyou_token_index is written with std::to_string rather than num, because num takes uint64_t
  // and this index can be negative: the link builder treats values below zero as having no
  // inherited token.
  w.num("index", t.index).raw("keisyou_token_index", std::to_string(t.keisyou_token_index));
  w.opt("setsuzokugo_conf", t.setsuzokugo_conf, [](const Setsuzokugo& s) {
    auto text = [](const std::string& v) { return quoted(v); };
    return DebugWriter("Setsuzokugo")
        .text("setsuzokugo", s.setsuzokugo)
        .opt("group", s.group, text)
        .opt("attribute", s.attribute, text)
        .done();
  });
  return w.done();
}

std::string debug_string(const Link& l) {
  DebugWriter w("Link");
  w.raw("link_type", link_type_name(l.link_type)).num("offset", l.offset).num("length", l.length);
  w.text("jtt_cd", l.jtt_cd).text("hou_cd", l.hou_cd).text("hou_sbt_name", l.hou_sbt_name).text("hou_name", l.hou_name);
  w.text("poskey_from", l.poskey_from).text("poskey_to", l.poskey_to).flag("delete_flg", l.delete_flg);
  w.raw("futekikaku", futekikaku_kind_name(l.futekikaku)).flag("hyo_keisyo", l.hyo_keisyo).num("index", l.index);
  w.opt("keisyo_link_index", l.keisyo_link_index, [](uint64_t v) { return std::to_string(v); });
  w.list("comp_token_list", l.comp_token_list, [](const JbnTextToken& t) { return debug_string(t); });
  w.text("inyou_sys_kbn", l.inyou_sys_kbn);
  w.opt("error_info", l.error_info, [](const ErrorInfo& e) { return debug_string(e); });
  return w.done();
}

// Text content prints as Text(TextParagraph { … }) and table content as Table(CellGroup { … }):
// the writer name opens the outer parenthesis and the appended ")" closes it.
std::string debug_string(const ParagraphContent& p) {
  auto links = [](const std::vector<Link>& ls) {
    std::string out = "[";
    // Same layout as DebugWriter::list, but built here so the whole list can be passed as one raw
    // value.
    for (size_t i = 0; i < ls.size(); ++i) out += (i == 0 ? "" : ", ") + debug_string(ls[i]);
    return out + "]";
  };
  if (const auto* t = std::get_if<TextParagraph>(&p)) {
    return DebugWriter("Text(TextParagraph")
               .text("poskey", t->poskey)
               .text("text", t->text)
               .raw("link_info_list", links(t->link_info_list))
               .num("offset", t->offset)
               .done() +
           ")";
  }
  // Any content that is not a TextParagraph is taken to be a CellGroup.
  const CellGroup& g = std::get<CellGroup>(p);
  std::string rows = "[";
  for (size_t r = 0; r < g.tr_list.size(); ++r) {
    const Tr& tr = g.tr_list[r];
    std::string cells = "[";
    for (size_t c = 0; c < tr.cell_list.size(); ++c) {
      const Cell& cell = tr.cell_list[c];
      cells += (c == 0 ? "" : ", ") + DebugWriter("Cell")
                                          .text("text", cell.text)
                                          .raw("link_info_list", links(cell.link_info_list))
                                          .num("offset", cell.offset)
                                          .num("column_no", cell.column_no)
                                          .num("rowspan", cell.rowspan)
                                          .num("colspan", cell.colspan)
                                          .done();
    }
    rows += (r == 0 ? "" : ", ") + DebugWriter("Tr")
                                       .raw("cell_type", tr.cell_type == CellType::Th ? "Th" : "Td")
                                       .raw("cell_list", cells + "]")
                                       .done();
  }
  return DebugWriter("Table(CellGroup").text("poskey", g.poskey).raw("tr_list", rows + "]").done() + ")";
}

std::string debug_string(const ParagraphInfo& p) {
  auto index = [](uint64_t v) { return std::to_string(v); };
  DebugWriter w("ParagraphInfo");
  w.num("index", p.index).raw("paragraph", debug_string(p.paragraph));
  w.flag("ryaku_define1", p.ryaku_define1).flag("ryaku_define2", p.ryaku_define2).flag("ryaku_define3", p.ryaku_define3);
  w.flag("exclude", p.exclude);
  w.opt("hss_index", p.hss_index, index).opt("prev_hss_index", p.prev_hss_index, index);
  w.opt("next_hss_index", p.next_hss_index, index);
  w.opt("hyo_keisyo_link", p.hyo_keisyo_link, [](const Link& l) { return debug_string(l); });
  w.flag("deleted_shell", p.deleted_shell);
  // The cached key is shown as its quoted string form.
  w.opt("poskey_cache", p.poskey_cache, [](const halvren::TibboPosKey& k) { return quoted(halvren::pos_key_to_string(k)); });
  return w.done();
}

std::string debug_string(const Scope& s) {
  DebugWriter w("Scope");
  w.text("scope_text", s.scope_text).text("scope_text_from", s.scope_text_from).text("scope_text_to", s.scope_text_to);
  w.text("pos", s.pos).text("pos_from", s.pos_from).text("pos_to", s.pos_to);
  w.raw("jkg_level", jkg_level_name(s.jkg_level)).raw("hss_level", hss_level_name(s.hss_level));
  w.raw("jkg_level_from", jkg_level_name(s.jkg_level_from)).raw("jkg_level_to", jkg_level_name(s.jkg_level_to));
  w.raw("hss_level_from", hss_level_name(s.hss_level_from)).raw("hss_level_to", hss_level_name(s.hss_level_to));
  // Excluded scopes are Scope values themselves, so this recurses through nested exclusions.
  w.list("exclude_list", s.exclude_list, [](const Scope& e) { return debug_string(e); });
  return w.done();
}

std::string debug_string(const ScopeInfo& s) {
  DebugWriter w("ScopeInfo");
  w.raw("scope_type", scope_type_name(s.scope_type));
  w.list("scope_list", s.scope_list, [](const Scope& e) { return debug_string(e); });
  w.text("error_message", s.error_message);
  return w.done();
}

// Each opening bracket starts a line indented four spaces deeper, each ", " separator starts a new
// line at the same depth, and each closing bracket gets a trailing comma and sits on its own line
// one level out. Example: E { a: [] } becomes E {, then four spaces and a: [],, then } on three
// lines. Quoted text is copied unchanged, so brackets and commas inside values do not affect the
// layout.
std::string pretty_debug(std::string_view compact) {
  std::string out;
  int depth = 0;
  auto newline = [&] {
    out += '\n';
    out.append(static_cast<size_t>(depth) * 4, ' ');
  };
  bool in_text = false;
  for (size_t i = 0; i < compact.size(); ++i) {
    char c = compact[i];
    if (in_text) {
      out += c;
      // A backslash copies the following character along with it, so an escaped quote does not end
      // the quoted text.
      if (c == '\\' && i + 1 < compact.size()) {
        out += compact[++i];
      } else if (c == '"') {
        in_text = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_text = true;
        out += c;
        break;
      case '{':
      case '(':
      case '[': {
        char close = c == '{' ? '}' : c == '(' ? ')' : ']';
        size_t next = i + 1;
        while (next < compact.size() && compact[next] == ' ') ++next;
        // An opening bracket followed only by spaces and its matching close prints as an empty
        // pair such as [] on the same line, with no line break or change of depth.
        if (next < compact.size() && compact[next] == close) {  // empty: stays "[]"
          out += c;
          out += close;
          i = next;
          break;
        }
        out += c;
        ++depth;
        newline();
        // The writer emits "{ " with a trailing space, so for "{" the index jumps past the spaces
        // and the new line begins directly with the first key.
        if (c == '{') i = next - 1;  // drop the space after "{"
        break;
      }
      case '}':
      case ')':
      case ']':
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += ',';
        --depth;
        newline();
        out += c;
        break;
      case ',':
        out += ',';
        newline();
        // The space after the separator is skipped so that the new line begins with the key.
        if (i + 1 < compact.size() && compact[i + 1] == ' ') ++i;
        break;
      default: out += c; break;
    }
  }
  return out;
}

}  // namespace tovil_core
