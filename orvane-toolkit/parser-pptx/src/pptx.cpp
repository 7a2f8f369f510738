/*
 * Turns a presentation package into text blocks. parse_pptx opens the file with the per-part cap
 * and hands the archive to parse_pptx_package. That function lists the slide parts, sorts them by
 * the number in their names, and reads each through walk_text, followed by the notes part with the
 * same number. One TextBudget is shared by every slide walk and notes walk in a package, so any
 * overrun ends the whole parse with the budget error.
 */
#include "orvane_parser_pptx/pptx.h"

#include <algorithm>
#include <charconv>

#include "kovo_unicode/utf.h"
#include "orvane_parsers/package.h"
#include "orvane_parser_docx/xml_pull.h"

namespace orvane {
namespace {

constexpr std::string_view kSlidePrefix = "ppt/slides/slide";
constexpr std::string_view kXmlSuffix = ".xml";

// A bare ppt/slides/slide.xml also passes; because it has no number, it sorts after every numbered
// slide.
bool is_slide_part(std::string_view name) {
  return name.size() > 15 && name.starts_with(kSlidePrefix) && name.ends_with(kXmlSuffix);
}

// Shared walk of slide and notes parts; `notes` leaves the date, footer and
// slide-number placeholders out.
std::string walk_text(std::string_view xml, bool notes, TextBudget* budget) {
  std::string out;
  bool in_text = false, excluded_shape = false;
  // In notes, one flag per open txBody, set when its shape was marked as a date, footer or
  // slide-number placeholder; only the innermost body decides whether text is kept.
  std::vector<bool> bodies;
  auto collecting = [&] { return in_text && (!notes || bodies.empty() || !bodies.back()); };
  // The ph element may arrive as a start tag or an empty tag, so both event kinds call this.
  auto placeholder = [&](const XmlEvent& e) {
    if (!notes || xml_local_name(e.name) != "ph") return;
    auto type = xml_attribute(e.attrs, "type");
    if (type && (*type == "dt" || *type == "ftr" || *type == "sldNum")) excluded_shape = true;
  };
  // The text so far must still fit, or the walk stops and the budget tells.
  auto fits = [&](std::size_t more) {
    if (!budget || budget->fits(out.size() + more)) return true;
    // Taking the overflowing amount marks the budget, so the caller's exceeded() check ends the
    // parse even though the walk returns an empty string.
    budget->take(out.size() + more);
    return false;
  };
  XmlPull reader(xml);
  for (XmlEvent e; reader.next(e);) {
    const std::string_view local = e.kind == XmlEvent::Kind::Text ? std::string_view() : xml_local_name(e.name);
    switch (e.kind) {
      case XmlEvent::Kind::Start:
        if (local == "t") in_text = true;
        // A new shape clears the mark; its ph, which comes before its txBody, sets the mark again
        // for that body.
        if (notes && local == "sp") excluded_shape = false;
        if (notes && local == "txBody") bodies.push_back(excluded_shape);
        placeholder(e);
        break;
      case XmlEvent::Kind::Empty:
        placeholder(e);
        break;
      case XmlEvent::Kind::Text:
        if (!collecting() || !kovo::unicode::is_valid_utf8(e.text)) break;
        if (!fits(e.text.size())) return {};
        out += e.text;
        break;
      case XmlEvent::Kind::Reference:
        if (collecting())
          if (auto c = resolve_xml_reference(e.name)) out += *c;
        break;
      case XmlEvent::Kind::End:
        if (local == "t") in_text = false;
        else if (local == "p") {
          // Each paragraph end adds one newline, counted against the budget like text.
          if (!fits(1)) return {};
          out.push_back('\n');
        }
        if (notes && local == "txBody" && !bodies.empty()) bodies.pop_back();
        if (notes && local == "sp") excluded_shape = false;
        break;
    }
  }
  // Trimming drops the newline left by the last paragraph: paragraphs 甲 and 乙 read as 甲\n乙\n and
  // return 甲\n乙.
  return std::string(kovo::unicode::trim_white_space(out));
}

}  // namespace

// Strips every repeat of the prefix and the suffix, then one leading plus, and needs from_chars to
// consume all that remains: ppt/slides/slide7.xml gives 7, slideA gives nothing, and a value past
// UINT32_MAX is out of range.
std::optional<std::uint32_t> pptx_slide_number(std::string_view name) {
  while (name.starts_with(kSlidePrefix)) name.remove_prefix(kSlidePrefix.size());
  while (name.ends_with(kXmlSuffix)) name.remove_suffix(kXmlSuffix.size());
  if (name.starts_with("+")) name.remove_prefix(1);
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
  if (name.empty() || ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return n;
}

std::string pptx_slide_text(std::string_view xml, TextBudget* budget) { return walk_text(xml, false, budget); }
std::string pptx_notes_text(std::string_view xml, TextBudget* budget) { return walk_text(xml, true, budget); }

Result<std::vector<ParsedBlock>> parse_pptx(const std::string& path) {
  auto package = open_office_package(path, kMaxTextPartBytes);
  if (!package) return package.error();
  return parse_pptx_package(*package.value());
}

Result<std::vector<ParsedBlock>> parse_pptx(const kovo::fs::File& file) {
  auto package = open_office_package(file, kMaxTextPartBytes);
  if (!package) return package.error();
  return parse_pptx_package(*package.value());
}

Result<std::vector<ParsedBlock>> parse_pptx_package(kovo::zip::Archive& archive) {
  // Slide parts in directory order; an entry that cannot be opened (an
  // encrypted one) is left out. Each part is inflated here only to be
  // judged, and again when its turn comes, so that one part at a time is
  // held.
  std::vector<std::string> slides;
  for (std::size_t i = 0; i < archive.entry_count(); ++i) {
    std::string name = archive.entry_name(i);
    if (!is_slide_part(name)) continue;
    if (archive.read_at(i).status == kovo::zip::EntryStatus::OpenFailed) continue;
    slides.push_back(std::move(name));
  }
  // The sort is stable, so parts with equal numbers or no number (all ranked UINT32_MAX) keep
  // their directory order.
  std::stable_sort(slides.begin(), slides.end(), [](const std::string& a, const std::string& b) {
    return pptx_slide_number(a).value_or(UINT32_MAX) < pptx_slide_number(b).value_or(UINT32_MAX);
  });
  TextBudget budget;
  std::vector<ParsedBlock> blocks;
  for (std::size_t i = 0; i < slides.size(); ++i) {
    // The ordinal is the position after sorting, not the part number: with slides 1, 2 and 10,
    // slide10 is labelled Slide 3 even when slide2 yields no block.
    const std::uint32_t ordinal = static_cast<std::uint32_t>(i + 1);
    const std::string label = "Slide " + std::to_string(ordinal);
    const kovo::zip::Entry entry = archive.read(slides[i]);
    // The cap is checked before the status, so an oversized part is reported by its size.
    if (entry.too_large) return CoreError::parse("pptx slide read: " + part_too_large_text(slides[i], kMaxTextPartBytes));
    if (entry.status == kovo::zip::EntryStatus::NotFound || entry.status == kovo::zip::EntryStatus::OpenFailed)
      return CoreError::parse("pptx slide read: " + entry_failure_text(entry));
    if (entry.status != kovo::zip::EntryStatus::Ok) return CoreError::io(entry.message);
    // Invalid UTF-8 in a slide fails the whole parse, while invalid or missing notes are only
    // skipped.
    if (!kovo::unicode::is_valid_utf8(entry.data)) return CoreError::io("stream did not contain valid UTF-8");
    std::string text = pptx_slide_text(entry.data, &budget);
    if (budget.exceeded() || !budget.take(text.size())) return text_budget_exceeded();
    if (!text.empty()) blocks.push_back({std::move(text), {label}, ordinal, std::nullopt});
    // Notes are found by the slide's own number, so slide10 reads notesSlide10 even though it is
    // labelled Slide 3.
    if (auto number = pptx_slide_number(slides[i])) {
      auto notes = archive.read("ppt/notesSlides/notesSlide" + std::to_string(*number) + ".xml");
      if (notes.status == kovo::zip::EntryStatus::Ok && kovo::unicode::is_valid_utf8(notes.data)) {
        std::string notes_text = pptx_notes_text(notes.data, &budget);
        if (budget.exceeded() || !budget.take(notes_text.size())) return text_budget_exceeded();
        if (!notes_text.empty()) blocks.push_back({std::move(notes_text), {label, "Notes"}, ordinal, std::nullopt});
      }
    }
  }
  return blocks;
}

}  // namespace orvane
