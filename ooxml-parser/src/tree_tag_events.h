// The tag events the lenient pull reader reports for a part, taken from the
// tree already built from the same text.
//
// A part that one request needs both as a tree (character formatting) and
// as pull events (the paragraph style sheet) is read once: the tree gives
// the elements and their nesting, and only the start tag of each element the
// caller asks for is read again from its bytes, so that names stay as
// written and attribute values raw, exactly as the pull reader reports them.
// For a text the tree reader accepted, the events are those the pull reader
// would report, in the same order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pull_reader.h"
#include "xml_names.h"

namespace ooxml_parser {

// Hands on_event the start (or empty-element) event of every element whose
// local name `wanted` accepts and, after its descendants, the end event of
// each such element that has a separate end tag. `source` is the text `doc`
// was parsed from. The pull reader's fault text when a start tag does not
// read, none otherwise.
template <class Wanted, class OnEvent>
std::optional<std::string> for_each_tree_tag_event(const XmlDoc& doc, std::string_view source, Wanted&& wanted,
                                                   OnEvent&& on_event) {
  struct OpenTag {
    NodeId subtree_end;
    std::string_view name;
  };
  std::vector<OpenTag> open;
  PullEvent event;
  const auto close_up_to = [&](NodeId n) {
    while (!open.empty() && open.back().subtree_end <= n) {
      event.kind = PullEventKind::EndTag;
      event.name = open.back().name;
      event.attributes.clear();
      open.pop_back();
      on_event(static_cast<const PullEvent&>(event));
    }
  };
  const NodeId size = doc.size();
  for (NodeId n = 0; n < size; ++n) {
    if (!doc.is_element(n) || !wanted(doc.local_name(n))) continue;
    close_up_to(n);
    const kovo::xml::ByteRange range = doc.byte_range(n);
    if (range.begin >= source.size()) return std::string("Unexpected EOF during reading Element");
    PullReader tag(source.substr(range.begin));
    tag.next(event);
    if (event.kind == PullEventKind::Error) return std::move(event.error);
    if (event.kind == PullEventKind::End) return std::string("Unexpected EOF during reading Element");
    on_event(static_cast<const PullEvent&>(event));
    if (event.kind == PullEventKind::StartTag) open.push_back({doc.subtree_end(n), event.name});
  }
  close_up_to(size);
  return std::nullopt;
}

}  // namespace ooxml_parser
