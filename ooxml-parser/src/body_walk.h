// The body walk: one w:p element into the paragraph's texts, hidden ranges,
// deleted texts and positions, with the field, hyperlink and ruby rules.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "build_state.h"

namespace ooxml_parser {

// State of one parse that every walk shares.
struct WalkShared {
  const Tree& t;
  NodeSet& processed;
  const std::vector<NodeId>& sections;  // the body's w:sectPr, document order
  FieldState& fields;
  CommentMarks& marks;
  RevisionCollector& revisions;
  NodeId body;
  const RelationshipMap* rels;  // null when the package has no relationships part
  // Per-parse caches that keep every walk linear in its paragraph.
  DeletionCache deletion_cache = {};
  std::unordered_map<NodeId, NodeId> last_paragraph_of_cell = {};
  std::unordered_map<NodeId, NodeId> last_hyperlink_child = {};
  DirectionCache directions = {};
};

// Walks P and every paragraph of the table rows met inside it. Nested walks
// run on an explicit stack, so input nesting never deepens the call stack.
std::vector<WalkedParagraph> walk_paragraph(WalkShared& shared, NodeId p, bool section_break);

bool is_field_begin_only(const Tree& t, NodeId p);
void fold_field_begins(const Tree& t, NodeId p, FieldState& fields);
bool indented_markup_test(const Tree& t, FieldState& fields, NodeId body);

}  // namespace ooxml_parser
