// Character formatting of runs: reading w:rPr, the style context, and the
// run lists of a paragraph.
#include <cstdlib>

#include "build_state.h"
#include "kovo_unicode/utf.h"
#include "ooxml_parser/run_properties.h"

namespace ooxml_parser {

namespace {

using kovo::unicode::equals_ignore_ascii_case;
using kovo::unicode::is_blank;

// There are three outcomes. The element is absent: no value. It has no val or a blank val: true.
// It has a val: true only for "1", "on" or "true" (case-insensitive), so "0", "off" and anything
// else give false.
std::optional<bool> read_on_off(const Tree& t, NodeId element) {
  if (element == kNoNode) return std::nullopt;
  auto val = t.w_attr(element, "val");
  if (!val || is_blank(*val)) return true;
  return *val == "1" || equals_ignore_ascii_case(*val, "on") || equals_ignore_ascii_case(*val, "true");
}

// An absent or blank value is not visible, and neither are "nil", "none", "auto" and "ffffff", in
// any case.
bool is_visible_color(std::optional<std::string_view> v) {
  if (!v || is_blank(*v)) return false;
  return !(equals_ignore_ascii_case(*v, "nil") || equals_ignore_ascii_case(*v, "none") ||
           equals_ignore_ascii_case(*v, "auto") || equals_ignore_ascii_case(*v, "ffffff"));
}

// Any pattern other than "nil" or "clear", such as "solid" or "pct10", counts as shading.
bool is_shading_pattern(std::optional<std::string_view> v) {
  if (!v || is_blank(*v)) return false;
  return !(equals_ignore_ascii_case(*v, "nil") || equals_ignore_ascii_case(*v, "clear"));
}

// Matches by substring, testing "major" before "minor". So "majorEastAsia" and "majorHAnsi" both
// pick major, and a value with neither gives no font.
std::optional<std::string> resolve_theme_font(std::optional<std::string_view> value,
                                              const std::optional<std::string>& major,
                                              const std::optional<std::string>& minor) {
  if (!value || is_blank(*value)) return std::nullopt;
  const std::string lower = kovo::unicode::to_ascii_lower(*value);
  if (lower.find("major") != std::string::npos) return major;
  if (lower.find("minor") != std::string::npos) return minor;
  return std::nullopt;
}

// Decimal number with an optional fraction (and exponent), after trimming.
std::optional<float> parse_size(std::optional<std::string_view> raw) {
  if (!raw) return std::nullopt;
  const std::string text(kovo::unicode::trim_white_space(*raw));
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    // Any character other than digits, '.', signs and 'e'/'E' rejects the value before strtod
    // runs. strtod must then consume the whole trimmed text, so "12pt" and "1.2.3" both give no
    // size.
    if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E')) return std::nullopt;
  }
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  // w:sz counts half-points, so the value is halved: "21" gives 10.5 and "24" gives 12.
  return static_cast<float>(v * 0.5);
}

// Shading counts when any of three is visible: a non-clear pattern, a visible fill or a visible
// color.
bool shading_visible(const Tree& t, NodeId shd) {
  return is_shading_pattern(t.w_attr(shd, "val")) || is_visible_color(t.w_attr(shd, "fill")) ||
         is_visible_color(t.w_attr(shd, "color"));
}

// The w:val of w:pPr/w:pStyle, or no value when the paragraph has no w:pStyle.
std::optional<std::string_view> paragraph_style_id(const Tree& t, NodeId p) {
  const NodeId style = t.first_w_child(t.first_w_child(p, "pPr"), "pStyle");
  if (style == kNoNode) return std::nullopt;
  return t.w_attr(style, "val");
}

// Layers the properties from weakest to strongest: document defaults, then the paragraph style,
// then the run's w:rStyle, then the run's direct w:rPr. Each layer is applied through
// merge_run_properties, so a later layer replaces only the fields it sets. A style id that is
// blank or not in the context adds nothing.
RunProperties resolve_run_properties(const RunStyleContext& ctx, std::optional<std::string_view> paragraph_style,
                                     const Tree& t, NodeId run) {
  RunProperties result = ctx.defaults;
  auto apply_style = [&](std::optional<std::string_view> id) {
    if (!id || is_blank(*id)) return;
    auto it = ctx.style_run_properties.find(std::string(*id));
    if (it != ctx.style_run_properties.end()) result = merge_run_properties(result, it->second);
  };
  apply_style(paragraph_style);
  const NodeId rpr = t.first_w_child(run, "rPr");
  const NodeId rstyle = t.first_w_child(rpr, "rStyle");
  if (rstyle != kNoNode) apply_style(t.w_attr(rstyle, "val"));
  return merge_run_properties(result, read_run_properties(t, rpr, ctx.theme_fonts));
}

}  // namespace

