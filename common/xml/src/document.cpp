/*
 * Builds a Document from XML text by taking expat's start, end and text callbacks through an
 * ExpatSession and appending one node per element or text run in document order. A stack of open
 * elements supplies each new node's parent and the previous sibling to link it to; closing an
 * element records where its tag ends and where its subtree ends. Local names and namespace URIs
 * are each stored once and referenced by index, while attribute values and texts are appended to
 * one string pool and referenced by offset and size. The lookup methods then scan these arrays:
 * children through sibling links, ancestors through parent links, descendants as a plain index
 * range.
 */
#include "kovo_xml/document.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "expat_session.h"

namespace kovo::xml {

namespace {
// Transparent hash; together with std::equal_to<> it lets find() take a string_view without
// building a std::string key.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using NameIndex = std::unordered_map<std::string, uint32_t, StringHash, std::equal_to<>>;
}  // namespace

class Builder {
 public:
  // Namespace 0 is the empty URI, so an unqualified name has ns == kNoNamespace and
  // find_namespace("") returns it.
  Builder(const ParseLimits& limits) : limits_(limits) {
    doc_.namespaces_.emplace_back();
    ns_index_.emplace("", kNoNamespace);
  }

  ParseResult run(std::string_view text) {
    if (!session_.create(this, &Builder::on_start, &Builder::on_end, &Builder::on_text))
      return std::string("XML error: out of memory");
    // Markup-heavy documents average well under 32 bytes per node; reserving
    // up front avoids repeated regrowth of the two big arrays.
    doc_.nodes_.reserve(std::min<size_t>(text.size() / 32 + 16, limits_.max_nodes));
    doc_.pool_.reserve(text.size() / 2);
    // A failed read returns the session's fault, which is the first stop reason or expat's own
    // message, followed by line and column.
    if (!session_.feed(text, true)) return session_.fault();
    if (doc_.nodes_.empty()) return std::string("XML error: no element found");
    // The tree is moved out, so a Builder serves one parse; Document::parse makes a fresh one each
    // time.
    return std::move(doc_);
  }

 private:
  // Expat hands every handler the ExpatSession, and the session holds the Builder as its user
  // pointer.
  static Builder& self(void* session) { return ExpatSession::owner<Builder>(session); }

  void stop(std::string reason) { session_.stop(std::move(reason)); }

  bool room_for_node() {
    // Two bounds: the caller's limit, and kNoNode, which must stay unused as an id. Example: with
    // max_nodes 3 and three nodes stored, 3+1 > 3 refuses a fourth.
    if (doc_.nodes_.size() + 1 > limits_.max_nodes || doc_.nodes_.size() + 1 >= kNoNode) {
      stop("XML error: too many nodes");
      return false;
    }
    return true;
  }

  // Gives each distinct local name one index into names_; the map keeps its own copy of the key
  // and does not point into names_.
  uint32_t intern_name(std::string_view name) {
    auto it = name_index_.find(name);
    if (it != name_index_.end()) return it->second;
    const auto id = static_cast<uint32_t>(doc_.names_.size());
    doc_.names_.emplace_back(name);
    name_index_.emplace(std::string(name), id);
    return id;
  }

  // Splits "uri\nlocal" into a namespace handle and an interned local name.
  bool split_name(const XML_Char* raw, NsId& ns, uint32_t& local) {
    std::string_view name(raw);
    const size_t sep = name.find(kNsSeparator);
    if (sep == std::string_view::npos) {
      ns = kNoNamespace;
      local = intern_name(name);
      return true;
    }
    const std::string_view uri = name.substr(0, sep);
    // Most names of a part share one or two namespaces.
    if (last_ns_ != kNoNamespace && uri == doc_.namespaces_[last_ns_]) {
      ns = last_ns_;
      local = intern_name(name.substr(sep + 1));
      return true;
    }
    auto it = ns_index_.find(uri);
    if (it == ns_index_.end()) {
      // Ids must stay below kUnknownNamespace, so at most 65535 namespaces, the empty one
      // included.
      if (doc_.namespaces_.size() >= kUnknownNamespace) {
        stop("XML error: too many namespaces");
        return false;
      }
      const auto id = static_cast<NsId>(doc_.namespaces_.size());
      doc_.namespaces_.emplace_back(uri);
      it = ns_index_.emplace(std::string(uri), id).first;
    }
    ns = it->second;
    last_ns_ = ns;
    local = intern_name(name.substr(sep + 1));
    return true;
  }

