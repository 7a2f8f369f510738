// Finding the parts of a Flat OPC text or a .docx archive, and the two
// parse entry points.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "document_assembly.h"
#include "kovo_unicode/utf.h"
#include "kovo_zip/archive.h"
#include "ooxml_parser/parse.h"

namespace ooxml_parser {

namespace {

constexpr std::string_view kDocumentPart = "/word/document.xml";
constexpr std::string_view kNumberingPart = "/word/numbering.xml";
constexpr std::string_view kStylesPart = "/word/styles.xml";
constexpr std::string_view kRelationshipsPart = "/word/_rels/document.xml.rels";
constexpr std::string_view kCommentsPart = "/word/comments.xml";
constexpr std::string_view kCommentsExtendedPart = "/word/commentsExtended.xml";
constexpr std::string_view kFootnotesPart = "/word/footnotes.xml";
constexpr std::string_view kEndnotesPart = "/word/endnotes.xml";
constexpr std::string_view kThemePart = "/word/theme/theme1.xml";

// The plain block search's markers; it steps past them by their length.
constexpr std::string_view kPartNameAttribute = "pkg:name=";
constexpr std::string_view kPartOpen = "<pkg:part";
constexpr std::string_view kPartClose = "</pkg:part>";

}  // namespace

std::optional<std::string_view> read_part_name(std::string_view start_tag) {
  const size_t at = start_tag.find(kPartNameAttribute);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t q = at + kPartNameAttribute.size();
  if (q >= start_tag.size() || (start_tag[q] != '"' && start_tag[q] != '\'')) return std::nullopt;
  const size_t close = start_tag.find(start_tag[q], q + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return start_tag.substr(q + 1, close - q - 1);
}

std::optional<std::string_view> read_part_content(std::string_view content) {
  const size_t open = content.find("<pkg:xmlData");
  if (open == std::string_view::npos) return std::nullopt;
  const size_t gt = content.find('>', open);
  if (gt == std::string_view::npos) return std::nullopt;
  const size_t close = content.find("</pkg:xmlData>", gt);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view text = content.substr(gt + 1, close - gt - 1);
  const auto is_trim = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  while (!text.empty() && is_trim(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_trim(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  return text;
}

namespace {

// The slots of the part index, in the order of kPartNames.
enum PartSlot : size_t {
  kDocumentSlot, kNumberingSlot, kStylesSlot, kRelationshipsSlot, kCommentsSlot, kCommentsExtendedSlot,
  kFootnotesSlot, kEndnotesSlot, kThemeSlot, kSlotCount,
};
constexpr std::array<std::string_view, kSlotCount> kPartNames = {
    kDocumentPart,  kNumberingPart, kStylesPart,   kRelationshipsPart, kCommentsPart,
    kCommentsExtendedPart, kFootnotesPart, kEndnotesPart, kThemePart,
};

// Every part a parse may use, found in one pass over the package text, so
// that the notes and the theme need no second search. The plain block
// search keeps each occurrence of a name with its block number (a package
// may repeat a name); the tree search keeps the first part of each name.
struct PartIndex {
  struct Occurrence {
    size_t block = 0;
    std::string_view content;
  };
  std::array<std::vector<Occurrence>, kSlotCount> found;
  bool from_tree = false;
};

// Plain block search over every <pkg:part>; false when the text has no
// package root or no document part this way.
bool index_part_blocks(std::string_view text, PartIndex& index) {
  if (text.find("<pkg:package") == std::string_view::npos) return false;
  size_t pos = 0;
  for (size_t block = 0;; ++block) {
    const size_t open = text.find(kPartOpen, pos);
    if (open == std::string_view::npos) break;
    const size_t gt = text.find('>', open);
    if (gt == std::string_view::npos) break;
    const size_t close = text.find(kPartClose, gt);
    if (close == std::string_view::npos) break;
    auto name = read_part_name(text.substr(open, gt - open + 1));
    auto content = read_part_content(text.substr(gt + 1, close - gt - 1));
    if (name && content) {
      for (size_t i = 0; i < kSlotCount; ++i) {
        if (*name == kPartNames[i]) index.found[i].push_back({block, *content});
      }
    }
    pos = close + kPartClose.size();
  }
  return !index.found[kDocumentSlot].empty();
}

// The parts of `group` as a search for just those names sees them: it stops
// at the block where the last of them is first found, and a later part of a
// name up to there replaces an earlier one.
template <size_t N>
std::array<std::optional<std::string_view>, N> pick_parts(const PartIndex& index,
                                                          const std::array<PartSlot, N>& group) {
  std::array<std::optional<std::string_view>, N> out;
  size_t stop = 0;
  for (PartSlot slot : group) {
    const auto& found = index.found[slot];
    if (found.empty() || index.from_tree) {
      stop = SIZE_MAX;
      break;
    }
    stop = std::max(stop, found.front().block);
  }
  for (size_t i = 0; i < N; ++i) {
    for (const PartIndex::Occurrence& o : index.found[group[i]]) {
      if (o.block > stop) break;
      out[i] = o.content;
    }
  }
  return out;
}

// Each group of parts is picked as its own search would have found it: the
// document's parts, with the comment parts when comments are asked for, and
// the notes and theme for styled runs.
AssemblyInput package_input(const PartIndex& index, const ParseOptions& options) {
  AssemblyInput in;
  if (options.include_comments) {
    auto p = pick_parts(index, std::array<PartSlot, 6>{kDocumentSlot, kNumberingSlot, kStylesSlot, kRelationshipsSlot,
                                                       kCommentsSlot, kCommentsExtendedSlot});
    in.document = *p[0];
    in.numbering = p[1];
    in.styles = p[2];
    in.relationships = p[3];
    in.comments = p[4];
    in.comments_extended = p[5];
  } else {
    auto p = pick_parts(index, std::array<PartSlot, 4>{kDocumentSlot, kNumberingSlot, kStylesSlot, kRelationshipsSlot});
    in.document = *p[0];
    in.numbering = p[1];
    in.styles = p[2];
    in.relationships = p[3];
  }
  if (options.read_notes_and_theme) {
    auto notes = pick_parts(index, std::array<PartSlot, 3>{kFootnotesSlot, kEndnotesSlot, kThemeSlot});
    in.footnotes = notes[0];
    in.endnotes = notes[1];
    in.theme = notes[2];
  }
  return in;
}

std::optional<std::string_view> find_part_in_tree(const Tree& t, std::string_view source, std::string_view name) {
  const NodeId root = t.doc.root();
  for (NodeId c = t.doc.first_child(root); c != kNoNode; c = t.doc.next_sibling(c)) {
    if (!t.doc.is_element(c, t.pkg, "part")) continue;
    auto part_name = t.doc.attribute(c, t.pkg, "name");
    if (!part_name || *part_name != name) continue;
    const NodeId data = t.doc.first_child_element(c, t.pkg, "xmlData");
    if (data == kNoNode) return std::nullopt;
    const NodeId element = t.doc.first_element_child(data);
    if (element == kNoNode) return std::nullopt;
    const auto range = t.doc.byte_range(element);
    return source.substr(range.begin, range.end - range.begin);
  }
  return std::nullopt;
}

struct FindResult {
  std::string error;
  std::optional<PartIndex> index;  // absent: not a package, the text is the document part
};

// The block search first; a package it cannot read is parsed as XML once.
FindResult find_package_parts(std::string_view text) {
  FindResult r;
  if (text.find("pkg:package") == std::string_view::npos) return r;
  PartIndex index;
  if (index_part_blocks(text, index)) {
    r.index = std::move(index);
    return r;
  }
  auto parsed = read_part_xml(text);
  if (!parsed.ok()) {
    r.error = parsed.error();
    return r;
  }
  const Tree t(parsed.value());
  if (!t.doc.is_element(t.doc.root(), t.pkg, "package")) return r;
  PartIndex tree_index;
  tree_index.from_tree = true;
  for (size_t i = 0; i < kSlotCount; ++i) {
    if (auto part = find_part_in_tree(t, text, kPartNames[i])) tree_index.found[i].push_back({0, *part});
  }
  if (tree_index.found[kDocumentSlot].empty()) return r;
  r.index = std::move(tree_index);
  return r;
}

ParseResult from_assembly(AssemblyResult&& a) {
  ParseResult r;
  r.document = std::move(a.document);
  r.error = std::move(a.error);
  return r;
}

ParseResult failure(std::string error) {
  ParseResult r;
  r.error = std::move(error);
  return r;
}

}  // namespace

ParseResult parse_ooxml_package(std::string_view text, const ParseOptions& options) {
  FindResult found = find_package_parts(text);
  if (!found.error.empty()) return failure(std::move(found.error));
  AssemblyInput in;
  if (found.index) {
    in = package_input(*found.index, options);
  } else {
    in.document = text;
  }
  in.include_comments = options.include_comments;
  in.include_revisions = options.include_revisions;
  in.styled_runs = options.read_notes_and_theme;
  return from_assembly(build_document_model(in));
}

namespace {

struct EntryText {
  enum class Status { Ok, Missing, Error } status = Status::Missing;
  std::string text;
};

// The entry of a part in the archive: its part name without the leading '/'.
std::string_view entry_name(PartSlot slot) { return kPartNames[slot].substr(1); }

EntryText read_zip_entry_text(kovo::zip::Archive& archive, std::string_view name) {
  EntryText out;
  kovo::zip::Entry entry = archive.read(name);
  switch (entry.status) {
    case kovo::zip::EntryStatus::NotFound:
      return out;
    case kovo::zip::EntryStatus::OpenFailed:
      out.status = EntryText::Status::Error;
      out.text = "zip entry error: " + entry.message;
      return out;
    case kovo::zip::EntryStatus::ReadFailed:
      out.status = EntryText::Status::Error;
      out.text = "zip entry read error: " + entry.message;
      return out;
    case kovo::zip::EntryStatus::Ok:
      break;
  }
  if (!kovo::unicode::is_valid_utf8(entry.data)) {
    out.status = EntryText::Status::Error;
    out.text = "zip entry read error: stream did not contain valid UTF-8";
    return out;
  }
  out.status = EntryText::Status::Ok;
  out.text = std::move(entry.data);
  return out;
}

}  // namespace

ParseResult parse_docx_file(const std::filesystem::path& path, const ParseOptions& options) {
  auto opened = kovo::zip::Archive::open(path);
  if (!opened) {
    const bool io = opened.error().kind == kovo::zip::OpenErrorKind::Io;
    return failure((io ? "I/O error: " : "zip error: ") + opened.error().message);
  }
  kovo::zip::Archive& archive = *opened;
  EntryText document = read_zip_entry_text(archive, entry_name(kDocumentSlot));
  if (document.status == EntryText::Status::Error) return failure(std::move(document.text));
  if (document.status == EntryText::Status::Missing) return failure(std::string(entry_name(kDocumentSlot)) + " not found");

  // A broken supporting entry fails the parse; a broken comments entry is
  // read as a missing one.
  constexpr std::array<PartSlot, 3> kSupporting = {kNumberingSlot, kStylesSlot, kRelationshipsSlot};
  std::array<EntryText, 3> supporting;
  for (size_t i = 0; i < kSupporting.size(); ++i) {
    supporting[i] = read_zip_entry_text(archive, entry_name(kSupporting[i]));
    if (supporting[i].status == EntryText::Status::Error) return failure(std::move(supporting[i].text));
  }
  EntryText comments, extended;
  if (options.include_comments) {
    comments = read_zip_entry_text(archive, entry_name(kCommentsSlot));
    extended = read_zip_entry_text(archive, entry_name(kCommentsExtendedSlot));
  }
  auto present = [](const EntryText& e) -> std::optional<std::string_view> {
    if (e.status != EntryText::Status::Ok) return std::nullopt;
    return std::string_view(e.text);
  };
  AssemblyInput in;
  in.document = document.text;
  in.numbering = present(supporting[0]);
  in.styles = present(supporting[1]);
  in.relationships = present(supporting[2]);
  in.comments = present(comments);
  in.comments_extended = present(extended);
  in.include_comments = options.include_comments;
  in.include_revisions = options.include_revisions;
  return from_assembly(build_document_model(in));
}

}  // namespace ooxml_parser
