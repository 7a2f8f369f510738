// The greedy arc-eager dependency parser.
#include <map>

#include "plimb/components.h"
#include "try.h"
#include "plimb/lexical.h"

namespace kovo::plimb {
namespace {

constexpr int64_t kNone = -1;


ParserError parser_error(ParserError::Kind k, std::string message = {}, uint64_t count = 0) {
  ParserError e;
  e.kind = k;
  e.message = std::move(message);
  e.count = count;
  return e;
}

ParserError model_error(ModelError m) {
  ParserError e;
  e.kind = ParserError::Kind::Model;
  e.model = std::move(m);
  return e;
}

// Positions given to the model must fit in 31 bits. kNone and anything at or above 2^31 become -1,
// which is how an absent position shows up in the features.
int32_t to_pos(int64_t v) { return v >= 0 && v < (int64_t{1} << 31) ? static_cast<int32_t>(v) : -1; }

// Holds the transition state for one document. The buffer is the untouched tail next_..n-1 plus
// rebuffer_, a stack of tokens that Reduce put back, whose last element is B0 when present. heads_
// uses kNone for "no head", and lefts_ and rights_ list each token's children in attachment order
// for the features.
class ParserState {
 public:
  explicit ParserState(const Doc& doc)
      : n_(doc.size()),
        heads_(n_, kNone),
        labels_(n_),
        lefts_(n_),
        rights_(n_),
        unshiftable_(n_, false),
        sent_starts_(n_, false),
        cannot_start_(n_, false) {
    // Takes preset boundaries from the document: 1 forces a sentence start, -1 forbids one, and
    // any other value leaves the parser free.
    for (size_t i = 0; i < n_; ++i) {
      sent_starts_[i] = doc[i].sent_start == 1;
      cannot_start_[i] = doc[i].sent_start == -1;
    }
    if (n_ > 0) sent_starts_[0] = true;
  }

  bool is_final() const { return stack_.empty() && buffer_length() == 0; }

  // Returns eight positions in fixed order: B0, B1, S0, S1, S2, the latest left child of B0, and
  // the latest left and right children of S0. Any missing position is -1.
  std::vector<int32_t> features() const {
    const int64_t b0 = B0(), s0 = S(0);
    return {to_pos(b0), to_pos(B1()), to_pos(s0), to_pos(S(1)), to_pos(S(2)),
            to_pos(last_of(lefts_, b0)), to_pos(last_of(lefts_, s0)), to_pos(last_of(rights_, s0))};
  }

  bool is_valid(const ParserMove& m) const {
    const uint64_t buf = buffer_length();
    const int64_t b0 = B0();
    switch (m.kind) {
      case ParserMove::Kind::Shift:
        if (stack_.empty()) return buf != 0;
        // With a non-empty stack, Shift needs a second buffered token, so the last buffered token
        // can only be attached by Right or left for Reduce. A sentence start at B0 also blocks
        // Shift and both arcs, so the stack must be drained first.
        return buf >= 2 && !flag(sent_starts_, b0) && !flag(unshiftable_, b0);
      case ParserMove::Kind::Reduce:
        // Reduce is always allowed with two or more stacked tokens. With just one, it needs an
        // empty buffer or a B0 that may begin a sentence, since emptying the stack leaves B0 to
        // start a new tree.
        return !stack_.empty() && (stack_.size() >= 2 || buf == 0 || !flag(cannot_start_, b0));
      case ParserMove::Kind::Left:
      case ParserMove::Kind::Right:
        if (stack_.empty() || buf == 0 || flag(sent_starts_, b0)) return false;
        // The subtok label may only join S0 to the token directly after it.
        return m.label != "subtok" || b0 == S(0) + 1;
      case ParserMove::Kind::Break: {
        const int64_t b1 = B1();
        // Allowed only when B1 directly follows B0 and the document neither already starts nor
        // forbids a sentence at B1.
        return buf >= 2 && b0 >= 0 && b1 == b0 + 1 && !flag(sent_starts_, b1) && !flag(cannot_start_, b1);
      }
    }
    return false;
  }

