#include <cmark.h>

#include <memory>

#include "kovo_unicode/utf.h"
#include "orvane_parsers/text_parsers.h"

namespace orvane {
namespace {

struct HeadingEntry {
  int level;
  std::string title;
};

// Every block copies the heading titles, so they count against the budget
// beside its text.
void flush_markdown_block(std::vector<ParsedBlock>& blocks, const std::vector<HeadingEntry>& stack,
                          std::string& buffer, TextBudget* budget) {
  std::string_view trimmed = kovo::unicode::trim_white_space(buffer);
  if (!trimmed.empty()) {
    std::uint64_t size = trimmed.size();
    for (const auto& h : stack) size += h.title.size();
    if (!budget || budget->take(size)) {
      ParsedBlock block;
      block.text = std::string(trimmed);
      for (const auto& h : stack) block.heading_path.push_back(h.title);
      blocks.push_back(std::move(block));
    }
  }
  buffer.clear();
}

bool in_tight_item(cmark_node* paragraph) {
  cmark_node* item = cmark_node_parent(paragraph);
  if (!item || cmark_node_get_type(item) != CMARK_NODE_ITEM) return false;
  cmark_node* list = cmark_node_parent(item);
  return list && cmark_node_get_list_tight(list);
}

struct NodeDeleter {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterDeleter {
  void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};

}  // namespace

std::vector<ParsedBlock> parse_markdown(std::string_view text, TextBudget* budget) {
  std::vector<ParsedBlock> blocks;
  std::vector<HeadingEntry> stack;
  std::string buffer;
  std::unique_ptr<cmark_node, NodeDeleter> doc(cmark_parse_document(text.data(), text.size(), CMARK_OPT_DEFAULT));
  if (!doc) return blocks;
  std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(doc.get()));
  cmark_event_type event;
  while ((event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE && !(budget && budget->exceeded())) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    const cmark_node_type type = cmark_node_get_type(node);
    const bool enter = event == CMARK_EVENT_ENTER;
    switch (type) {
      case CMARK_NODE_HEADING:
        if (enter) {
          flush_markdown_block(blocks, stack, buffer, budget);
        } else {
          const int level = cmark_node_get_heading_level(node);
          std::string title(kovo::unicode::trim_white_space(buffer));
          buffer.clear();
          while (!stack.empty() && stack.back().level >= level) stack.pop_back();
          stack.push_back({level, std::move(title)});
        }
        break;
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
      case CMARK_NODE_CODE_BLOCK:
        if (const char* literal = cmark_node_get_literal(node)) buffer += literal;
        break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        buffer.push_back(' ');
        break;
      case CMARK_NODE_PARAGRAPH:
        // Items of a tight list hold their text without a paragraph of
        // their own: only the item end breaks the line.
        if (!enter && !in_tight_item(node)) buffer.push_back('\n');
        break;
      case CMARK_NODE_ITEM:
        if (!enter) buffer.push_back('\n');
        break;
      case CMARK_NODE_LIST:
        if (!enter) flush_markdown_block(blocks, stack, buffer, budget);
        break;
      default:
        break;
    }
  }
  flush_markdown_block(blocks, stack, buffer, budget);
  return blocks;
}

}  // namespace orvane
