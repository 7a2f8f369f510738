// Pictures of drawings: relationship id, target and drawn size.
#include "build_state.h"

namespace ooxml_parser {

// The blip is the element itself or its first a:blip descendant. r:embed is preferred over r:link,
// and no blip or neither id gives no image. The target is set only when the id is found in a
// non-empty relationship map.
std::optional<ImageRef> read_drawing_image(const Tree& t, NodeId element, const RelationshipMap* rels,
                                           uint32_t position) {
  auto first_in_subtree = [&](NsId ns, std::string_view local) -> NodeId {
    if (t.doc.is_element(element, ns, local)) return element;
    return t.doc.find_descendant(element, ns, local);
  };
  const NodeId blip = first_in_subtree(t.a, "blip");
  if (blip == kNoNode) return std::nullopt;
  auto rel = t.doc.attribute(blip, t.r, "embed");
  if (!rel) rel = t.doc.attribute(blip, t.r, "link");
  if (!rel) return std::nullopt;
  ImageRef image;
  image.rel_id = std::string(*rel);
  if (rels != nullptr && !rels->empty()) {
    auto it = rels->find(image.rel_id);
    if (it != rels->end()) image.target = it->second;
  }
  // The size comes from the first wp:extent, each side parsed with parse_counting_u64 and left at
  // its default when the attribute is absent.
  if (NodeId extent = first_in_subtree(t.wp, "extent"); extent != kNoNode) {
    if (auto cx = t.doc.attribute(extent, kovo::xml::kNoNamespace, "cx")) image.width_emu = parse_counting_u64(*cx);
    if (auto cy = t.doc.attribute(extent, kovo::xml::kNoNamespace, "cy")) image.height_emu = parse_counting_u64(*cy);
  }
  image.offset = position;
  return image;
}

}  // namespace ooxml_parser