  // Links the node as the last child of the innermost open element; OpenElement keeps that last
  // child, so appending never walks the sibling chain. subtree_end starts as id+1, which is final
  // for text and is overwritten when an element closes.
  NodeId append_node(Document::Node node) {
    const auto id = static_cast<NodeId>(doc_.nodes_.size());
    node.parent = open_.empty() ? kNoNode : open_.back().id;
    if (!open_.empty()) {
      OpenElement& parent = open_.back();
      if (parent.last_child == kNoNode) {
        doc_.nodes_[parent.id].first_child = id;
      } else {
        doc_.nodes_[parent.last_child].next_sibling = id;
      }
      parent.last_child = id;
    }
    node.subtree_end = id + 1;
    doc_.nodes_.push_back(node);
    return id;
  }

  static void XMLCALL on_start(void* user, const XML_Char* name, const XML_Char** atts) {
    Builder& b = self(user);
    // open_.size() is the depth before this element. With max_depth 3, a fourth nested start sees
    // 3 open and stops the parse.
    if (b.session_.depth_exceeded(b.open_.size(), b.limits_.max_depth)) return;
    if (!b.room_for_node()) return;
    // A tag ends any text run, so text after it starts a new node.
    b.text_open_ = false;
    Document::Node node;
    node.kind = NodeKind::Element;
    if (!b.split_name(name, node.ns, node.local)) return;
    // At a start event expat's byte index is the '<' of the tag, counted from the start of the
    // whole text.
    node.u.element.byte_begin = static_cast<uint64_t>(XML_GetCurrentByteIndex(b.session_.parser()));
    node.u.element.attr_begin = static_cast<uint32_t>(b.doc_.attributes_.size());
    // Expat passes attributes as name/value pairs ending in a null name.
    for (const XML_Char** a = atts; a[0] != nullptr; a += 2) {
      Attribute attr{};
      if (!b.split_name(a[0], attr.ns, attr.local)) return;
      const std::string_view value(a[1]);
      attr.value_offset = b.doc_.pool_.size();
      attr.value_size = value.size();
      b.doc_.pool_.append(value);
      if (b.doc_.attributes_.size() >= std::numeric_limits<uint32_t>::max()) {
        b.stop("XML error: too many attributes");
        return;
      }
      b.doc_.attributes_.push_back(attr);
    }
    // The element's attributes are a contiguous run of attributes_ starting at attr_begin.
    node.u.element.attr_count = static_cast<uint32_t>(b.doc_.attributes_.size()) - node.u.element.attr_begin;
    const NodeId id = b.append_node(node);
    b.open_.push_back(OpenElement{id, kNoNode});
  }

  // Descendants are all appended by now, so nodes_.size() is one past the last of them.
  static void XMLCALL on_end(void* user, const XML_Char*) {
    Builder& b = self(user);
    if (b.open_.empty()) return;
    b.text_open_ = false;
    const NodeId id = b.open_.back().id;
    b.open_.pop_back();
    Document::Node& node = b.doc_.nodes_[id];
    // The end event's index plus its byte count is one past its '>'; for a self-closing tag the
    // end event covers the same tag, so the range is the whole "<x/>".
    node.u.element.byte_end = static_cast<uint64_t>(XML_GetCurrentByteIndex(b.session_.parser())) +
                              static_cast<uint64_t>(XML_GetCurrentByteCount(b.session_.parser()));
    node.subtree_end = static_cast<NodeId>(b.doc_.nodes_.size());
  }

