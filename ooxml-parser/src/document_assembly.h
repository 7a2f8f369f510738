#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "build_state.h"
#include "ooxml_parser/numbering_part.h"
#include "ooxml_parser/styles_part.h"

namespace ooxml_parser {

// The parts of one package, each read once by the assembly.
struct AssemblyInput {
  std::string_view document;
  std::optional<std::string_view> numbering;
  std::optional<std::string_view> styles;
  std::optional<std::string_view> relationships;
  std::optional<std::string_view> comments;
  std::optional<std::string_view> comments_extended;
  // Read only for styled runs.
  std::optional<std::string_view> theme;
  std::optional<std::string_view> footnotes;
  std::optional<std::string_view> endnotes;
  bool include_comments = false;
  bool include_revisions = false;
  // Paragraphs get their runs with character formatting from the theme and
  // the styles, and the footnote and endnote paragraphs follow the body's.
  bool styled_runs = false;
};

struct AssemblyResult {
  std::optional<OoxmlDocument> document;
  std::string error;
};

AssemblyResult build_document_model(const AssemblyInput& input);

// List numbering: effective references, then the labels as recorded and
// with changes accepted.
void number_paragraphs(std::vector<WalkedParagraph>& records,
                       const NumberingDefinitions* numbering,
                       const StyleSheet* styles);

// Final indentation from style, numbering level and direct formatting.
void resolve_indentation(std::vector<WalkedParagraph>& records,
                         const NumberingDefinitions* numbering,
                         const StyleSheet* styles);

// Appends the paragraphs of one notes part ("footnote" or "endnote"
// paragraphs), numbered from 1 in their own offsets; an error text or "".
std::string append_note_paragraphs(OoxmlDocument& doc, std::optional<std::string_view> part,
                                   std::string_view note_name, const RunStyleContext& ctx);

}  // namespace ooxml_parser
