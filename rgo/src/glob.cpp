/*
 * Compiles each glob into a small instruction program and runs it as a Thompson NFA over the path
 * text. Parser turns the glob into Tokens, folding literal characters and collecting character
 * classes into the CompiledGlob's class table; emit_sequence then lowers the tokens to Char, Any,
 * Class, Split and Jmp instructions ending in Match. is_match decodes the text one code point at a
 * time, case-folds it, and advances every live state in step using per-thread scratch vectors. A
 * GlobSet matches when any of its compiled globs does.
 */
#include "rgo/glob.h"

#include <unicode/uchar.h>

#include <cstdint>
#include <optional>

#include "kovo_unicode/utf.h"

namespace rgo {
namespace {

// Simple case folding via ICU; literals are folded at parse time and text at match time, so "A"
// and "a" compare equal.
char32_t fold(char32_t c) { return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)); }

struct Range {
  char32_t first;
  char32_t last;
};

struct CharClass {
  bool negated = false;
  std::vector<Range> ranges;

  bool contains_exact(char32_t c) const {
    for (const Range& r : ranges) {
      if (c >= r.first && c <= r.last) return true;
    }
    return false;
  }
  // Case-insensitive: a character belongs when any of its case variants
  // falls in one of the ranges.
  bool matches(char32_t c) const {
    const auto u = static_cast<UChar32>(c);
    // Trying the raw, folded, lower, upper and title forms means "[A-Z]" accepts "q" through its
    // upper form "Q"; negation is applied only after all of them.
    const bool in = contains_exact(c) || contains_exact(fold(c)) ||
                    contains_exact(static_cast<char32_t>(u_tolower(u))) ||
                    contains_exact(static_cast<char32_t>(u_toupper(u))) ||
                    contains_exact(static_cast<char32_t>(u_totitle(u)));
    return in != negated;
  }
};

// Char, Any and Class each consume one code point, Split and Jmp are followed without consuming,
// and Match accepts.
enum class Op : std::uint8_t { Char, Any, Class, Split, Jmp, Match };

struct Inst {
  Op op;
  char32_t c = 0;        // Char: folded character
  std::uint32_t x = 0;   // Class: class index; Split/Jmp: first target
  std::uint32_t y = 0;   // Split: second target
};

// Parsed glob, one level of alternatives deep (alternatives do not nest).
struct Token {
  enum Kind { Literal, AnyChar, Star, OptionalDirPrefix, Class, Alternates } kind = Literal;
  char32_t c = 0;
  std::uint32_t class_index = 0;
  std::vector<std::vector<Token>> branches;

  static Token of(Kind kind, char32_t c = 0, std::uint32_t class_index = 0) {
    Token t;
    t.kind = kind;
    t.c = c;
    t.class_index = class_index;
    return t;
  }
};

class Parser {
 public:
  Parser(std::string_view glob, std::vector<CharClass>& classes) : glob_(glob), classes_(classes) {}

  // seq points at the token list being filled: the top level, or the current branch while inside
  // braces. On "{" a fresh group collects branches, each "," starts a new branch, and "}" appends
  // the group to the top level. Outside braces "," is an ordinary character.
  std::optional<std::string> parse(std::vector<Token>& out) {
    std::vector<Token>* seq = &out;
    std::vector<std::vector<Token>>* branches = nullptr;
    Token group;
    while (at_ < glob_.size()) {
      const std::size_t token_start = at_;
      const char32_t c = kovo::unicode::decode_utf8(glob_, at_);
      switch (c) {
        case U'?':
          seq->push_back(Token::of(Token::AnyChar));
          break;
        case U'*':
          parse_star(*seq, token_start, branches != nullptr);
          break;
        case U'[': {
          if (auto err = parse_class(*seq)) return err;
          break;
        }
        case U'{':
          if (branches) return std::string("nested alternate groups are not allowed");
          group = Token::of(Token::Alternates);
          group.branches.emplace_back();
          branches = &group.branches;
          seq = &branches->back();
          break;
        case U'}':
          if (!branches) return std::string("unopened alternate group; missing '{'");
          // group is left moved-from here and is reassigned by the next "{".
          out.push_back(std::move(group));
          branches = nullptr;
          seq = &out;
          break;
        case U',':
          if (branches) {
            branches->emplace_back();
            seq = &branches->back();
          } else {
            seq->push_back(Token::of(Token::Literal, U','));
          }
          break;
        default:
          seq->push_back(Token::of(Token::Literal, fold(c)));
      }
    }
    if (branches) return std::string("unclosed alternate group; missing '}'");
    return std::nullopt;
  }

