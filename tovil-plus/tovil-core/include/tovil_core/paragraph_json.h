// JSON of parsed law-link paragraphs: {"Text":{...}} or {"CellGroup":{...}},
// every key always written, links with their tokens as write_link_json writes
// them.
//
//   kovo::json::Writer w(out);
//   w.begin_object();
//   tovil_core::serialize_tovil_paragraphs(w, paragraphs);   // "paragraphs":[...]
//   w.end_object();
//
// A reply of many megabytes is written in steps instead, each paragraph freed
// once it is out, so that the reply never exists whole beside the records it
// comes from:
//
//   tovil_core::ParagraphsJsonSteps steps(std::move(paragraphs));
//   while (!steps.write(w, 512 * 1024)) send(std::exchange(out, {}));
//
// Pure; writing into memory cannot fail.
#pragma once

#include <cstddef>
#include <vector>

#include "tovil_core/link.h"

namespace kovo::json {
class Writer;
}

namespace tovil_core {

void write_paragraph_json(const ParagraphContent& paragraph, kovo::json::Writer& w);
// The member "paragraphs" of an open object.
void serialize_tovil_paragraphs(kovo::json::Writer& w, const std::vector<ParagraphContent>& paragraphs);

// How far one paragraph's JSON has been written.
struct ParagraphJsonPosition {
  bool opened = false;  // the text's or group's head is out
  size_t tr = 0;
  bool tr_opened = false;
  size_t cell = 0;
  bool cell_opened = false;
  size_t link = 0;  // next link of the open text or cell
};

// Writes `paragraph` on from `at`, link by link and cell by cell, until the
// writer's buffer holds `until` bytes or more (checked before each link and
// cell, so one may go beyond it) or the paragraph's closing brace is out.
// True at its end.
// A call that starts below `until` always moves on (a head, a link or an end).
bool write_paragraph_json_until(const ParagraphContent& paragraph, kovo::json::Writer& w, ParagraphJsonPosition& at,
                                size_t until);

// The member "paragraphs" written in bounded steps (see above). Owns the
// paragraphs; each is dropped once written.
class ParagraphsJsonSteps {
 public:
  explicit ParagraphsJsonSteps(std::vector<ParagraphContent> paragraphs) : paragraphs_(std::move(paragraphs)) {}

  // Writes on until the buffer holds `until` bytes or more, or the list's
  // "]" is out; true once it is. Calls after that write nothing. Called with
  // the buffer below `until`, it always moves on.
  bool write(kovo::json::Writer& w, size_t until);

 private:
  std::vector<ParagraphContent> paragraphs_;
  size_t next_ = 0;
  bool opened_ = false;
  bool closed_ = false;
  ParagraphJsonPosition at_;
};

}  // namespace tovil_core
