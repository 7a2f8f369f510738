// Namespace handles of one parsed part and small element helpers shared by
// the passes of one parse.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kovo_xml/document.h"

namespace ooxml_parser {

using kovo::xml::kNoNode;
using kovo::xml::NodeId;
using kovo::xml::NsId;
using XmlDoc = kovo::xml::Document;

inline constexpr std::string_view kNsW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view kNsW14 = "http://schemas.microsoft.com/office/word/2010/wordml";
inline constexpr std::string_view kNsW15 = "http://schemas.microsoft.com/office/word/2012/wordml";
inline constexpr std::string_view kNsMc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
inline constexpr std::string_view kNsR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kNsWp = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
inline constexpr std::string_view kNsA = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view kNsV = "urn:schemas-microsoft-com:vml";
inline constexpr std::string_view kNsO = "urn:schemas-microsoft-com:office:office";
inline constexpr std::string_view kNsPkg = "http://schemas.microsoft.com/office/2006/xmlPackage";
inline constexpr std::string_view kNsRel = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view kNsXml = "http://www.w3.org/XML/1998/namespace";

// One tree with its namespace handles resolved once.
struct Tree {
  const XmlDoc& doc;
  NsId w, w14, w15, mc, r, wp, a, v, o, pkg, rel, xml;

  explicit Tree(const XmlDoc& d)
      : doc(d),
        w(d.find_namespace(kNsW)),
        w14(d.find_namespace(kNsW14)),
        w15(d.find_namespace(kNsW15)),
        mc(d.find_namespace(kNsMc)),
        r(d.find_namespace(kNsR)),
        wp(d.find_namespace(kNsWp)),
        a(d.find_namespace(kNsA)),
        v(d.find_namespace(kNsV)),
        o(d.find_namespace(kNsO)),
        pkg(d.find_namespace(kNsPkg)),
        rel(d.find_namespace(kNsRel)),
        xml(d.find_namespace(kNsXml)) {}

  bool is_w(NodeId n, std::string_view local) const { return doc.is_element(n, w, local); }
  std::optional<std::string_view> w_attr(NodeId n, std::string_view local) const {
    return doc.attribute(n, w, local);
  }
  NodeId first_w_child(NodeId n, std::string_view local) const {
    return n == kNoNode ? kNoNode : doc.first_child_element(n, w, local);
  }
  // Text of the first child when it is a text node, else empty.
  std::string_view first_text(NodeId n) const {
    const NodeId c = doc.first_child(n);
    if (c == kNoNode || doc.kind(c) != kovo::xml::NodeKind::Text) return {};
    return doc.text(c);
  }
  bool has_w_ancestor(NodeId n, std::string_view local) const {
    return doc.find_ancestor(n, w, local) != kNoNode;
  }
};

// The reader settings every part of a package is read with.
kovo::xml::ParseResult read_part_xml(std::string_view text);

// Hexadecimal unsigned 32-bit with one optional leading '+', as written.
std::optional<uint32_t> parse_hex_u32(std::string_view text);

// w14:paraId read as the signed value with the same bits.
std::optional<int32_t> read_para_id(const Tree& t, NodeId p);

// Decimal unsigned with one optional leading '+', digits only, must fit.
std::optional<uint32_t> parse_counting_u32(std::string_view text);
std::optional<uint64_t> parse_counting_u64(std::string_view text);

// Decimal integer after trimming Unicode white space: one optional sign,
// digits only, within [min, max].
std::optional<int64_t> parse_trimmed_signed(std::string_view text, int64_t min, int64_t max);

// Clamped conversion of a UTF-16 length to the model's 32-bit positions.
uint32_t utf16_length32(std::string_view text);

}  // namespace ooxml_parser
