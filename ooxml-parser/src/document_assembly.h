#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "build_state.h"
#include "ooxml_parser/numbering_part.h"
#include "ooxml_parser/styles_part.h"

namespace ooxml_parser {

struct AssemblyInput {
  std::string_view document;
  std::optional<std::string_view> numbering;
  std::optional<std::string_view> styles;
  std::optional<std::string_view> relationships;
  std::optional<std::string_view> comments;
  std::optional<std::string_view> comments_extended;
  bool include_comments = false;
  bool include_revisions = false;
  const RunStyleContext* run_style = nullptr;
};

struct AssemblyResult {
  std::optional<OoxmlDocument> document;
  std::string error;
};

AssemblyResult build_document_model(const AssemblyInput& input);

// List numbering: effective references and the two counting passes.
void number_paragraphs(std::vector<WalkedParagraph>& records,
                       const NumberingDefinitions* numbering,
                       const StyleSheet* styles);

// Final indentation from style, numbering level and direct formatting.
void resolve_indentation(std::vector<WalkedParagraph>& records,
                         const NumberingDefinitions* numbering,
                         const StyleSheet* styles);

// The reader settings every part of a package is read with.
kovo::xml::ParseResult read_part_xml(std::string_view text);

}  // namespace ooxml_parser