 private:
  // "**" as a whole path component: a leading "**/" also matches nothing at
  // all, so "**/a" matches "a". Since "*" crosses separators anyway, every
  // other use of "**" means the same as "*".
  void parse_star(std::vector<Token>& seq, std::size_t token_start, bool in_group) {
    const bool doubled = at_ < glob_.size() && glob_[at_] == '*';
    if (!doubled) {
      seq.push_back(Token::of(Token::Star));
      return;
    }
    ++at_;
    const bool at_start = token_start == 0;
    const bool slash_before = token_start > 0 && glob_[token_start - 1] == '/';
    const bool slash_after = at_ < glob_.size() && glob_[at_] == '/';
    if (!in_group && slash_after && (at_start || slash_before)) {
      ++at_;  // the "/" belongs to the optional prefix
      seq.push_back(Token::of(Token::OptionalDirPrefix));
      return;
    }
    seq.push_back(Token::of(Token::Star));
  }

  std::optional<std::string> parse_class(std::vector<Token>& seq) {
    CharClass cls;
    if (at_ < glob_.size() && (glob_[at_] == '!' || glob_[at_] == '^')) {
      cls.negated = true;
      ++at_;
    }
    bool first = true;
    for (;;) {
      // Running out of glob before a closing "]" is an error.
      if (at_ >= glob_.size()) return std::string("unclosed character class; missing ']'");
      char32_t lo = kovo::unicode::decode_utf8(glob_, at_);
      // A "]" right after "[" or "[!" is a member, so "[]a]" holds "]" and "a".
      if (lo == U']' && !first) break;
      first = false;
      char32_t hi = lo;
      // "a-z" is a range unless the "-" is the last character of the class.
      if (at_ + 1 < glob_.size() && glob_[at_] == '-' && glob_[at_ + 1] != ']') {
        ++at_;
        hi = kovo::unicode::decode_utf8(glob_, at_);
        // Ranges compare code points before any folding, so "[z-a]" fails.
        if (hi < lo) return std::string("invalid range; start is greater than end");
      }
      cls.ranges.push_back({lo, hi});
    }
    classes_.push_back(std::move(cls));
    // The token keeps only the index into the class table the parser shares with the compiled
    // glob.
    seq.push_back(Token::of(Token::Class, 0, static_cast<std::uint32_t>(classes_.size() - 1)));
    return std::nullopt;
  }

  std::string_view glob_;
  std::size_t at_ = 0;
  std::vector<CharClass>& classes_;
};

}  // namespace

// A Thompson NFA over the glob, run as a set of states so that matching
// costs at most (path length × program size) whatever the glob.
class CompiledGlob {
 public:
  static std::variant<std::unique_ptr<CompiledGlob>, std::string> compile(std::string_view glob) {
    auto compiled = std::unique_ptr<CompiledGlob>(new CompiledGlob);
    // UTF-8 is checked before parsing because the parser decodes code points from the glob.
    if (!kovo::unicode::is_valid_utf8(glob)) return std::string("glob is not valid UTF-8");
    std::vector<Token> tokens;
    Parser parser(glob, compiled->classes_);
    if (auto err = parser.parse(tokens)) return *err;
    compiled->emit_sequence(tokens);
    // Every program ends in one Match, the only state that accepts.
    compiled->prog_.push_back({Op::Match});
    return compiled;
  }

  bool is_match(std::string_view text) const {
    // State sets are kept per thread and reused: the walk tests every entry
    // it meets, so allocating them per call would dominate.
    struct Scratch {
      std::vector<std::uint32_t> current, next, stack;
      std::vector<std::uint64_t> mark;
      std::uint64_t generation = 0;
    };
    // The scratch is thread_local, so concurrent calls never share state.
    thread_local Scratch scratch;
    const std::size_t n = prog_.size();
    auto& [current, next, stack, mark, last_generation] = scratch;
    // mark[pc] equals the current generation once pc has been added in this step. The array is
    // zeroed only when a larger program needs more slots; otherwise a new generation number stands
    // in for clearing it.
    if (mark.size() < n) {
      mark.assign(n, 0);
      last_generation = 0;
    }
    current.clear();
    std::uint64_t generation = ++last_generation;
    add(current, 0, mark, generation, stack);
    std::size_t at = 0;
    // The loop stops early once no state is live, and the check after it then rejects the unread
    // rest.
    while (at < text.size() && !current.empty()) {
      const char32_t raw = kovo::unicode::decode_utf8(text, at);
      const char32_t c = fold(raw);
      generation = ++last_generation;
      next.clear();
      for (std::uint32_t pc : current) {
        const Inst& inst = prog_[pc];
        bool advance = false;
        switch (inst.op) {
          case Op::Char: advance = inst.c == c; break;
          case Op::Any: advance = true; break;
          // Classes get the raw character because CharClass::matches tries the case variants
          // itself.
          case Op::Class: advance = classes_[inst.x].matches(raw); break;
          default: break;
        }
        if (advance) add(next, pc + 1, mark, generation, stack);
      }
      current.swap(next);
    }
    if (at < text.size()) return false;
    // The whole text must be consumed with a Match state still live, so a glob matches the full
    // path and never just a part of it.
    for (std::uint32_t pc : current) {
      if (prog_[pc].op == Op::Match) return true;
    }
    return false;
  }

