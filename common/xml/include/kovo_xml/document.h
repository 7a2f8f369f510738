// Namespace-aware XML element tree read through expat.
//
// Nodes are stored in document order, so a node's number is its position in
// document order and the descendants of node n are exactly the numbers
// n+1 .. subtree_end(n)-1: every traversal is a plain loop, never recursion.
// Each element keeps the byte range it occupies in the source text.
// Document type declarations are refused, and nesting deeper than
// ParseLimits::max_depth is reported as an XML error, so hostile input
// cannot exhaust the stack of any caller.
//
// Ownership: a Document owns copies of all names and texts; it does not keep
// a reference to the source text. Thread safety: const methods may be used
// from several threads at once.
//
//   auto parsed = kovo::xml::Document::parse("<a xmlns='urn:x'><b/>hi</a>");
//   if (!parsed.ok()) return parsed.error();
//   const kovo::xml::Document& doc = parsed.value();
//   kovo::xml::NsId ns = doc.find_namespace("urn:x");
//   for (auto c = doc.first_child(doc.root()); c != kovo::xml::kNoNode; c = doc.next_sibling(c))
//     if (doc.is_element(c, ns, "b")) ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result/result.h"

namespace kovo::xml {

using NodeId = uint32_t;
inline constexpr NodeId kNoNode = UINT32_MAX;
// Namespace handle of one document; kNoNamespace for unqualified names.
using NsId = uint16_t;
inline constexpr NsId kNoNamespace = 0;
inline constexpr NsId kUnknownNamespace = UINT16_MAX;

enum class NodeKind : uint8_t { Element, Text };

struct ParseLimits {
  uint32_t max_depth = 256;
  // Element and text nodes together; the tree cannot address more.
  uint64_t max_nodes = UINT32_MAX - 1;
};

struct ByteRange {
  uint64_t begin = 0;  // offset of '<' of the start tag
  uint64_t end = 0;    // one past the '>' of the end tag
};

struct Attribute {
  NsId ns;
  uint32_t local;  // index into the name table
  uint64_t value_offset;
  uint64_t value_size;
};

class Document;

// Result of Document::parse: the tree, or the reader's description of the
// fault including its line and column.
using ParseResult = kovo::Result<Document, std::string>;

class Document {
 public:
  static ParseResult parse(std::string_view text, const ParseLimits& limits = {});

  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The document element; kNoNode never happens for a parsed document.
  NodeId root() const { return nodes_.empty() ? kNoNode : 0; }
  uint32_t size() const { return static_cast<uint32_t>(nodes_.size()); }

  NodeKind kind(NodeId n) const { return nodes_[n].kind; }
  bool is_element(NodeId n) const { return nodes_[n].kind == NodeKind::Element; }
  NodeId parent(NodeId n) const { return nodes_[n].parent; }
  NodeId first_child(NodeId n) const { return nodes_[n].first_child; }
  NodeId next_sibling(NodeId n) const { return nodes_[n].next_sibling; }
  // One past the last descendant of n.
  NodeId subtree_end(NodeId n) const { return nodes_[n].subtree_end; }
  bool is_descendant(NodeId n, NodeId ancestor) const {
    return n > ancestor && n < nodes_[ancestor].subtree_end;
  }

  // Namespace handle for a URI, or kUnknownNamespace when the document never
  // uses it (then no element or attribute matches it).
  NsId find_namespace(std::string_view uri) const;
  NsId ns(NodeId n) const { return nodes_[n].ns; }
  std::string_view local_name(NodeId n) const { return names_[nodes_[n].local]; }
  bool is_element(NodeId n, NsId ns, std::string_view local) const {
    const Node& node = nodes_[n];
    return node.kind == NodeKind::Element && node.ns == ns && names_[node.local] == local;
  }

  // Text content of a text node (entities decoded, adjacent pieces joined).
  std::string_view text(NodeId n) const {
    const Node& node = nodes_[n];
    return node.kind == NodeKind::Text ? pool_view(node.u.text.offset, node.u.text.size) : std::string_view();
  }

  // REQUIRES: n is an element.
  ByteRange byte_range(NodeId n) const { return {nodes_[n].u.element.byte_begin, nodes_[n].u.element.byte_end}; }

  std::optional<std::string_view> attribute(NodeId n, NsId ns, std::string_view local) const;
  // First attribute with that local name, whatever its namespace.
  std::optional<std::string_view> attribute_by_local_name(NodeId n, std::string_view local) const;

  // First child element with that name, or kNoNode.
  NodeId first_child_element(NodeId n, NsId ns, std::string_view local) const;
  // Next sibling that is an element, or kNoNode.
  NodeId next_element_sibling(NodeId n) const;
  NodeId first_element_child(NodeId n) const;
  // Nearest proper ancestor with that name, or kNoNode.
  NodeId find_ancestor(NodeId n, NsId ns, std::string_view local) const;
  // First descendant (document order) with that name, or kNoNode.
  NodeId find_descendant(NodeId n, NsId ns, std::string_view local) const;

 private:
  // 48 bytes: large documents hold millions of nodes.
  struct Node {
    NodeKind kind = NodeKind::Element;
    NsId ns = kNoNamespace;
    uint32_t local = 0;
    NodeId parent = kNoNode;
    NodeId first_child = kNoNode;
    NodeId next_sibling = kNoNode;
    NodeId subtree_end = 0;
    union {
      struct {
        uint32_t attr_begin;
        uint32_t attr_count;
        uint64_t byte_begin;
        uint64_t byte_end;
      } element;
      struct {
        uint64_t offset;
        uint64_t size;
      } text;
    } u{};
  };

  Document() = default;
  std::string_view pool_view(uint64_t offset, uint64_t size) const {
    return std::string_view(pool_).substr(offset, size);
  }

  std::vector<Node> nodes_;
  std::vector<Attribute> attributes_;
  std::vector<std::string> names_;
  std::vector<std::string> namespaces_;  // index 0 is the empty namespace
  std::string pool_;

  friend class Builder;
};

}  // namespace kovo::xml