  Result<Unit, ParserError> apply(const ParserMove& m) {
    if (!is_valid(m)) {
      std::string feats = "[";
      const auto f = features();
      for (size_t i = 0; i < f.size(); ++i) feats += (i ? ", " : "") + std::to_string(f[i]);
      return err(parser_error(ParserError::Kind::InvalidMove,
                              "move " + m.diagnostic() + " is not valid for features " + feats + "]"));
    }
    switch (m.kind) {
      case ParserMove::Kind::Shift: shift(); break;
      case ParserMove::Kind::Reduce: {
        if (stack_.empty()) return err(parser_error(ParserError::Kind::InvalidMove, "reduce requires a non-empty stack"));
        const uint64_t top = stack_.back();
        // A token that has a head, or is the only one on the stack, is simply popped. A headless
        // token with others below it goes back to the buffer marked unshiftable. It cannot be
        // shifted again until a Left arc gives it a child, though Right may still attach it under
        // S0.
        if (heads_[top] != kNone || stack_.size() == 1) {
          stack_.pop_back();
        } else {
          stack_.pop_back();
          unshiftable_[top] = true;
          rebuffer_.push_back(top);
        }
        break;
      }
      case ParserMove::Kind::Left: {
        const int64_t b0 = B0(), s0 = S(0);
        if (b0 < 0) return err(parser_error(ParserError::Kind::InvalidMove, "left arc requires a non-empty buffer"));
        if (s0 < 0) return err(parser_error(ParserError::Kind::InvalidMove, "left arc requires a non-empty stack"));
        add_arc(b0, s0, m.label);
        // B0 has just gained a child, so any unshiftable mark set by Reduce is cleared.
        unshiftable_[b0] = false;
        stack_.pop_back();
        break;
      }
      case ParserMove::Kind::Right: {
        const int64_t b0 = B0(), s0 = S(0);
        if (s0 < 0) return err(parser_error(ParserError::Kind::InvalidMove, "right arc requires a non-empty stack"));
        if (b0 < 0) return err(parser_error(ParserError::Kind::InvalidMove, "right arc requires a non-empty buffer"));
        // Right hangs B0 under S0, then moves B0 onto the stack so it can collect its own right
        // children.
        add_arc(s0, b0, m.label);
        shift();
        break;
      }
      case ParserMove::Kind::Break: {
        const int64_t b1 = B1();
        if (b1 < 0) return err(parser_error(ParserError::Kind::InvalidMove, "break requires two buffered tokens"));
        // Only the boundary flag changes; no token moves. The flag then blocks Shift and arcs once
        // B1 becomes B0.
        sent_starts_[b1] = true;
        break;
      }
    }
    return Unit{};
  }

  size_t size() const { return n_; }
  std::vector<int64_t>& heads() { return heads_; }
  std::vector<std::optional<std::string>>& labels() { return labels_; }

