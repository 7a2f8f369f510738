/*
 * Serializes links, their component tokens and scope information as JSON through a
 * kovo::json::Writer, with keys in a fixed order. write_link_json walks a link's fields and writes
 * each entry of comp_token_list with write_token, and a token's hou_link calls back into
 * write_link_json, so links and tokens nest to any depth. Optional members go through
 * write_optional, which writes JSON null when the value is absent. The position-key detail variant
 * becomes a bare string for None and Unknown, and an object with one key naming the kind
 * otherwise. Scopes recurse as well, because each scope writes its own exclude_list through
 * write_scope_list_json.
 */
#include "tovil_core/link_json.h"

#include "common/json/writer.h"

namespace tovil_core {

using kovo::json::Writer;

namespace {

// An empty vector yields [], and the strings keep their vector order.
void write_text_list(Writer& w, const std::vector<std::string>& list) {
  w.begin_array();
  for (const std::string& s : list) w.string(s);
  w.end_array();
}

// An absent value becomes JSON null rather than an empty string, so readers can tell a missing
// value from "".
void write_optional_text(Writer& w, const std::optional<std::string>& s) {
  if (s) {
    w.string(*s);
  } else {
    w.null();
  }
}

// Writes nine unsigned fields as one flat object; the Jkg detail nests this object under its "jkg"
// key.
void write_jkg(Writer& w, const halvren::TibboPosKeyDetailJkg& j) {
  w.begin_object();
  w.key("jou_oya"); w.unsigned_integer(j.jou_oya);
  w.key("jou_eda1"); w.unsigned_integer(j.jou_eda1);
  w.key("jou_eda2"); w.unsigned_integer(j.jou_eda2);
  w.key("jou_eda3"); w.unsigned_integer(j.jou_eda3);
  w.key("kou_oya"); w.unsigned_integer(j.kou_oya);
  w.key("kou_eda"); w.unsigned_integer(j.kou_eda);
  w.key("gou_oya"); w.unsigned_integer(j.gou_oya);
  w.key("gou_eda1"); w.unsigned_integer(j.gou_eda1);
  w.key("gou_eda2"); w.unsigned_integer(j.gou_eda2);
  w.end_object();
}

// Chooses the branch by detail_kind, and each std::get assumes that kind matches the alternative
// the variant holds; if it does not, std::get throws std::bad_variant_access. For example, a Sento
// detail with text "x" is written as {"Sento":{"text":"x"}}, and None is written as "None".
void write_detail(Writer& w, const halvren::TibboPosKeyDetail& d) {
  using halvren::PosKeyDetailKind;
  switch (halvren::detail_kind(d)) {
    case PosKeyDetailKind::None: w.string("None"); return;
    case PosKeyDetailKind::Unknown: w.string("Unknown"); return;
    case PosKeyDetailKind::Hss: {
      const auto& h = std::get<halvren::TibboPosKeyDetailHss>(d);
      w.begin_object();
      w.key("Hss");
      w.begin_object();
      // A table of the thirteen key/value pairs lets one loop write them in exactly this order.
      const std::pair<std::string_view, uint64_t> nums[] = {
          {"hen_oya", h.hen_oya}, {"hen_eda1", h.hen_eda1}, {"hen_eda2", h.hen_eda2},
          {"syou_oya", h.syou_oya}, {"syou_eda1", h.syou_eda1}, {"syou_eda2", h.syou_eda2},
          {"setsu_oya", h.setsu_oya}, {"setsu_eda1", h.setsu_eda1}, {"setsu_eda2", h.setsu_eda2},
          {"kan_oya", h.kan_oya}, {"kan_eda", h.kan_eda}, {"moku_oya", h.moku_oya}, {"moku_eda", h.moku_eda}};
      for (const auto& [k, v] : nums) {
        w.key(k);
        w.unsigned_integer(v);
      }
      w.end_object();
      w.end_object();
      return;
    }
    case PosKeyDetailKind::Jkg: {
      // The output is the base Jkg object plus four gou_saibun numbers and the separator_dot flag,
      // all wrapped as {"Jkg":{...}}.
      const auto& j = std::get<halvren::TibboPosKeyDetailJkgEx>(d);
      w.begin_object();
      w.key("Jkg");
      w.begin_object();
      w.key("jkg");
      write_jkg(w, j.jkg);
      w.key("gou_saibun1"); w.unsigned_integer(j.gou_saibun1);
      w.key("gou_saibun2"); w.unsigned_integer(j.gou_saibun2);
      w.key("gou_saibun3"); w.unsigned_integer(j.gou_saibun3);
      w.key("gou_saibun4"); w.unsigned_integer(j.gou_saibun4);
      w.key("separator_dot"); w.boolean(j.separator_dot);
      w.end_object();
      w.end_object();
      return;
    }
    case PosKeyDetailKind::Sento:
      w.begin_object();
      w.key("Sento");
      w.begin_object();
      w.key("text");
      w.string(std::get<halvren::TibboPosKeyDetailSento>(d).text);
      w.end_object();
      w.end_object();
      return;
  }
}

// v only needs to test as bool and dereference, so std::optional and Box both fit. The caller has
// already written the key, so `write` must emit exactly one JSON value; an empty v writes null in
// that slot.
template <class T, class F>
void write_optional(Writer& w, const T& v, F write) {
  if (v) {
    write(*v);
  } else {
    w.null();
  }
}

// Every key is always present and missing parts are written as null, so every token object has the
// same shape.
void write_token(Writer& w, const JbnTextToken& t) {
  w.begin_object();
  w.key("offset"); w.unsigned_integer(t.offset);
  w.key("length"); w.unsigned_integer(t.length);
  w.key("linked_length"); w.unsigned_integer(t.linked_length);
  w.key("token_type"); w.string(token_type_json(t.token_type));
  w.key("process_type"); w.string(process_type_json(t.process_type));
  w.key("relative_pos_count"); w.unsigned_integer(t.relative_pos_count);
  w.key("hou_link");
  // Recurses into write_link_json, so a token's link brings its own comp_token_list with it.
  write_optional(w, t.hou_link, [&](const Link& l) { write_link_json(l, w); });
  w.key("douhou");
  write_optional(w, t.douhou, [&](const Douhou& d) {
    w.begin_object();
    w.key("linked_text"); w.string(d.linked_text);
    w.key("format"); write_text_list(w, d.format);
    w.key("title"); write_text_list(w, d.title);
    w.end_object();
  });
  w.key("poskey_detail");
  write_optional(w, t.poskey_detail, [&](const halvren::TibboPosKeyDetail& d) { write_detail(w, d); });
  w.key("poskey_use_kbn");
  write_optional(w, t.poskey_use_kbn, [&](PosKeyUseKbn v) { w.string(pos_key_use_kbn_name(v)); });
  w.key("poskey_soz_bunrui");
  write_optional(w, t.poskey_soz_bunrui, [&](halvren::DanrakuInfo v) { w.string(halvren::danraku_info_name(v)); });
  w.key("jkg_level");
  write_optional(w, t.jkg_level, [&](JkgLevel v) { write_jkg_level(v, w); });
  w.key("hss_level");
  write_optional(w, t.hss_level, [&](HssLevel v) { write_hss_level(v, w); });
  w.key("index"); w.unsigned_integer(t.index);
  // Unlike the other counts here, this index is written as a signed integer.
  w.key("keisyou_token_index"); w.signed_integer(t.keisyou_token_index);
  w.key("setsuzokugo_conf");
  write_optional(w, t.setsuzokugo_conf, [&](const Setsuzokugo& s) {
    w.begin_object();
    w.key("setsuzokugo"); w.string(s.setsuzokugo);
    w.key("group"); write_optional_text(w, s.group);
    w.key("attribute"); write_optional_text(w, s.attribute);
    w.end_object();
  });
  w.end_object();
}

// The six text fields are written first, then the level pairs, then the nested exclude_list.
void write_scope(Writer& w, const Scope& s) {
  w.begin_object();
  w.key("scope_text"); w.string(s.scope_text);
  w.key("scope_text_from"); w.string(s.scope_text_from);
  w.key("scope_text_to"); w.string(s.scope_text_to);
  w.key("pos"); w.string(s.pos);
  w.key("pos_from"); w.string(s.pos_from);
  w.key("pos_to"); w.string(s.pos_to);
  w.key("jkg_level"); write_jkg_level(s.jkg_level, w);
  w.key("hss_level"); write_hss_level(s.hss_level, w);
  w.key("jkg_level_from"); write_jkg_level(s.jkg_level_from, w);
  w.key("jkg_level_to"); write_jkg_level(s.jkg_level_to, w);
  w.key("hss_level_from"); write_hss_level(s.hss_level_from, w);
  w.key("hss_level_to"); write_hss_level(s.hss_level_to, w);
  // No key is written before this call because write_scope_list_json writes its own key.
  write_scope_list_json(w, "exclude_list", s.exclude_list);
  w.end_object();
}

}  // namespace

// Levels are written by name as JSON strings, not as numbers.
void write_jkg_level(JkgLevel v, Writer& w) { w.string(jkg_level_name(v)); }
void write_hss_level(HssLevel v, Writer& w) { w.string(hss_level_name(v)); }

// Writes the link's scalar fields, then its tokens, then an error_info object or null;
// keisyo_link_index is null when it is absent.
void write_link_json(const Link& l, Writer& w) {
  w.begin_object();
  w.key("link_type"); w.string(link_type_name(l.link_type));
  w.key("offset"); w.unsigned_integer(l.offset);
  w.key("length"); w.unsigned_integer(l.length);
  w.key("jtt_cd"); w.string(l.jtt_cd);
  w.key("hou_cd"); w.string(l.hou_cd);
  w.key("hou_sbt_name"); w.string(l.hou_sbt_name);
  w.key("hou_name"); w.string(l.hou_name);
  w.key("poskey_from"); w.string(l.poskey_from);
  w.key("poskey_to"); w.string(l.poskey_to);
  w.key("delete_flg"); w.boolean(l.delete_flg);
  w.key("futekikaku"); w.string(futekikaku_kind_name(l.futekikaku));
  w.key("hyo_keisyo"); w.boolean(l.hyo_keisyo);
  w.key("index"); w.unsigned_integer(l.index);
  w.key("keisyo_link_index");
  write_optional(w, l.keisyo_link_index, [&](uint64_t v) { w.unsigned_integer(v); });
  w.key("comp_token_list");
  w.begin_array();
  // Each token may hold a link of its own, so this step can recurse.
  for (const JbnTextToken& t : l.comp_token_list) write_token(w, t);
  w.end_array();
  w.key("inyou_sys_kbn"); w.string(l.inyou_sys_kbn);
  w.key("error_info");
  write_optional(w, l.error_info, [&](const ErrorInfo& e) {
    w.begin_object();
    w.key("error_cd"); w.string(e.error_cd);
    w.key("error_message"); w.string(e.error_message);
    w.end_object();
  });
  w.end_object();
}

// Wraps `out` in a Writer and writes one link object through it.
void write_link_json(const Link& link, std::string& out) {
  Writer w(out);
  write_link_json(link, w);
}

// Writes the key followed by an array, so the caller must already be inside an open object.
void write_scope_list_json(Writer& w, std::string_view key, const std::vector<Scope>& scopes) {
  w.key(key);
  w.begin_array();
  for (const Scope& s : scopes) write_scope(w, s);
  w.end_array();
}

// Writes scope_type by name, then the scope list under "scope_list", then the error message, which
// is always a string and never null.
void write_scope_info_json(const ScopeInfo& info, Writer& w) {
  w.begin_object();
  w.key("scope_type"); w.string(scope_type_name(info.scope_type));
  write_scope_list_json(w, "scope_list", info.scope_list);
  w.key("error_message"); w.string(info.error_message);
  w.end_object();
}

}  // namespace tovil_core
