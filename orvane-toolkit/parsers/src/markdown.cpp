#include <cmark.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// cmark builds the whole tree before it can be walked, at up to a hundred
// bytes per byte of input (an empty paragraph is a node, its text another).
// Its allocations go through this arena, which counts them; past the limit
// while parsing, the arena jumps back out of cmark's C code and frees what
// cmark held, all at once.
class TreeArena {
 public:
  explicit TreeArena(std::uint64_t limit) : limit_(limit) {}
  ~TreeArena() { release_all(); }
  TreeArena(const TreeArena&) = delete;
  TreeArena& operator=(const TreeArena&) = delete;

  void* allocate(std::size_t size) {
    if (size > SIZE_MAX - sizeof(Header) - kOverhead) std::abort();  // as cmark does when memory runs out
    charge(size + kOverhead);
    auto* h = static_cast<Header*>(std::calloc(1, sizeof(Header) + size));
    if (!h) std::abort();  // as cmark's own allocator does
    link(h, size);
    return h + 1;
  }

  void* reallocate(void* p, std::size_t size) {
    if (!p) return allocate(size);
    Header* h = static_cast<Header*>(p) - 1;
    const std::size_t old = h->size;
    if (size > SIZE_MAX - sizeof(Header) - kOverhead) std::abort();
    if (size > old) charge(size - old);  // the overhead was charged with the first size
    unlink(h);
    auto* moved = static_cast<Header*>(std::realloc(h, sizeof(Header) + size));
    if (!moved) std::abort();
    used_ -= old;
    link(moved, size);
    used_ -= kOverhead;  // link charged it again
    return moved + 1;
  }

  void release(void* p) {
    if (!p) return;
    Header* h = static_cast<Header*>(p) - 1;
    unlink(h);
    used_ -= h->size + kOverhead;
    std::free(h);
  }

  void release_all() {
    while (head_) release(head_ + 1);
  }

  std::jmp_buf jump;
  bool parsing = false;   // a jump is only taken while cmark parses
  bool exceeded = false;

 private:
  struct alignas(std::max_align_t) Header {
    Header* prev;
    Header* next;
    std::size_t size;
  };
  // What a block costs beside its size: the header and the C allocator's
  // own bookkeeping. cmark makes many small blocks, so the sizes alone
  // would count half of the memory.
  static constexpr std::size_t kOverhead = sizeof(Header) + 16;

  void charge(std::size_t more) {
    if (parsing && (more > limit_ || used_ > limit_ - more)) {
      exceeded = true;
      parsing = false;
      std::longjmp(jump, 1);
    }
  }
  void link(Header* h, std::size_t size) {
    h->size = size;
    h->prev = nullptr;
    h->next = head_;
    if (head_) head_->prev = h;
    head_ = h;
    used_ += size + kOverhead;
  }
  void unlink(Header* h) {
    if (h->prev) h->prev->next = h->next;
    else head_ = h->next;
    if (h->next) h->next->prev = h->prev;
  }

  std::uint64_t limit_;
  std::uint64_t used_ = 0;
  Header* head_ = nullptr;
};

// cmark's allocator carries no context: the arena of the parse running on
// this thread.
thread_local TreeArena* current_arena = nullptr;

void* arena_calloc(std::size_t count, std::size_t size) {
  const std::size_t total = size != 0 && count > SIZE_MAX / size ? SIZE_MAX : count * size;
  return current_arena->allocate(total);
}
void* arena_realloc(void* p, std::size_t size) { return current_arena->reallocate(p, size); }
void arena_free(void* p) { current_arena->release(p); }
cmark_mem arena_mem = {arena_calloc, arena_realloc, arena_free};

// Only trivially destructible state lives between the setjmp and cmark's
// frames: the arena may jump back here from inside an allocation.
cmark_node* build_tree(std::string_view text, TreeArena& arena) {
  if (setjmp(arena.jump) != 0) return nullptr;
  arena.parsing = true;
  cmark_parser* parser = cmark_parser_new_with_mem(CMARK_OPT_DEFAULT, &arena_mem);
  cmark_parser_feed(parser, text.data(), text.size());
  cmark_node* doc = cmark_parser_finish(parser);
  cmark_parser_free(parser);
  arena.parsing = false;
  return doc;
}

std::vector<ParsedBlock> walk_markdown(std::string_view text, TextBudget* budget, TreeArena& arena) {
  std::vector<ParsedBlock> blocks;
  std::vector<HeadingEntry> stack;
  std::string buffer;
  std::unique_ptr<cmark_node, NodeDeleter> doc(build_tree(text, arena));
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

std::vector<ParsedBlock> run_markdown(std::string_view text, TextBudget* budget, TreeArena& arena) {
  TreeArena* outer = current_arena;
  current_arena = &arena;
  auto blocks = walk_markdown(text, budget, arena);
  current_arena = outer;
  return blocks;
}

}  // namespace

std::vector<ParsedBlock> parse_markdown(std::string_view text) {
  TreeArena arena(UINT64_MAX);
  return run_markdown(text, nullptr, arena);
}

Result<std::vector<ParsedBlock>> parse_markdown_within_budget(std::string_view text, std::uint64_t text_limit,
                                                              std::uint64_t tree_limit) {
  TextBudget budget(text_limit);
  TreeArena arena(tree_limit);
  auto blocks = run_markdown(text, &budget, arena);
  if (arena.exceeded)
    return CoreError::parse("markdown: the parsed document needs more than " + std::to_string(tree_limit >> 20) +
                            " MiB, the limit for one file");
  if (budget.exceeded()) return text_budget_exceeded();
  return blocks;
}

}  // namespace orvane