 private:
  // Example: n = 10, next_ = 7 and one rebuffered token give 4 buffered tokens.
  uint64_t buffer_length() const { return n_ - next_ + rebuffer_.size(); }
  int64_t B0() const {
    if (!rebuffer_.empty()) return static_cast<int64_t>(rebuffer_.back());
    return next_ < n_ ? static_cast<int64_t>(next_) : kNone;
  }
  // With two or more rebuffered tokens, B1 is the second from the back. With exactly one, B0 is
  // that token, so B1 is next_.
  int64_t B1() const {
    if (rebuffer_.size() >= 2) return static_cast<int64_t>(rebuffer_[rebuffer_.size() - 2]);
    const uint64_t v = rebuffer_.size() == 1 ? next_ : next_ + 1;
    return v < n_ ? static_cast<int64_t>(v) : kNone;
  }
  int64_t S(size_t depth) const {
    return stack_.size() > depth ? static_cast<int64_t>(stack_[stack_.size() - 1 - depth]) : kNone;
  }
  static int64_t last_of(const std::vector<std::vector<uint64_t>>& lists, int64_t x) {
    if (x < 0 || lists[x].empty()) return kNone;
    return static_cast<int64_t>(lists[x].back());
  }
  bool flag(const std::vector<bool>& flags, int64_t pos) const {
    return pos >= 0 && static_cast<uint64_t>(pos) < n_ && flags[pos];
  }
  void shift() {
    if (!rebuffer_.empty()) {
      stack_.push_back(rebuffer_.back());
      rebuffer_.pop_back();
    } else {
      stack_.push_back(next_++);
    }
  }
  // A child that already has a head is first removed from its old head's child list, so last_of
  // never reports a token that now belongs elsewhere. Left can re-attach an S0 that Right attached
  // earlier.
  void add_arc(int64_t head, int64_t child, const std::string& label) {
    if (heads_[child] != kNone) {
      const int64_t h = heads_[child];
      auto& list = child < h ? lefts_[h] : rights_[h];
      auto it = std::find(list.begin(), list.end(), static_cast<uint64_t>(child));
      if (it != list.end()) list.erase(it);
    }
    (child < head ? lefts_[head] : rights_[head]).push_back(static_cast<uint64_t>(child));
    heads_[child] = head;
    labels_[child] = label;
  }

