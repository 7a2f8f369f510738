// A small XML pull reader for the text parsers of Office packages.
//
// It reports start, empty and end elements, trimmed text pieces and entity
// or character references as separate events, and stops at the first
// malformed construct, so callers keep what they collected up to a fault.
// Names are raw qualified names: namespaces are not resolved.
//
//   orvane::XmlPull reader(xml);
//   for (orvane::XmlEvent e; reader.next(e);) { ... }
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct XmlEvent {
  enum class Kind { Start, Empty, End, Text, Reference };
  Kind kind = Kind::Text;
  std::string_view name;   // element name (Start, Empty, End) or reference name
  std::string_view text;   // text piece, XML white space trimmed
  std::string_view attrs;  // raw attribute text of Start and Empty
};

class XmlPull {
 public:
  explicit XmlPull(std::string_view xml);
  // The next event; false at the end of input or at the first fault.
  bool next(XmlEvent& event);
  bool failed() const { return failed_; }

 private:
  std::string_view in_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> open_;
  bool failed_ = false;
};

// The part of a qualified name after the first ':'.
std::string_view xml_local_name(std::string_view qualified);
// Raw value of the first attribute whose local name is `local`.
std::optional<std::string_view> xml_attribute(std::string_view attrs, std::string_view local);
// The character of an entity or character reference name ("amp", "#x7532").
std::optional<std::string> resolve_xml_reference(std::string_view name);

}  // namespace orvane