 private:
  CompiledGlob() = default;

  // Follows Split and Jmp from `start` and records the states that consume
  // a character (or accept).
  void add(std::vector<std::uint32_t>& set, std::uint32_t start, std::vector<std::uint64_t>& mark,
           std::uint64_t generation, std::vector<std::uint32_t>& stack) const {
    stack.clear();
    stack.push_back(start);
    while (!stack.empty()) {
      const std::uint32_t pc = stack.back();
      stack.pop_back();
      // The mark stops cycles such as a star's Jmp back to its Split, and keeps each state in the
      // set only once per step.
      if (mark[pc] == generation) continue;
      mark[pc] = generation;
      const Inst& inst = prog_[pc];
      if (inst.op == Op::Jmp) {
        stack.push_back(inst.x);
      } else if (inst.op == Op::Split) {
        // x is pushed last so it is visited first; the order does not change the result.
        stack.push_back(inst.y);
        stack.push_back(inst.x);
      } else {
        set.push_back(pc);
      }
    }
  }

  std::uint32_t here() const { return static_cast<std::uint32_t>(prog_.size()); }

  // Starting at pc 5 this emits 5 Split(6, 8), 6 Any, 7 Jmp 5: either skip to 8 or consume one
  // character and try again.
  void emit_star() {
    const std::uint32_t loop = here();
    prog_.push_back({Op::Split, 0, loop + 1, 0});
    prog_.push_back({Op::Any});
    prog_.push_back({Op::Jmp, 0, loop});
    prog_[loop].y = here();
  }

  void emit_sequence(const std::vector<Token>& tokens) {
    for (const Token& t : tokens) {
      switch (t.kind) {
        case Token::Literal: prog_.push_back({Op::Char, t.c}); break;
        case Token::AnyChar: prog_.push_back({Op::Any}); break;
        case Token::Star: emit_star(); break;
        case Token::Class: prog_.push_back({Op::Class, 0, t.class_index}); break;
        case Token::OptionalDirPrefix: {
          // The Split either runs the star and "/" or jumps past both, which makes the prefix
          // optional.
          const std::uint32_t split = here();
          prog_.push_back({Op::Split, 0, split + 1, 0});
          emit_star();
          prog_.push_back({Op::Char, U'/'});
          prog_[split].y = here();
          break;
        }
        // Each branch but the last is guarded by a Split whose second target is the next branch,
        // and ends with a Jmp patched to the group's end; the last branch falls through. An empty
        // branch, as in "{a,}", emits nothing and matches the empty text.
        case Token::Alternates: {
          std::vector<std::uint32_t> exits;
          for (std::size_t b = 0; b < t.branches.size(); ++b) {
            const bool last = b + 1 == t.branches.size();
            std::uint32_t split = 0;
            if (!last) {
              split = here();
              prog_.push_back({Op::Split, 0, split + 1, 0});
            }
            emit_sequence(t.branches[b]);
            if (!last) {
              exits.push_back(here());
              prog_.push_back({Op::Jmp});
              prog_[split].y = here();
            }
          }
          for (std::uint32_t e : exits) prog_[e].x = here();
          break;
        }
      }
    }
  }

  std::vector<Inst> prog_;
  std::vector<CharClass> classes_;
};

GlobSet::GlobSet() = default;
GlobSet::~GlobSet() = default;
GlobSet::GlobSet(GlobSet&&) noexcept = default;
GlobSet& GlobSet::operator=(GlobSet&&) noexcept = default;

bool GlobSet::is_match(std::string_view path_text) const {
  // Globs are tried in order and the first match wins; an empty set returns false.
  for (const auto& glob : globs_) {
    if (glob->is_match(path_text)) return true;
  }
  return false;
}

std::variant<GlobSet, GlobError> build_glob_set(const std::vector<std::string>& patterns) {
  GlobSet set;
  // The first glob that fails ends the build, and its text and message are returned; an empty
  // pattern list gives an empty set.
  for (const std::string& pattern : patterns) {
    auto compiled = CompiledGlob::compile(pattern);
    if (auto* message = std::get_if<std::string>(&compiled)) return GlobError{pattern, *message};
    set.globs_.push_back(std::move(std::get<std::unique_ptr<CompiledGlob>>(compiled)));
  }
  return set;
}

}  // namespace rgo