// Each field of o that tests true (a present optional or a true flag) replaces the one in base;
// all other fields keep base's value.
RunProperties merge_run_properties(const RunProperties& base, const RunProperties& o) {
  RunProperties r = base;
  if (o.japanese_font_name) r.japanese_font_name = o.japanese_font_name;
  if (o.alpha_numeric_font_name) r.alpha_numeric_font_name = o.alpha_numeric_font_name;
  if (o.font_size) r.font_size = o.font_size;
  if (o.has_highlight) r.has_highlight = o.has_highlight;
  if (o.has_shading) r.has_shading = o.has_shading;
  if (o.color) r.color = o.color;
  if (o.has_strike) r.has_strike = o.has_strike;
  if (o.has_underline) r.has_underline = o.has_underline;
  if (o.has_italic) r.has_italic = o.has_italic;
  if (o.has_revision_property_change) r.has_revision_property_change = o.has_revision_property_change;
  return r;
}

RunProperties clone_run_properties(const RunProperties& props) { return props; }

// With no w:rPr, every field is left at its default. Each property is read from the first matching
// child only.
RunProperties read_run_properties(const Tree& t, NodeId rpr, const ThemeFonts& theme) {
  RunProperties p;
  if (rpr == kNoNode) return p;
  if (NodeId fonts = t.first_w_child(rpr, "rFonts"); fonts != kNoNode) {
    // A present eastAsia attribute wins, even when empty. Only when it is absent does
    // eastAsiaTheme choose between the theme's major and minor East Asian fonts.
    if (auto ea = t.w_attr(fonts, "eastAsia")) {
      p.japanese_font_name = std::string(*ea);
    } else {
      p.japanese_font_name =
          resolve_theme_font(t.w_attr(fonts, "eastAsiaTheme"), theme.major_east_asian, theme.minor_east_asian);
    }
    // The order of preference is ascii, then hAnsi, then the asciiTheme font, then the hAnsiTheme
    // font.
    if (auto ascii = t.w_attr(fonts, "ascii")) {
      p.alpha_numeric_font_name = std::string(*ascii);
    } else if (auto hansi = t.w_attr(fonts, "hAnsi")) {
      p.alpha_numeric_font_name = std::string(*hansi);
    } else {
      p.alpha_numeric_font_name = resolve_theme_font(t.w_attr(fonts, "asciiTheme"), theme.major_latin, theme.minor_latin);
      if (!p.alpha_numeric_font_name) {
        p.alpha_numeric_font_name =
            resolve_theme_font(t.w_attr(fonts, "hAnsiTheme"), theme.major_latin, theme.minor_latin);
      }
    }
  }
  if (NodeId sz = t.first_w_child(rpr, "sz"); sz != kNoNode) p.font_size = parse_size(t.w_attr(sz, "val"));
  // w:szCs is read only when w:sz is absent or does not parse as a size.
  if (!p.font_size) {
    if (NodeId sz = t.first_w_child(rpr, "szCs"); sz != kNoNode) p.font_size = parse_size(t.w_attr(sz, "val"));
  }
  if (NodeId hl = t.first_w_child(rpr, "highlight"); hl != kNoNode) {
    auto val = t.w_attr(hl, "val");
    // A blank or missing val leaves has_highlight unset. Any other value except "none" sets it.
    if (val && !is_blank(*val)) p.has_highlight = !equals_ignore_ascii_case(*val, "none");
  }
  if (NodeId shd = t.first_w_child(rpr, "shd"); shd != kNoNode) p.has_shading = shading_visible(t, shd);
  if (NodeId color = t.first_w_child(rpr, "color"); color != kNoNode) {
    if (auto val = t.w_attr(color, "val")) p.color = std::string(*val);
  }
  // Either w:strike or w:dstrike turning on is enough. Absent elements count as off.
  p.has_strike = read_on_off(t, t.first_w_child(rpr, "strike")).value_or(false) ||
                 read_on_off(t, t.first_w_child(rpr, "dstrike")).value_or(false);
  if (NodeId u = t.first_w_child(rpr, "u"); u != kNoNode) {
    auto val = t.w_attr(u, "val");
    // A w:u with no val or a blank val counts as underlined. Only "nil" and "none" turn it off.
    p.has_underline = !val || is_blank(*val) ||
                      !(equals_ignore_ascii_case(*val, "nil") || equals_ignore_ascii_case(*val, "none"));
  }
  // The optional is kept, so an absent w:i stays unset and does not override a style's italic when
  // merged.
  p.has_italic = read_on_off(t, t.first_w_child(rpr, "i"));
  // Only the presence of w:rPrChange is recorded; its contents are not read.
  p.has_revision_property_change = t.first_w_child(rpr, "rPrChange") != kNoNode;
  return p;
}

