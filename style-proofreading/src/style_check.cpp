/*
 * Finds runs whose font name, font size or direct formatting differs from the expected settings of
 * their area, and reports each finding as a StyleIssue located in document coordinates.
 * check_document_paragraph and check_consumed_paragraph choose the text and coordinates to check
 * against, trying a virtual paragraph first and a runtime paragraph second. They then call
 * check_paragraph_style, which finds each run in the working text, splits it into script segments
 * and emits findings. Every lookup advances both index arguments, so paragraphs must be passed in
 * document order. finalize_issues merges touching equal findings and sets the output order.
 */
#include "style_proofreading/style_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "kovo_unicode/utf.h"
#include "ooxml_parser/run_properties.h"
#include "style_proofreading/script.h"
#include "utf16_text.h"

namespace style_proofreading {

using ooxml_parser::ConsumedParagraph;
using ooxml_parser::Paragraph;
using ooxml_parser::Run;
using ooxml_parser::RunProperties;

namespace {

// Limit, in UTF-16 units, for issue text; merged texts are cut to it again.
constexpr size_t kSnippetUnits = 40;

// Any target other than table, footnote or endnote uses the body settings.
const TargetSettings& settings_for(const StyleProofreadingSettings& settings, std::string_view target) {
  if (target == "table") return settings.table;
  if (target == "footnote") return settings.footnote;
  if (target == "endnote") return settings.endnote;
  return settings.body;
}

std::string_view label_for(std::string_view target) {
  if (target == "table") return "表";
  if (target == "footnote") return "脚注";
  if (target == "endnote") return "文末脚注";
  return "本文";
}

// Built from target, kind, script and bounds only, so findings that differ just in actual or
// expected values share an id.
std::string make_id(const StyleIssue& issue) {
  return issue.target + ":" + issue.kind + ":" + issue.font_script + ":" + std::to_string(issue.start) + ":" +
         std::to_string(issue.end);
}

// The fields every finding has; kind-specific ones are set by the caller.
StyleIssue located_issue(std::string_view kind, const IssueRange& range, uint32_t paragraph_start,
                         uint32_t paragraph_end, std::string_view target, std::string text) {
  StyleIssue issue;
  issue.kind = kind;
  issue.target = target;
  issue.target_label = label_for(target);
  issue.text = std::move(text);
  issue.start = range.start;
  issue.end = range.end;
  issue.paragraph_start = paragraph_start;
  issue.paragraph_end = paragraph_end;
  issue.coordinate_mode = range.mode;
  issue.virtual_paragraph_index = range.virtual_paragraph_index;
  return issue;
}

std::string join_run_texts(std::span<const Run> runs) {
  std::string text;
  for (const Run& r : runs) text += r.text;
  return text;
}

// An absent flag counts as off.
bool is_set(const std::optional<bool>& flag) { return flag.value_or(false); }

bool usable_font(const std::optional<std::string>& font) { return font && !kovo::unicode::is_blank(*font); }

// NFKC, trimmed, one leading '@' removed, then lower-cased, so a full-width or '@' spelling
// matches the plain name.
std::string font_key(std::string_view font) { return unicode_lower(normalize_font_name(font)); }

// "auto", "000" and "000000" are Word's ways of saying "no colour".
bool is_plain_color(std::string_view color) {
  // White space is trimmed first, and ASCII case is ignored only for auto.
  const std::string_view trimmed = kovo::unicode::trim_white_space(color);
  return kovo::unicode::equals_ignore_ascii_case(trimmed, "auto") || trimmed == "000" || trimmed == "000000";
}

// Both text fields take the runtime text and the offsets are the runtime ones, so range mapping
// works in runtime coordinates.
Paragraph runtime_substitute(const RuntimeParagraph& runtime, std::optional<int32_t> para_id, bool with_in_table,
                             const ooxml_parser::NumberingScope& scope) {
  Paragraph p;
  p.text = runtime.text;
  p.revision_applied_text = runtime.text;
  p.start = runtime.start;
  p.end = runtime.end;
  p.para_id = para_id;
  p.with_in_table = with_in_table;
  p.numbering_scope = scope;
  return p;
}

// No target or virtual paragraph is set, so the area follows the substitute's with_in_table.
void check_with_runtime(const RuntimeParagraph& runtime, const Paragraph& substitute, std::span<const Run> runs,
                        std::string_view run_text, const StyleProofreadingSettings& settings, bool shading,
                        std::vector<StyleIssue>& issues) {
  ParagraphCheckInput input;
  input.runs = runs;
  input.runtime_text_ranges = runtime.text_ranges;
  input.run_text = run_text;
  input.paragraph = &substitute;
  input.settings = &settings;
  input.paragraph_shading = shading;
  input.use_runtime_text_ranges = runtime.use_runtime_text_ranges;
  check_paragraph_style(input, issues);
}

}  // namespace

// Removes carriage returns and turns tabs and newlines into spaces. Text within kSnippetUnits is
// returned without conversion.
std::string snippet_text(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  for (char c : text) {
    if (c == '\r') continue;
    cleaned.push_back(c == '\t' || c == '\n' ? ' ' : c);
  }
  const std::u16string units = to_utf16(cleaned);
  if (units.size() <= kSnippetUnits) return cleaned;
  return from_utf16(std::u16string_view(units).substr(0, kSnippetUnits));
}

// Blank input gives an empty string; otherwise the name is NFKC-normalized, trimmed and loses one
// leading '@'.
std::string normalize_font_name(std::string_view name) {
  if (kovo::unicode::is_blank(name)) return {};
  const std::string normalized = unicode_nfkc(name);
  std::string_view trimmed = kovo::unicode::trim_white_space(normalized);
  if (!trimmed.empty() && trimmed.front() == '@') trimmed.remove_prefix(1);
  return std::string(trimmed);
}

// Rounds to two decimals and then strips trailing zeros: 10.5 prints as 10.50 and becomes 10.5,
// and 12 prints as 12.00 and becomes 12. Infinity and NaN print without a dot and are returned as
// printed.
std::string format_font_size(float size) {
  const double rounded = std::round(static_cast<double>(size) * 100.0) / 100.0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", rounded);
  std::string text(buffer);
  if (text.find('.') == std::string::npos) return text;  // inf, nan
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// For findings on a whole run, the fix range is the issue range itself.
void push_format_issue(std::string_view kind, const IssueRange& range, uint32_t paragraph_start,
                       uint32_t paragraph_end, std::string_view target, std::string_view text, std::string_view actual,
                       std::string_view expected, std::vector<StyleIssue>& issues) {
  StyleIssue issue = located_issue(kind, range, paragraph_start, paragraph_end, target, std::string(text));
  issue.actual = actual;
  issue.expected = expected;
  issue.fix_start = range.start;
  issue.fix_end = range.end;
  issue.id = make_id(issue);
  issues.push_back(std::move(issue));
}

void check_paragraph_style(const ParagraphCheckInput& input, std::vector<StyleIssue>& issues) {
  const Paragraph& paragraph = *input.paragraph;
  const std::string_view target = input.target ? *input.target : (paragraph.with_in_table ? "table" : "body");
  const TargetSettings& area = settings_for(*input.settings, target);

  const VirtualParagraph* virtual_paragraph = input.virtual_paragraph ? input.virtual_paragraph->paragraph : nullptr;
  const std::string_view reference =
      virtual_paragraph != nullptr ? virtual_paragraph->revision_applied_text : paragraph.revision_applied_text;
  // The working text is the joined run text when it differs from the reference after
  // normalization, otherwise the reference. The reference is the matched virtual paragraph's
  // revision-applied text when there is one. All run and segment offsets below are UTF-16 units in
  // the working text.
  const std::string_view working =
      !input.run_text.empty() && !texts_match(input.run_text, reference) ? input.run_text : reference;
  const std::u16string working16 = to_utf16(working);
  const uint32_t length = capped_u32(working16.size());

  RangeMapping mapping;
  mapping.use_runtime_text_ranges = input.use_runtime_text_ranges;
  if (input.use_runtime_text_ranges) {
    mapping.runtime_ranges = slice_runtime_ranges(reference, working, input.runtime_text_ranges);
  }
  // Virtual coordinates are used only when the working text is the virtual paragraph's text;
  // otherwise runtime ranges or the paragraph's absolute start apply.
  mapping.virtual_mode = virtual_paragraph != nullptr && texts_match(working, virtual_paragraph->revision_applied_text);
  if (mapping.virtual_mode) mapping.virtual_paragraph_index = input.virtual_paragraph->index;
  mapping.paragraph = &paragraph;
  mapping.working_length = length;

  // Reported paragraph bounds come from the virtual paragraph whenever one exists, even in
  // absolute mode.
  const uint32_t paragraph_start = virtual_paragraph != nullptr ? virtual_paragraph->start : paragraph.start;
  const uint32_t paragraph_end = virtual_paragraph != nullptr ? virtual_paragraph->end : paragraph.end;

  auto make_issue = [&](std::string_view kind, const IssueRange& range, std::string text) {
    return located_issue(kind, range, paragraph_start, paragraph_end, target, std::move(text));
  };

  // Each run is found by searching from the end of the previous hit, so a repeated word maps to
  // its next occurrence. A run that is not found is skipped and leaves cursor unchanged.
  uint32_t cursor = 0;
  for (const Run& run : input.runs) {
    if (run.text.empty()) continue;
    const std::u16string run16 = to_utf16(run.text);
    const size_t found = std::u16string_view(working16).find(run16, std::min<size_t>(cursor, working16.size()));
    if (found == std::u16string_view::npos) continue;
    const uint32_t run_start = capped_u32(found);
    const uint32_t run_end = run_start + static_cast<uint32_t>(run16.size());
    cursor = run_end;
    if (run_end <= run_start || run_end > length) continue;
    // Mapping to the text end lets the last run's range reach the paragraph end.
    const std::optional<IssueRange> run_range = map_issue_range(run_start, run_end, mapping, true);
    if (!run_range) continue;
    // Blank runs are skipped only after cursor has moved past them, so they still take up their
    // place.
    if (kovo::unicode::is_blank(run.text)) continue;

    RunProperties props;
    // Paragraph shading is merged in as a set whose only field is has_shading = true.
    if (input.paragraph_shading) {
      RunProperties shaded;
      shaded.has_shading = true;
      props = ooxml_parser::merge_run_properties(run.style, shaded);
    } else {
      props = ooxml_parser::clone_run_properties(run.style);
    }

    struct MappedSegment {
      const ScriptSegment* segment;
      IssueRange range;
    };
    // Segment offsets are relative to the run and are shifted by run_start. Segments that fail to
    // map are dropped.
    const std::vector<ScriptSegment> segments = split_script_segments(run.text);
    std::vector<MappedSegment> mapped;
    for (const ScriptSegment& segment : segments) {
      const uint32_t s = run_start + segment.start;
      const uint32_t e = run_start + segment.end;
      if (e <= s || e > length) continue;
      if (auto range = map_issue_range(s, e, mapping, false)) mapped.push_back({&segment, *range});
    }

    // Each segment is compared with the area font for its own script. A missing or blank font on
    // either side means no check.
    for (const MappedSegment& m : mapped) {
      const bool japanese = m.segment->script == FontScript::Japanese;
      const auto& run_font = japanese ? props.japanese_font_name : props.alpha_numeric_font_name;
      const auto& area_font = japanese ? area.japanese_font_name : area.alpha_numeric_font_name;
      if (!usable_font(run_font) || !usable_font(area_font)) continue;
      if (font_key(*run_font) == font_key(*area_font)) continue;
      StyleIssue issue = make_issue("fontName", m.range, snippet_text(m.segment->text));
      issue.font_script = font_script_name(m.segment->script);
      issue.actual = *run_font;
      issue.expected = *area_font;
      issue.expected_font_name = *area_font;
      issue.fix_start = m.range.start;
      issue.fix_end = m.range.end;
      issue.id = make_id(issue);
      issues.push_back(std::move(issue));
    }

    // Sizes within 0.01 pt count as equal. A wrong size yields one finding per segment, and each
    // uses the whole run's range as its fix range.
    if (area.font_size && props.font_size && std::fabs(*props.font_size - *area.font_size) > 0.01f) {
      for (const MappedSegment& m : mapped) {
        StyleIssue issue = make_issue("fontSize", m.range, snippet_text(m.segment->text));
        issue.actual = format_font_size(*props.font_size);
        issue.expected = format_font_size(*area.font_size);
        issue.expected_font_size = *area.font_size;
        issue.fix_start = run_range->start;
        issue.fix_end = run_range->end;
        issue.id = make_id(issue);
        issues.push_back(std::move(issue));
      }
    }

    // The remaining checks report once per run, over the run range. Shading takes precedence over
    // highlight for the actual label.
    const std::string run_snippet = snippet_text(run.text);
    auto push = [&](std::string_view kind, std::string_view actual, std::string_view expected) {
      push_format_issue(kind, *run_range, paragraph_start, paragraph_end, target, run_snippet, actual, expected,
                        issues);
    };
    if (is_set(props.has_highlight) || is_set(props.has_shading)) {
      push("highlight", is_set(props.has_shading) ? "網掛け/塗りつぶし" : "ハイライト", "なし");
    }
    if (props.color && !kovo::unicode::is_blank(*props.color) && !is_plain_color(*props.color)) {
      push("coloredText", *props.color, "自動");
    }
    if (is_set(props.has_strike)) push("strike", "あり", "なし");
    if (is_set(props.has_underline)) push("underline", "あり", "なし");
    if (is_set(props.has_italic)) push("italic", "あり", "なし");
  }
}

// Tries a virtual paragraph matched by id or text first. Paragraphs with hidden ranges then try a
// body-group runtime paragraph that contains the run text. Anything else uses the paragraph's own
// coordinates. Null runs give empty run text.
void check_document_paragraph(const Paragraph& paragraph, const StyleProofreadingSettings& settings,
                              VirtualParagraphIndex& virtual_index, RuntimeParagraphIndex& runtime_index,
                              std::vector<StyleIssue>& issues) {
  const std::span<const Run> runs = paragraph.runs ? std::span<const Run>(*paragraph.runs) : std::span<const Run>();
  const std::string run_text = join_run_texts(runs);
  const bool shading = is_set(paragraph.has_paragraph_shading);
  std::optional<uint32_t> para_id;
  if (paragraph.para_id) para_id = static_cast<uint32_t>(*paragraph.para_id);

  ParagraphCheckInput input;
  input.runs = runs;
  input.run_text = run_text;
  input.paragraph = &paragraph;
  input.settings = &settings;
  input.paragraph_shading = shading;
  if (auto match = find_virtual_paragraph(virtual_index, para_id, run_text)) {
    input.virtual_paragraph = match;
    check_paragraph_style(input, issues);
    return;
  }
  if (!paragraph.hidden_ranges.empty()) {
    if (const RuntimeParagraph* runtime = find_runtime_paragraph(runtime_index, "body", run_text)) {
      const Paragraph substitute =
          runtime_substitute(*runtime, paragraph.para_id, paragraph.with_in_table, paragraph.numbering_scope);
      check_with_runtime(*runtime, substitute, runs, run_text, settings, shading, issues);
      return;
    }
  }
  check_paragraph_style(input, issues);
}

// The substitute comes from the virtual match, with an empty numbering scope and the virtual
// para_id when nonzero. Without a virtual match, only paragraphs with a field instruction are
// checked, through a runtime match; all others yield nothing.
void check_consumed_paragraph(const ConsumedParagraph& paragraph, const StyleProofreadingSettings& settings,
                              VirtualParagraphIndex& virtual_index, RuntimeParagraphIndex& runtime_index,
                              std::vector<StyleIssue>& issues) {
  const std::string run_text = join_run_texts(paragraph.runs);
  std::optional<uint32_t> para_id;
  if (paragraph.para_id) para_id = static_cast<uint32_t>(*paragraph.para_id);

  if (auto match = find_virtual_paragraph(virtual_index, para_id, run_text)) {
    const VirtualParagraph& v = *match->paragraph;
    Paragraph substitute;
    substitute.text = v.revision_applied_text;
    substitute.revision_applied_text = v.revision_applied_text;
    substitute.start = v.start;
    substitute.end = v.end;
    if (v.para_id && *v.para_id != 0) substitute.para_id = static_cast<int32_t>(*v.para_id);
    substitute.with_in_table = paragraph.with_in_table;
    substitute.numbering_scope = ooxml_parser::NumberingScope{"", "", "", std::nullopt};
    ParagraphCheckInput input;
    input.virtual_paragraph = match;
    input.runs = paragraph.runs;
    input.run_text = run_text;
    input.paragraph = &substitute;
    input.settings = &settings;
    input.paragraph_shading = paragraph.has_paragraph_shading;
    check_paragraph_style(input, issues);
    return;
  }
  if (!paragraph.has_field_instruction) return;
  if (const RuntimeParagraph* runtime = find_runtime_paragraph(runtime_index, "body", run_text)) {
    const Paragraph substitute = runtime_substitute(*runtime, paragraph.para_id, paragraph.with_in_table, {});
    check_with_runtime(*runtime, substitute, paragraph.runs, run_text, settings, paragraph.has_paragraph_shading,
                       issues);
  }
}

// No id and not in a table, so the area is body unless the caller sets a target.
Paragraph paragraph_from_runtime(const RuntimeParagraph& runtime) {
  return runtime_substitute(runtime, std::nullopt, false, ooxml_parser::NumberingScope{"", "", "", std::nullopt});
}

namespace {

// Body and table share rank 0, so they sort together by position.
int area_rank(const std::string& target) {
  if (target == "endnote") return 2;
  if (target == "footnote") return 1;
  return 0;
}

// Needs the next finding to start exactly where the last one ends, with every other identifying
// field equal. Text and fix ranges are not compared.
bool merges_into(const StyleIssue& last, const StyleIssue& next) {
  return last.kind == next.kind && last.target == next.target && last.paragraph_start == next.paragraph_start &&
         last.paragraph_end == next.paragraph_end && last.font_script == next.font_script &&
         last.actual == next.actual && last.expected == next.expected &&
         last.coordinate_mode == next.coordinate_mode &&
         last.virtual_paragraph_index == next.virtual_paragraph_index && last.end == next.start;
}

std::optional<uint32_t> present_min(std::optional<uint32_t> a, std::optional<uint32_t> b) {
  if (a && b) return std::min(*a, *b);
  return a ? a : b;
}

std::optional<uint32_t> present_max(std::optional<uint32_t> a, std::optional<uint32_t> b) {
  if (a && b) return std::max(*a, *b);
  return a ? a : b;
}

}  // namespace

// The first sort makes touching findings neighbours: fontName [3,5) and [5,8) with equal actual
// and expected values fold into [3,8). The texts are joined and cut again, the fix range is
// widened and the id is rebuilt. The second sort gives the output order: area, position, then
// kind.
std::vector<StyleIssue> finalize_issues(std::vector<StyleIssue> issues) {
  std::stable_sort(issues.begin(), issues.end(), [](const StyleIssue& a, const StyleIssue& b) {
    return std::forward_as_tuple(area_rank(a.target), a.paragraph_start, a.paragraph_end, a.kind, a.start, a.end) <
           std::forward_as_tuple(area_rank(b.target), b.paragraph_start, b.paragraph_end, b.kind, b.start, b.end);
  });
  std::vector<StyleIssue> merged;
  merged.reserve(issues.size());
  for (StyleIssue& issue : issues) {
    if (!merged.empty() && merges_into(merged.back(), issue)) {
      StyleIssue& last = merged.back();
      last.end = issue.end;
      last.fix_start = present_min(last.fix_start, issue.fix_start);
      last.fix_end = present_max(last.fix_end, issue.fix_end);
      last.text = snippet_text(last.text + issue.text);
      last.id = make_id(last);
    } else {
      merged.push_back(std::move(issue));
    }
  }
  std::stable_sort(merged.begin(), merged.end(), [](const StyleIssue& a, const StyleIssue& b) {
    return std::forward_as_tuple(area_rank(a.target), a.start, a.end, a.kind) <
           std::forward_as_tuple(area_rank(b.target), b.start, b.end, b.kind);
  });
  return merged;
}

}  // namespace style_proofreading
