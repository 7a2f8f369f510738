/*
 * Builds a plain paragraph, a table-cell paragraph and a classified TextLine for the chunker
 * tests, leaving all other fields at their defaults.
 */
#pragma once
#include <optional>
#include <string>

#include "docx_chunker/annotate.h"
#include "ooxml_parser/document.h"

namespace docx_chunker::testing {

inline ooxml_parser::Paragraph para(std::string text, std::optional<int32_t> id = std::nullopt) {
  ooxml_parser::Paragraph p;
  p.text = std::move(text);
  p.para_id = id;
  return p;
}

inline ooxml_parser::Paragraph table_para(std::string text = "cell") {
  ooxml_parser::Paragraph p = para(std::move(text));
  p.with_in_table = true;
  return p;
}

inline TextLine line(LineKind kind, std::string text = "x", std::optional<int32_t> id = std::nullopt) {
  TextLine t;
  t.kind = kind;
  t.text = std::move(text);
  t.para_id = id;
  return t;
}

}  // namespace docx_chunker::testing