// With no styles part, the context holds only the theme fonts: empty defaults and no styles.
RunStyleContext build_run_style_context(const XmlDoc* styles, const ThemeFonts& theme) {
  RunStyleContext ctx;
  ctx.theme_fonts = theme;
  if (styles == nullptr) return ctx;
  const Tree t(*styles);
  const NodeId root = t.doc.root();
  // Document defaults come from w:docDefaults/w:rPrDefault/w:rPr.
  const NodeId rpr = t.first_w_child(t.first_w_child(t.first_w_child(root, "docDefaults"), "rPrDefault"), "rPr");
  ctx.defaults = read_run_properties(t, rpr, theme);
  // Styles are read in document order from the root's direct children. A w:basedOn resolves only
  // against styles already read, so a base defined later in the part, or missing, leaves the style
  // built from its own w:rPr alone. A repeated styleId replaces the earlier entry.
  for (NodeId s = t.doc.first_child(root); s != kNoNode; s = t.doc.next_sibling(s)) {
    if (!t.is_w(s, "style")) continue;
    auto id = t.w_attr(s, "styleId");
    if (!id || is_blank(*id)) continue;
    RunProperties base;
    if (NodeId based = t.first_w_child(s, "basedOn"); based != kNoNode) {
      auto val = t.w_attr(based, "val");
      if (val && !is_blank(*val)) {
        auto it = ctx.style_run_properties.find(std::string(*val));
        if (it != ctx.style_run_properties.end()) base = it->second;
      }
    }
    // Each stored entry is the base's resolved properties with the style's own w:rPr merged over
    // them. Document defaults are not folded in; resolve_run_properties applies them.
    ctx.style_run_properties[std::string(*id)] =
        merge_run_properties(base, read_run_properties(t, t.first_w_child(s, "rPr"), theme));
  }
  return ctx;
}

// Offsets are cumulative counts from utf16_length32 over the runs in order. Runs with lengths 2
// and 3 span 0–2 and 2–5.
std::vector<Run> collect_styled_runs(const Tree& t, NodeId p, const RunStyleContext& ctx) {
  const auto style = paragraph_style_id(t, p);
  std::vector<KindedRun> runs;
  for (NodeId c = t.doc.first_child(p); c != kNoNode; c = t.doc.next_sibling(c)) {
    if (t.doc.is_element(c)) collect_revision_runs(t, c, runs, "", false);
  }
  std::vector<Run> out;
  out.reserve(runs.size());
  uint32_t offset = 0;
  for (const KindedRun& r : runs) {
    Run run;
    run.text = run_text(t, r.run);
    const uint32_t n = utf16_length32(run.text);
    run.revision_kind = std::string(r.kind);
    run.style = resolve_run_properties(ctx, style, t, r.run);
    run.start = offset;
    run.end = offset + n;
    offset += n;
    out.push_back(std::move(run));
  }
  return out;
}

