#include "tovil_core/paragraph_json.h"

#include "common/json/writer.h"
#include "tovil_core/link_json.h"

namespace tovil_core {

void serialize_link_info_list(kovo::json::Writer& w, const std::vector<Link>& links) {
  w.key("link_info_list");
  w.begin_array();
  for (const Link& l : links) write_link_json(l, w);
  w.end_array();
}

void write_paragraph_json(const ParagraphContent& paragraph, kovo::json::Writer& w) {
  w.begin_object();
  if (const auto* t = std::get_if<TextParagraph>(&paragraph)) {
    w.key("Text");
    w.begin_object();
    w.key("poskey");
    w.string(t->poskey);
    w.key("text");
    w.string(t->text);
    serialize_link_info_list(w, t->link_info_list);
    w.key("offset");
    w.unsigned_integer(t->offset);
    w.end_object();
  } else {
    const auto& g = std::get<CellGroup>(paragraph);
    w.key("CellGroup");
    w.begin_object();
    w.key("poskey");
    w.string(g.poskey);
    w.key("tr_list");
    w.begin_array();
    for (const Tr& tr : g.tr_list) {
      w.begin_object();
      w.key("cell_type");
      w.string(tr.cell_type == CellType::Th ? "Th" : "Td");
      w.key("cell_list");
      w.begin_array();
      for (const Cell& c : tr.cell_list) {
        w.begin_object();
        w.key("text");
        w.string(c.text);
        serialize_link_info_list(w, c.link_info_list);
        w.key("offset");
        w.unsigned_integer(c.offset);
        w.key("column_no");
        w.unsigned_integer(c.column_no);
        w.key("rowspan");
        w.unsigned_integer(c.rowspan);
        w.key("colspan");
        w.unsigned_integer(c.colspan);
        w.end_object();
      }
      w.end_array();
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
  w.end_object();
}

void serialize_tovil_paragraphs(kovo::json::Writer& w, const std::vector<ParagraphContent>& paragraphs) {
  w.key("paragraphs");
  w.begin_array();
  for (const ParagraphContent& p : paragraphs) write_paragraph_json(p, w);
  w.end_array();
}

}  // namespace tovil_core
