// Paragraph patches on document XML text, without building a tree.
//
// A session keeps the document as text and changes it paragraph by paragraph.
// Paragraphs are named by their w14:paraId attribute and found by a small tag
// scanner of its own; everything outside the spliced stretches stays byte for
// byte as it was. Only the stretch between the body's start tag and the first
// "</w:body" after it is searched.
//
// All offsets are byte offsets into the UTF-8 text. Failure texts are fixed
// and returned as values; nothing here throws except on allocation failure.
// Thread safety: pure functions over borrowed text.
//
//   std::vector<document_session::SessionPatch> patches;
//   patches.push_back(document_session::Delete{"1A2B3C4D"});
//   auto patched = document_session::apply_patches(xml, patches);
//   if (!patched.ok()) log(patched.error());   // "paragraph not found: paraId=1A2B3C4D"
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result/result.h"

namespace document_session {

struct Replace {
  std::string para_id;
  std::string xml;
};

struct InsertAfter {
  std::optional<std::string> anchor_para_id;  // none: at the start of the body
  std::string xml;
};

struct Delete {
  std::string para_id;
};

using SessionPatch = std::variant<Replace, InsertAfter, Delete>;

enum class XmlTagKind { ParagraphOpen, ParagraphClose, ParagraphEmpty, Other };

// One tag: [start, end) covers "<" to ">" inclusive.
struct XmlTag {
  std::size_t start = 0;
  std::size_t end = 0;
  XmlTagKind kind = XmlTagKind::Other;
};

// Walks the tags of a text. Comments, CDATA sections and processing
// instructions are skipped; an unterminated one, or a tag without its ">",
// ends the stream. The text must outlive the scanner.
struct TagScanner {
  std::string_view text;
  std::size_t position = 0;
};

// The next tag, advancing the scanner past it; none at the end of the stream.
std::optional<XmlTag> next_xml_tag(TagScanner& scanner);

// The offset just past the body's start tag, or none.
std::optional<std::size_t> find_body_start(std::string_view text);

// [start, end) of a paragraph: its start tag to its end tag, or its
// empty-element tag.
struct ParagraphRange {
  std::size_t start = 0;
  std::size_t end = 0;
};

// A value or a fixed failure text.
template <class T>
using Outcome = kovo::Result<T, std::string>;

// Finds the one body paragraph whose w14:paraId equals `para_id` (ASCII
// letters compared without case). Failure texts: "w:body not found",
// "paragraph not found: paraId=<id>", "duplicate paraId in document:
// paraId=<id>", "unclosed paragraph: paraId=<id>".
Outcome<ParagraphRange> locate_paragraph(std::string_view text, std::string_view para_id);

// Checks that a patch fragment is exactly one w:p element (nested paragraphs
// allowed), white space around it allowed. Returns the failure text, or none
// when the fragment is acceptable.
std::optional<std::string> check_patch_fragment(std::string_view fragment);

// Applies the patches in order, each to the result of the ones before it.
// The first failure ends the application and is returned; the partly patched
// text is discarded.
Outcome<std::string> apply_patches(std::string_view text, const std::vector<SessionPatch>& patches);

}  // namespace document_session