  size_t n_;
  std::vector<uint64_t> stack_, rebuffer_;
  std::vector<int64_t> heads_;
  std::vector<std::optional<std::string>> labels_;
  std::vector<std::vector<uint64_t>> lefts_, rights_;
  std::vector<bool> unshiftable_, sent_starts_, cannot_start_;
  uint64_t next_ = 0;
};

}  // namespace

// A label of the form x||y asks for the token to hang under a y-labelled token below its current
// head. A breadth-first search runs down from the head over child tokens, skipping whitespace
// tokens, the token itself and visited ones. The first child labelled exactly y becomes the new
// head. The label becomes x whether or not a match is found.
void reattach_decorated_arcs(const Doc& doc, std::vector<int64_t>& heads,
                             std::vector<std::optional<std::string>>& labels) {
  const size_t n = doc.size();
  std::vector<bool> space(n);
  for (size_t i = 0; i < n; ++i) space[i] = is_space_text(doc[i].text);
  for (size_t j = 0; j < n; ++j) {
    if (!labels[j]) continue;
    const size_t bars = labels[j]->find("||");
    if (bars == std::string::npos) continue;
    const std::string x = labels[j]->substr(0, bars);
    const std::string y = labels[j]->substr(bars + 2);
    if (heads[j] != kNone) {
      std::vector<bool> visited(n, false);
      std::vector<size_t> level = {static_cast<size_t>(heads[j])};
      visited[heads[j]] = true;
      bool found = false;
      while (!level.empty() && !found) {
        std::vector<size_t> next;
        for (size_t h : level) {
          // Children are found by scanning every token for heads[k] == h in index order, so the
          // leftmost match at the shallowest level wins.
          for (size_t k = 0; k < n && !found; ++k) {
            if (heads[k] != static_cast<int64_t>(h) || k == h || k == j || space[k] || visited[k]) continue;
            if (labels[k] && *labels[k] == y) {
              heads[j] = static_cast<int64_t>(k);
              found = true;
            } else {
              visited[k] = true;
              next.push_back(k);
            }
          }
          if (found) break;
        }
        level = std::move(next);
      }
    }
    labels[j] = x;
  }
}

// Each token follows its head chain for at most n steps to a root: a token with no head or headed
// by itself. Each root then marks the smallest-index token that reaches it. Example: heads [1, -1,
// 1, 4, -1] give roots 1 and 4, reached first by tokens 0 and 3, so sentences start at 0 and 3. A
// walk that ends on a non-root, as in a cycle, marks nothing.
std::vector<bool> sentence_starts_from_heads(const std::vector<int64_t>& heads) {
  const size_t n = heads.size();
  std::map<size_t, size_t> smallest;  // root -> smallest token reaching it
  for (size_t k = 0; k < n; ++k) {
    size_t cur = k;
    for (size_t steps = 0; steps < n; ++steps) {
      const int64_t h = heads[cur];
      if (h == kNone || h == static_cast<int64_t>(cur) || static_cast<uint64_t>(h) >= n) break;
      cur = static_cast<size_t>(h);
    }
    auto [it, inserted] = smallest.emplace(cur, k);
    if (!inserted && k < it->second) it->second = k;
  }
  std::vector<bool> starts(n, false);
  bool any = false;
  for (size_t l = 0; l < n; ++l) {
    if (heads[l] != kNone && heads[l] != static_cast<int64_t>(l)) continue;
    auto it = smallest.find(l);
    if (it != smallest.end()) {
      starts[it->second] = true;
      any = true;
    }
  }
  // If no root was found, the first token is still made a sentence start.
  if (!any && n > 0) starts[0] = true;
  return starts;
}

std::string ParserMove::diagnostic() const {
  switch (kind) {
    case Kind::Shift: return "Shift";
    case Kind::Reduce: return "Reduce";
    case Kind::Left: return "Left(" + debug_quote(label) + ")";
    case Kind::Right: return "Right(" + debug_quote(label) + ")";
    case Kind::Break: return "Break(" + debug_quote(label) + ")";
  }
  return {};
}

std::string ParserError::describe() const {
  switch (kind) {
    case Kind::Model: return "parser model: " + model.describe();
    case Kind::MissingComponent: return "parser component not found: " + message;
    case Kind::Invalid:
    case Kind::InvalidMove: return message;
    case Kind::NoValidMove: return "no valid move after " + std::to_string(count) + " moves";
    case Kind::StepLimit: return "parse did not end within " + std::to_string(count) + " moves";
    case Kind::IndexOverflow: return "token index " + std::to_string(count) + " does not fit in 31 bits";
  }
  return {};
}

// S and D name Shift and Reduce. Any other name is a one-letter prefix, a dash and a label, so
// 'L-nsubj' is Left with the label nsubj. The label may be empty, as in 'R-', and prefixes longer
// than one letter are rejected.
Result<ParserMove, ParserError> parse_parser_move(std::string_view name) {
  if (name == "S") return ParserMove{ParserMove::Kind::Shift, ""};
  if (name == "D") return ParserMove{ParserMove::Kind::Reduce, ""};
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos)
    return err(parser_error(ParserError::Kind::InvalidMove, "invalid move name " + std::string(name)));
  if (dash != 1)
    return err(parser_error(ParserError::Kind::InvalidMove,
                            "unsupported move prefix " + std::string(name.substr(0, dash))));
  ParserMove m;
  switch (name[0]) {
    case 'B': m.kind = ParserMove::Kind::Break; break;
    case 'L': m.kind = ParserMove::Kind::Left; break;
    case 'R': m.kind = ParserMove::Kind::Right; break;
    default:
      return err(parser_error(ParserError::Kind::InvalidMove, "unsupported move prefix " + std::string(name.substr(0, 1))));
  }
  m.label = std::string(name.substr(2));
  return m;
}

Result<DependencyParser, ParserError> build_dependency_parser(const Bundle& bundle, std::string_view component) {
  const ComponentManifest* c = find_component_by_name(bundle.manifest, component);
  if (!c) return err(parser_error(ParserError::Kind::MissingComponent, std::string(component)));
  auto model = build_transition_model(bundle, component);
  if (!model) return err(model_error(std::move(model).error()));
  // Score column j is taken as the score of move j, so the two counts must match exactly.
  if (model->output_width() != c->moves.size())
    return err(parser_error(ParserError::Kind::Invalid, "model has " + std::to_string(model->output_width()) +
                                                            " score classes but " + std::to_string(c->moves.size()) +
                                                            " exported moves"));
  DependencyParser p;
  for (const std::string& name : c->moves) {
    auto m = parse_parser_move(name);
    if (!m) return m.take_error();
    p.moves.push_back(std::move(*m));
  }
  p.model = std::move(*model);
  return p;
}

