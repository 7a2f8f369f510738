// Working records of one parse, shared by the passes that build the model.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ooxml_parser/document.h"
#include "xml_names.h"

namespace ooxml_parser {

using RelationshipMap = std::unordered_map<std::string, std::string>;
using NodeSet = std::unordered_set<NodeId>;

// A paragraph from the body walk until assembly turns it into Paragraph.
struct WalkedParagraph {
  // Assembly reads this record in place of the bare Paragraph. The counters below all start at
  // zero, and the optional fields stay empty unless the walk fills them.
  Paragraph paragraph;
  std::vector<TextRange> paragraph_toc_ranges;
  std::optional<std::string> num_id;
  uint32_t ilvl = 0;
  std::optional<std::string> style_id;
  std::optional<ParagraphIndent> direct_indent;
  uint32_t absorbed_marks = 0;
  uint32_t fill_length = 0;
  uint32_t text_length = 0;
  uint32_t cell_mark_count = 0;
  uint32_t hidden_length = 0;
  bool mark_deleted = false;
  bool continues_previous = false;
  NodeId source = kNoNode;  // the w:p (or w:tr of a row end) it stands for
};

// The kind of a field. FieldState holds the current kind in field_kind and a stack of kinds in
// kind_stack.
enum class FieldKind : uint8_t { None, Pending, Eq, Hyperlink, Toc, Other };

// WalkShared holds this by reference, and fold_field_begins and indented_markup_test take it by
// reference too. So the values persist from one paragraph walk to the next within a parse, instead
// of resetting per paragraph.
struct FieldState {
  std::vector<FieldKind> kind_stack;
  std::string instruction;
  std::vector<bool> open_beyond_stack;
  uint32_t pending_begins = 0;
  uint32_t field_depth = 0;
  bool in_field = false;
  bool para_id_differs = false;
  bool markup_not_indented = false;
  bool toc_open = false;
  std::optional<bool> indented_markup;
  FieldKind field_kind = FieldKind::None;
};

// One end of a comment anchor. build_comment_list copies para_id and offset unchanged into
// CommentAnchor, as either its start or its end.
struct CommentMarkPosition {
  std::optional<int32_t> para_id;
  uint32_t offset = 0;
};

// Input to build_comment_list. The two *_order maps give a comment id a sequence number, and
// range_start_order wins when an id is in both. The two position maps supply the anchor ends. When
// include_comments is false, no comment list is built at all.
struct CommentMarks {
  std::map<int64_t, uint32_t> range_start_order;
  std::map<int64_t, uint32_t> reference_order;
  std::map<int64_t, CommentMarkPosition> range_starts;
  std::map<int64_t, CommentMarkPosition> range_ends;
  uint32_t mark_counter = 0;
  bool include_comments = false;
};

// The revision held in RevisionCollector::pending. Its text and start/end positions can span more
// than one paragraph, since both a start and an end para id are kept.
struct PendingRevision {
  bool is_deletion = false;
  std::string author;
  std::string text;
  std::optional<std::string> date;
  std::optional<int32_t> start_para_id;
  std::optional<int32_t> end_para_id;
  uint32_t start_offset = 0;
  uint32_t end_offset = 0;
  NodeId next_paragraph = kNoNode;
  bool continued = false;
};

// Chooses which tracked-change kinds offer_revision_text accepts.
enum class RevisionFilter { InsertionsOnly, DeletionsOnly, Either };

// pending is a std::optional, so at most one PendingRevision is open at a time. It is kept apart
// from the revisions list.
struct RevisionCollector {
  bool enabled = false;
  std::vector<Revision> revisions;
  std::optional<PendingRevision> pending;
};

// Cell paths by the node number of a w:p or w:tr, outermost table first.
using TableCellMap = std::unordered_map<NodeId, std::vector<TableCell>>;

// Separate major and minor font slots, each with a Latin and an East Asian name. read_theme_fonts
// produces them, and read_run_properties and build_run_style_context consume them.
struct ThemeFonts {
  std::optional<std::string> major_latin;
  std::optional<std::string> major_east_asian;
  std::optional<std::string> minor_latin;
  std::optional<std::string> minor_east_asian;
};

// Made by build_run_style_context from the styles part and theme fonts. collect_styled_runs,
// collect_deleted_runs and build_consumed_paragraph then take it by const reference.
// style_run_properties is keyed by style id string.
struct RunStyleContext {
  RunProperties defaults;
  ThemeFonts theme_fonts;
  std::unordered_map<std::string, RunProperties> style_run_properties;
};

// --- tracked changes ---
void offer_revision_text(RevisionCollector& c, const Tree& t, NodeId element, RevisionFilter filter,
                         std::optional<int32_t> para_id, std::string_view piece, uint32_t length, uint32_t start);
void append_revision_text(RevisionCollector& c, bool is_deletion, std::string_view author,
                          std::optional<std::string_view> date, std::optional<int32_t> para_id,
                          std::string_view piece, uint32_t length, uint32_t start);
void flush_pending_revision(RevisionCollector& c);
// Answers by property element (w:trPr, w:tblPr, w:tcPr, w:pPr), so that a
// large property subtree is searched once per parse, not once per text.
using DeletionCache = std::unordered_map<NodeId, bool>;
bool properties_hold_deletion(const Tree& t, NodeId element, std::string_view property_name,
                              DeletionCache* cache = nullptr);
bool is_deleted_node(const Tree& t, NodeId element, DeletionCache* cache = nullptr);
struct KindedRun {
  NodeId run;
  std::string_view kind;
};
void collect_revision_runs(const Tree& t, NodeId element, std::vector<KindedRun>& out, std::string_view kind,
                           bool include_deleted);
std::string run_text(const Tree& t, NodeId run);

// --- tables ---
void collect_top_level_tables(const Tree& t, NodeId body, TableCellMap& map);
// What a w:tc or w:tbl declares through its property children: nothing, a
// w:textDirection without a value, or a direction. Cached per element so
// that asking for every paragraph of a large table stays linear.
struct DeclaredDirection {
  // Separates "no w:textDirection" from "w:textDirection without a value". value keeps its LrTb
  // default unless a direction was actually declared.
  enum class Kind : uint8_t { None, NoValue, Value } kind = Kind::None;
  TextDirection value = TextDirection::LrTb;
};
using DirectionCache = std::unordered_map<NodeId, DeclaredDirection>;
DeclaredDirection declared_direction(const Tree& t, NodeId cell_or_table, DirectionCache& cache);
std::optional<TextDirection> cell_text_direction(const Tree& t, NodeId element, DirectionCache& cache);
TextDirection parse_text_direction(std::string_view value);
void apply_cell_path(const TableCellMap& map, NodeId element, WalkedParagraph& record);

// --- images ---
std::optional<ImageRef> read_drawing_image(const Tree& t, NodeId element, const RelationshipMap* rels,
                                           uint32_t position);

// --- comments ---
std::optional<int64_t> read_comment_id(const Tree& t, NodeId element);
// Gives nullopt when comments are not requested, or when there is neither a comment element nor
// any mark. Otherwise it returns one Comment per comment element, followed by one per mark id that
// has no element.
std::optional<std::vector<Comment>> build_comment_list(std::optional<std::string_view> comments_part,
                                                       std::optional<std::string_view> extended_part,
                                                       const CommentMarks& marks);

// --- paragraph properties ---
struct ParagraphPropertiesRead {
  std::optional<std::string> style_id;
  std::optional<std::string> num_id;
  std::optional<uint32_t> level;
  std::optional<ParagraphIndent> direct_indent;
};
void read_paragraph_properties(const Tree& t, NodeId ppr, ParagraphPropertiesRead& acc);
std::string_view text_element_value(const Tree& t, NodeId text_element, std::string_view text);

// --- run formatting ---
RunProperties read_run_properties(const Tree& t, NodeId rpr, const ThemeFonts& theme);
RunStyleContext build_run_style_context(const XmlDoc* styles, const ThemeFonts& theme);
std::vector<Run> collect_styled_runs(const Tree& t, NodeId p, const RunStyleContext& ctx);
// Returned together so a caller gets the deleted runs and both paragraph-level flags from one call
// on p.
struct DeletedRunsResult {
  std::vector<Run> deleted_runs;
  bool has_paragraph_shading = false;
  bool has_paragraph_property_change = false;
};
DeletedRunsResult collect_deleted_runs(const Tree& t, NodeId p, const RunStyleContext& ctx);
ConsumedParagraph build_consumed_paragraph(const Tree& t, NodeId p, uint32_t paragraph_index,
                                           const RunStyleContext& ctx);

// --- theme ---
ThemeFonts read_theme_fonts(const XmlDoc* theme);

}  // namespace ooxml_parser