  // Expat may split character data over several calls (entity, CDATA section, character
  // reference); while text_open_ is set they extend the same node. Text outside any element is
  // dropped.
  static void XMLCALL on_text(void* user, const XML_Char* s, int len) {
    Builder& b = self(user);
    if (b.open_.empty() || len <= 0) return;
    if (b.text_open_) {
      b.doc_.pool_.append(s, static_cast<size_t>(len));
      // nodes_.back() is the text node here, because only this handler sets text_open_ and every
      // tag clears it.
      b.doc_.nodes_.back().u.text.size += static_cast<uint64_t>(len);
      return;
    }
    if (!b.room_for_node()) return;
    Document::Node node;
    node.kind = NodeKind::Text;
    node.u.text.offset = b.doc_.pool_.size();
    node.u.text.size = static_cast<uint64_t>(len);
    b.doc_.pool_.append(s, static_cast<size_t>(len));
    b.append_node(node);
    b.text_open_ = true;
  }

  ParseLimits limits_;
  ExpatSession session_;
  Document doc_;
  struct OpenElement {
    NodeId id;
    NodeId last_child;
  };
  // Stack of elements whose end tag has not been seen, innermost last.
  std::vector<OpenElement> open_;
  bool text_open_ = false;
  NameIndex name_index_;
  std::unordered_map<std::string, NsId, StringHash, std::equal_to<>> ns_index_;
  NsId last_ns_ = kNoNamespace;
};

ParseResult Document::parse(std::string_view text, const ParseLimits& limits) {
  Builder builder(limits);
  return builder.run(text);
}

// Linear scan; returns kUnknownNamespace when the URI was never read, which matches no node.
NsId Document::find_namespace(std::string_view uri) const {
  for (size_t i = 0; i < namespaces_.size(); ++i) {
    if (namespaces_[i] == uri) return static_cast<NsId>(i);
  }
  return kUnknownNamespace;
}

// Only an exact namespace and local name match; the first matching attribute of the element wins,
// and a text node has none.
std::optional<std::string_view> Document::attribute(NodeId n, NsId ns, std::string_view local) const {
  const Node& node = nodes_[n];
  if (node.kind != NodeKind::Element) return std::nullopt;
  for (uint32_t i = 0; i < node.u.element.attr_count; ++i) {
    const Attribute& a = attributes_[node.u.element.attr_begin + i];
    if (a.ns == ns && names_[a.local] == local) return pool_view(a.value_offset, a.value_size);
  }
  return std::nullopt;
}

std::optional<std::string_view> Document::attribute_by_local_name(NodeId n, std::string_view local) const {
  const Node& node = nodes_[n];
  if (node.kind != NodeKind::Element) return std::nullopt;
  for (uint32_t i = 0; i < node.u.element.attr_count; ++i) {
    const Attribute& a = attributes_[node.u.element.attr_begin + i];
    if (names_[a.local] == local) return pool_view(a.value_offset, a.value_size);
  }
  return std::nullopt;
}

NodeId Document::first_child_element(NodeId n, NsId ns, std::string_view local) const {
  for (NodeId c = nodes_[n].first_child; c != kNoNode; c = nodes_[c].next_sibling) {
    if (is_element(c, ns, local)) return c;
  }
  return kNoNode;
}

NodeId Document::next_element_sibling(NodeId n) const {
  for (NodeId c = nodes_[n].next_sibling; c != kNoNode; c = nodes_[c].next_sibling) {
    if (nodes_[c].kind == NodeKind::Element) return c;
  }
  return kNoNode;
}

NodeId Document::first_element_child(NodeId n) const {
  for (NodeId c = nodes_[n].first_child; c != kNoNode; c = nodes_[c].next_sibling) {
    if (nodes_[c].kind == NodeKind::Element) return c;
  }
  return kNoNode;
}

NodeId Document::find_ancestor(NodeId n, NsId ns, std::string_view local) const {
  for (NodeId a = nodes_[n].parent; a != kNoNode; a = nodes_[a].parent) {
    if (is_element(a, ns, local)) return a;
  }
  return kNoNode;
}

// In document order the descendants of n are exactly n+1 .. subtree_end-1, so a flat loop finds
// the first one in order; text nodes in the range fail is_element.
NodeId Document::find_descendant(NodeId n, NsId ns, std::string_view local) const {
  const NodeId end = nodes_[n].subtree_end;
  for (NodeId d = n + 1; d < end; ++d) {
    if (is_element(d, ns, local)) return d;
  }
  return kNoNode;
}

}  // namespace kovo::xml