// Precomputes the lower layer once for all token rows. It then scores the current features and
// applies the best valid move until stack and buffer are both empty. It returns the indices of the
// applied moves in order.
Result<std::vector<uint64_t>, ParserError> run_dependency_parser(const DependencyParser& parser, Doc& doc,
                                                                 const Matrix& tokens) {
  const uint64_t n = doc.size();
  // The tok2vec rows must line up one-to-one with the document's tokens.
  if (tokens.rows != n)
    return err(parser_error(ParserError::Kind::Invalid, "document has " + std::to_string(n) + " tokens but tok2vec has " +
                                                            std::to_string(tokens.rows) + " rows"));
  auto table = precompute_lower(parser.model, tokens);
  if (!table) return err(model_error(std::move(table).error()));
  ParserState state(doc);
  // Step cap in case the parse never reaches a final state. For n = 10 tokens it allows 68 moves.
  const uint64_t limit = 6 * n + 8;
  std::vector<uint64_t> applied;
  while (!state.is_final()) {
    if (applied.size() >= limit) return err(parser_error(ParserError::Kind::StepLimit, "", limit));
    auto scores = score_state(parser.model, *table, state.features());
    if (!scores) return err(model_error(std::move(scores).error()));
    std::optional<size_t> best;
    for (size_t j = 0; j < parser.moves.size(); ++j) {
      if (!state.is_valid(parser.moves[j])) continue;
      // Greedy choice of the highest score among valid moves. The strict > keeps the lowest index
      // on a tie.
      if (!best || (*scores)[j] > (*scores)[*best]) best = j;
    }
    if (!best) return err(parser_error(ParserError::Kind::NoValidMove, "", applied.size()));
    auto ok = state.apply(parser.moves[*best]);
    if (!ok) return ok.take_error();
    applied.push_back(*best);
  }
  auto& heads = state.heads();
  auto& labels = state.labels();
  // Decorated labels are resolved before sentence starts are derived, because moving a head can
  // change which root a token reaches.
  reattach_decorated_arcs(doc, heads, labels);
  const std::vector<bool> starts = sentence_starts_from_heads(heads);
  for (uint64_t i = 0; i < n; ++i) {
    // The 31-bit range is checked before any token is written, so an overflow error leaves doc
    // unchanged.
    if (heads[i] != kNone && (to_pos(heads[i]) < 0 || to_pos(static_cast<int64_t>(i)) < 0))
      return err(parser_error(ParserError::Kind::IndexOverflow, "",
                              to_pos(heads[i]) < 0 ? static_cast<uint64_t>(heads[i]) : i));
  }
  const uint64_t root = symbol_id("ROOT");
  for (uint64_t i = 0; i < n; ++i) {
    DocToken& t = doc[i];
    t.sent_start = starts[i] ? 1 : -1;
    if (heads[i] == kNone) {
      t.head = 0;
      t.dep = root;
      continue;
    }
    // Heads are stored as relative offsets, so token 5 headed by token 2 gets -3. A headless token
    // gets offset 0 and the ROOT label.
    t.head = static_cast<int32_t>(heads[i] - static_cast<int64_t>(i));
    if (!labels[i]) {
      t.dep = root;
    } else {
      const std::string& l = *labels[i];
      // Only the text before any || becomes the label id.
      t.dep = symbol_id(std::string_view(l).substr(0, l.find("||")));
    }
  }
  return applied;
}

// Linear search for a node with exactly this name.
bool has_node_named(const ComponentManifest& c, std::string_view name) {
  for (const NodeManifest& n : c.nodes)
    if (n.name == name) return true;
  return false;
}

}  // namespace kovo::plimb