DeletedRunsResult collect_deleted_runs(const Tree& t, NodeId p, const RunStyleContext& ctx) {
  DeletedRunsResult result;
  const auto style = paragraph_style_id(t, p);
  std::vector<KindedRun> runs;
  for (NodeId c = t.doc.first_child(p); c != kNoNode; c = t.doc.next_sibling(c)) {
    // This walk passes true where collect_styled_runs passes false, so the run list may differ
    // from that function's.
    if (t.doc.is_element(c)) collect_revision_runs(t, c, runs, "", true);
  }
  // The offset advances over every run, but only runs of kind 削除 or 移動元 are kept. Their start and
  // end therefore count the text of all runs before them.
  uint32_t offset = 0;
  for (const KindedRun& r : runs) {
    std::string text = run_text(t, r.run);
    const uint32_t n = utf16_length32(text);
    if (r.kind == "削除" || r.kind == "移動元") {
      Run run;
      run.text = std::move(text);
      run.revision_kind = std::string(r.kind);
      run.style = resolve_run_properties(ctx, style, t, r.run);
      run.start = offset;
      run.end = offset + n;
      result.deleted_runs.push_back(std::move(run));
    }
    offset += n;
  }
  const NodeId ppr = t.first_w_child(p, "pPr");
  // Paragraph shading uses the same test as run shading. A paragraph without w:pPr/w:shd leaves
  // has_paragraph_shading at its default.
  if (NodeId shd = t.first_w_child(ppr, "shd"); shd != kNoNode) result.has_paragraph_shading = shading_visible(t, shd);
  result.has_paragraph_property_change = t.first_w_child(ppr, "pPrChange") != kNoNode;
  return result;
}

// The paragraph's children are walked twice: once for the styled runs, once for the deleted runs
// and paragraph flags.
ConsumedParagraph build_consumed_paragraph(const Tree& t, NodeId p, uint32_t paragraph_index,
                                           const RunStyleContext& ctx) {
  ConsumedParagraph c;
  c.runs = collect_styled_runs(t, p, ctx);
  DeletedRunsResult d = collect_deleted_runs(t, p, ctx);
  c.deleted_runs = std::move(d.deleted_runs);
  c.has_paragraph_shading = d.has_paragraph_shading;
  c.has_paragraph_property_change = d.has_paragraph_property_change;
  c.para_id = read_para_id(t, p);
  c.paragraph_index = paragraph_index;
  // The paragraph counts as in a table when any ancestor is a w:tc.
  c.with_in_table = t.has_w_ancestor(p, "tc");
  // Any w:instrText anywhere below the paragraph sets the flag.
  c.has_field_instruction = t.doc.find_descendant(p, t.w, "instrText") != kNoNode;
  return c;
}

ThemeFonts read_theme_fonts(const XmlDoc* theme) {
  ThemeFonts fonts;
  if (theme == nullptr) return fonts;
  const Tree t(*theme);
  const NodeId root = t.doc.root();
  auto find = [&](std::string_view name) {
    // The root itself is checked first, then its descendants, in the theme's "a" namespace.
    return t.doc.is_element(root, t.a, name) ? root : t.doc.find_descendant(root, t.a, name);
  };
  auto typeface = [&](NodeId n) -> std::optional<std::string> {
    if (n == kNoNode) return std::nullopt;
    auto v = t.doc.attribute(n, kovo::xml::kNoNamespace, "typeface");
    // A missing or blank typeface gives no font.
    if (!v || is_blank(*v)) return std::nullopt;
    return std::string(*v);
  };
  auto latin = [&](NodeId collection) -> std::optional<std::string> {
    if (collection == kNoNode) return std::nullopt;
    return typeface(t.doc.first_child_element(collection, t.a, "latin"));
  };
  auto east_asian = [&](NodeId collection) -> std::optional<std::string> {
    if (collection == kNoNode) return std::nullopt;
    // A non-blank a:ea typeface wins. Otherwise the first a:font whose script is "Jpan"
    // (case-insensitive) supplies the typeface; if that typeface is blank, no further font is
    // tried.
    if (auto ea = typeface(t.doc.first_child_element(collection, t.a, "ea"))) return ea;
    for (NodeId f = t.doc.first_child(collection); f != kNoNode; f = t.doc.next_sibling(f)) {
      if (!t.doc.is_element(f, t.a, "font")) continue;
      auto script = t.doc.attribute(f, kovo::xml::kNoNamespace, "script");
      if (script && script->size() == 4 && equals_ignore_ascii_case(*script, "Jpan")) return typeface(f);
    }
    return std::nullopt;
  };
  // When majorFont or minorFont is absent, its two fonts stay unset.
  const NodeId major = find("majorFont");
  const NodeId minor = find("minorFont");
  fonts.major_latin = latin(major);
  fonts.major_east_asian = east_asian(major);
  fonts.minor_latin = latin(minor);
  fonts.minor_east_asian = east_asian(minor);
  return fonts;
}

}  // namespace ooxml_parser
