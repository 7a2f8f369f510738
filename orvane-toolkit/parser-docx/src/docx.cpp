/*
 * Turns the body part of a Word package into paragraph blocks. Both parse_docx overloads open the
 * package with the text-part cap and hand it to parse_docx_package, which reads word/document.xml,
 * maps read failures and invalid UTF-8 to errors, and runs docx_paragraph_blocks under a fresh
 * TextBudget. That walk pulls XML events and joins the text of t elements into one buffer per
 * paragraph, emitting the trimmed result when a p element closes.
 */
#include "orvane_parser_docx/docx.h"

#include "kovo_unicode/utf.h"
#include "orvane_parsers/package.h"
#include "orvane_parser_docx/xml_pull.h"

namespace orvane {

// One flag and one buffer track paragraphs, so an inner p closing inside an outer one emits the
// text gathered so far, and the outer paragraph's later text is dropped when it closes with the
// flag already cleared. Only local names matter: w:t counts, w:delText and w:instrText do not. A
// fault in the XML ends the walk with the blocks emitted so far.
std::vector<ParsedBlock> docx_paragraph_blocks(std::string_view xml, TextBudget* budget) {
  std::vector<ParsedBlock> blocks;
  bool in_paragraph = false, in_text = false;
  std::string buffer;
  XmlPull reader(xml);
  for (XmlEvent e; reader.next(e);) {
    switch (e.kind) {
      case XmlEvent::Kind::Start:
        if (xml_local_name(e.name) == "p") in_paragraph = true;
        else if (xml_local_name(e.name) == "t") in_text = true;
        break;
      case XmlEvent::Kind::Text:
        if (!in_text) break;
        // The budget is charged per paragraph on close, so here the pending buffer plus the new
        // piece is tested; on overflow that size is still passed to take before returning, and
        // parse_docx_package then checks exceeded() on the same budget.
        if (budget && !budget->fits(buffer.size() + e.text.size())) {
          budget->take(buffer.size() + e.text.size());
          return blocks;
        }
        buffer += e.text;
        break;
      case XmlEvent::Kind::Reference:
        if (in_text)
          if (auto c = resolve_xml_reference(e.name)) buffer += *c;
        break;
      case XmlEvent::Kind::End:
        if (xml_local_name(e.name) == "t") {
          in_text = false;
        } else if (xml_local_name(e.name) == "p") {
          if (in_paragraph) {
            std::string_view text = kovo::unicode::trim_white_space(buffer);
            if (!text.empty()) {
              if (budget && !budget->take(text.size())) return blocks;
              blocks.push_back({std::string(text), {}, std::nullopt, std::nullopt});
            }
          }
          buffer.clear();
          in_paragraph = false;
        }
        break;
      case XmlEvent::Kind::Empty:
        break;
    }
  }
  return blocks;
}

Result<std::vector<ParsedBlock>> parse_docx(const std::string& path) {
  auto package = open_office_package(path, kMaxTextPartBytes);
  if (!package) return package.error();
  return parse_docx_package(*package.value());
}

Result<std::vector<ParsedBlock>> parse_docx(const kovo::fs::File& file) {
  auto package = open_office_package(file, kMaxTextPartBytes);
  if (!package) return package.error();
  return parse_docx_package(*package.value());
}

Result<std::vector<ParsedBlock>> parse_docx_package(kovo::zip::Archive& package) {
  constexpr std::string_view kBody = "word/document.xml";
  auto entry = package.read(kBody);
  // Checks run in this order: a missing or unopenable part, an oversize part, any other read
  // failure, then invalid UTF-8. The part name is matched exactly, so Word/document.xml is not
  // found.
  if (entry.status == kovo::zip::EntryStatus::NotFound || entry.status == kovo::zip::EntryStatus::OpenFailed)
    return CoreError::parse("docx: missing document.xml: " + entry_failure_text(entry));
  if (entry.too_large) return CoreError::parse("docx: " + part_too_large_text(kBody, kMaxTextPartBytes));
  if (entry.status != kovo::zip::EntryStatus::Ok) return CoreError::io(entry.message);
  if (!kovo::unicode::is_valid_utf8(entry.data)) return CoreError::io("stream did not contain valid UTF-8");
  TextBudget budget;
  auto blocks = docx_paragraph_blocks(entry.data, &budget);
  // On overflow the partial blocks are discarded.
  if (budget.exceeded()) return text_budget_exceeded();
  return blocks;
}

}  // namespace orvane
