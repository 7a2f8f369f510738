// JSON of parsed law-link paragraphs: {"Text":{...}} or {"CellGroup":{...}},
// every key always written, links with their tokens as write_link_json writes
// them.
//
//   kovo::json::Writer w(out);
//   w.begin_object();
//   tovil_core::serialize_tovil_paragraphs(w, paragraphs);   // "paragraphs":[...]
//   w.end_object();
//
// Pure; writing into memory cannot fail.
#pragma once

#include <vector>

#include "tovil_core/link.h"

namespace kovo::json {
class Writer;
}

namespace tovil_core {

void write_paragraph_json(const ParagraphContent& paragraph, kovo::json::Writer& w);
// The member "paragraphs" of an open object.
void serialize_tovil_paragraphs(kovo::json::Writer& w, const std::vector<ParagraphContent>& paragraphs);
// The member "link_info_list" of an open object.
void serialize_link_info_list(kovo::json::Writer& w, const std::vector<Link>& links);

}  // namespace tovil_core
