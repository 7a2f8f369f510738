/*
 * Writes paragraphs as JSON in resumable steps limited by a byte budget. Each _until function
 * checks the writer's buffer size against `until` before each link, cell or paragraph. It returns
 * false when over budget and saves its progress in ParagraphJsonPosition, so a later call with the
 * same position carries on. Text paragraphs and cell groups are written as single-key objects
 * under "Text" and "CellGroup". ParagraphsJsonSteps drives a whole list in such steps and frees
 * each paragraph once written, while write_paragraph_json passes an unlimited budget to finish in
 * one call.
 */
#include "tovil_core/paragraph_json.h"

#include <limits>

#include "common/json/writer.h"
#include "tovil_core/link_json.h"

namespace tovil_core {

namespace {

// The links from `next` on; false when the budget ran out first.
bool write_links_until(const std::vector<Link>& links, kovo::json::Writer& w, size_t& next, size_t until) {
  // The budget is checked before each link, so a call can overshoot by one link and can also make
  // no progress if the buffer is already full.
  for (; next < links.size(); ++next) {
    if (w.buffer().size() >= until) return false;
    write_link_json(links[next], w);
  }
  return true;
}

// The opening part is written only once, guarded by at.opened, so a resumed call continues inside
// the open link array.
bool write_text_until(const TextParagraph& t, kovo::json::Writer& w, ParagraphJsonPosition& at, size_t until) {
  if (!at.opened) {
    w.begin_object();
    w.key("Text");
    w.begin_object();
    w.key("poskey");
    w.string(t.poskey);
    w.key("text");
    w.string(t.text);
    w.key("link_info_list");
    w.begin_array();
    at.opened = true;
  }
  if (!write_links_until(t.link_info_list, w, at.link, until)) return false;
  w.end_array();
  w.key("offset");
  w.unsigned_integer(t.offset);
  w.end_object();
  w.end_object();
  return true;
}

// cell_opened is kept apart from the paragraph's `opened`, and at.link is reset for each new cell
// because all cells share that counter.
bool write_cell_until(const Cell& c, kovo::json::Writer& w, ParagraphJsonPosition& at, size_t until) {
  if (!at.cell_opened) {
    w.begin_object();
    w.key("text");
    w.string(c.text);
    w.key("link_info_list");
    w.begin_array();
    at.cell_opened = true;
    at.link = 0;
  }
  if (!write_links_until(c.link_info_list, w, at.link, until)) return false;
  w.end_array();
  w.key("offset");
  w.unsigned_integer(c.offset);
  w.key("column_no");
  w.unsigned_integer(c.column_no);
  w.key("rowspan");
  w.unsigned_integer(c.rowspan);
  w.key("colspan");
  w.unsigned_integer(c.colspan);
  w.end_object();
  at.cell_opened = false;
  return true;
}

// The row and cell positions let a call stop between any two cells of any row and later resume
// inside that row's cell_list.
bool write_group_until(const CellGroup& g, kovo::json::Writer& w, ParagraphJsonPosition& at, size_t until) {
  if (!at.opened) {
    w.begin_object();
    w.key("CellGroup");
    w.begin_object();
    w.key("poskey");
    w.string(g.poskey);
    w.key("tr_list");
    w.begin_array();
    at.opened = true;
  }
  for (; at.tr < g.tr_list.size(); ++at.tr) {
    const Tr& tr = g.tr_list[at.tr];
    if (!at.tr_opened) {
      w.begin_object();
      w.key("cell_type");
      w.string(tr.cell_type == CellType::Th ? "Th" : "Td");
      w.key("cell_list");
      w.begin_array();
      at.tr_opened = true;
      at.cell = 0;
    }
    for (; at.cell < tr.cell_list.size(); ++at.cell) {
      // The budget is checked only before starting a new cell; a cell that is already open always
      // resumes.
      if (!at.cell_opened && w.buffer().size() >= until) return false;
      if (!write_cell_until(tr.cell_list[at.cell], w, at, until)) return false;
    }
    w.end_array();
    w.end_object();
    at.tr_opened = false;
  }
  w.end_array();
  w.end_object();
  w.end_object();
  return true;
}

}  // namespace

bool write_paragraph_json_until(const ParagraphContent& paragraph, kovo::json::Writer& w, ParagraphJsonPosition& at,
                                size_t until) {
  if (const auto* t = std::get_if<TextParagraph>(&paragraph)) return write_text_until(*t, w, at, until);
  return write_group_until(std::get<CellGroup>(paragraph), w, at, until);
}

void write_paragraph_json(const ParagraphContent& paragraph, kovo::json::Writer& w) {
  ParagraphJsonPosition at;
  write_paragraph_json_until(paragraph, w, at, std::numeric_limits<size_t>::max());
}

void serialize_tovil_paragraphs(kovo::json::Writer& w, const std::vector<ParagraphContent>& paragraphs) {
  w.key("paragraphs");
  w.begin_array();
  for (const ParagraphContent& p : paragraphs) write_paragraph_json(p, w);
  w.end_array();
}

// Once the closing bracket is written, later calls write nothing and return true. The budget is
// checked only before a paragraph that has not been opened.
bool ParagraphsJsonSteps::write(kovo::json::Writer& w, size_t until) {
  if (closed_) return true;
  if (!opened_) {
    w.key("paragraphs");
    w.begin_array();
    opened_ = true;
  }
  for (; next_ < paragraphs_.size(); ++next_) {
    if (!at_.opened && w.buffer().size() >= until) return false;
    if (!write_paragraph_json_until(paragraphs_[next_], w, at_, until)) return false;
    // Written: its memory goes now, not when the whole reply is out.
    paragraphs_[next_] = ParagraphContent();
    // Clearing the position lets the next paragraph start with every flag and counter at zero.
    at_ = ParagraphJsonPosition();
  }
  w.end_array();
  // Swapping with an empty vector also releases the capacity.
  std::vector<ParagraphContent>().swap(paragraphs_);
  closed_ = true;
  return true;
}

}  // namespace tovil_core
