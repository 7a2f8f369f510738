// Reading and validation of "YYSF" version 1 blobs, then the loader's steps.
#include <algorithm>
#include <cstring>

#include "analyses.h"
#include "dravik_lint_core/lint_item.h"
#include "kovo_unicode/utf.h"

namespace youjiyougo_prebuilt {

namespace {

// Every short read and a blob under nine bytes report this same text.
constexpr const char* kTruncated = "truncated compiled youjiyougo rules";

// A failure is carried as the text itself; nothing past it is read.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}

  // Bounds are checked as remaining bytes (size minus pos_), and pos_ never passes the size, so
  // the check cannot wrap.
  bool byte(std::uint8_t& v) {
    if (b_.size() - pos_ < 1) return fail(kTruncated);
    v = b_[pos_++];
    return true;
  }
  bool u32(std::uint32_t& v) {
    if (b_.size() - pos_ < 4) return fail(kTruncated);
    // The bytes are read little-endian: 01 02 00 00 gives 0x0201, which is 513.
    v = static_cast<std::uint32_t>(b_[pos_]) | static_cast<std::uint32_t>(b_[pos_ + 1]) << 8 |
        static_cast<std::uint32_t>(b_[pos_ + 2]) << 16 | static_cast<std::uint32_t>(b_[pos_ + 3]) << 24;
    pos_ += 4;
    return true;
  }
  bool str(std::string& out) {
    std::uint32_t n = 0;
    if (!u32(n)) return false;
    // The length is checked against the remaining bytes before the view is formed. pos_ moves only
    // after the UTF-8 check passes.
    if (b_.size() - pos_ < n) return fail(kTruncated);
    std::string_view s(reinterpret_cast<const char*>(b_.data() + pos_), n);
    if (!kovo::unicode::is_valid_utf8(s)) return fail("invalid UTF-8 in compiled youjiyougo rules");
    out.assign(s);
    pos_ += n;
    return true;
  }
  // Each id takes four bytes, so a count larger than the remaining data fails at the first short
  // read. Partial output is left behind, but callers drop it because they return the error.
  bool ids(std::vector<std::uint32_t>& out) {
    std::uint32_t n = 0;
    if (!u32(n)) return false;
    out.clear();
    if (n) out.reserve(4);  // grows with what is read, never from the count
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint32_t v = 0;
      if (!u32(v)) return false;
      out.push_back(v);
    }
    return true;
  }
  // Only the first error is kept, and later failures cannot overwrite it. The function always
  // returns false, so a caller can write return r.fail(...).
  bool fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
    return false;
  }
  // The decoder checks this only after every section and analysis, so leftover bytes reject the
  // whole blob.
  bool at_end() const { return pos_ == b_.size(); }
  std::string& error() { return error_; }

 private:
  std::span<const std::uint8_t> b_;
  std::size_t pos_ = 9;  // header and node count are read before the Reader
  std::string error_;
};

// Capacity never follows the count read from the blob, so an untrusted count cannot force a large
// allocation.
template <class T>
void reserve_small(std::vector<T>& v, std::uint32_t count) {
  if (count) v.reserve(4);
}

// The name must pass is_valid_feature_name, and the index it returns is what gets stored. On
// failure the error is the prefix followed by the name itself.
bool read_feature_name(Reader& r, std::uint32_t& out, const char* what) {
  std::string name;
  if (!r.str(name)) return false;
  auto [ok, index] = dravik_lint_core::is_valid_feature_name(name);
  if (!ok) return r.fail(std::string(what) + name);
  out = static_cast<std::uint32_t>(index);
  return true;
}

// Child ids are stored unchecked here because they may point to nodes read later. Range checks
// wait for check_node_references, which runs after all sections are read.
bool read_node(Reader& r, Node& n) {
  std::uint8_t tag = 0;
  if (!r.byte(tag)) return false;
  switch (tag) {
    case 0: n.kind = NodeKind::LineStart; return true;
    case 1: n.kind = NodeKind::LineEnd; return true;
    case 2: n.kind = NodeKind::Choice; return r.ids(n.children);
    case 3: n.kind = NodeKind::Sequence; return r.ids(n.children);
    case 4: {
      n.kind = NodeKind::Repeat;
      std::uint32_t max = 0;
      if (!r.u32(n.child) || !r.u32(n.min) || !r.u32(max)) return false;
      // A max equal to kUnbounded leaves n.max as it was; any other value is assigned.
      if (max != kUnbounded) n.max = max;
      return true;
    }
    case 5: n.kind = NodeKind::LogicalAnd; return r.ids(n.children);
    case 6: n.kind = NodeKind::LogicalNot; return r.u32(n.child);
    case 7: {
      n.kind = NodeKind::ModeWrapper;
      std::uint8_t mode = 0;
      if (!r.u32(n.child) || !r.byte(mode)) return false;
      // Only mode bytes 0 to 2 reach the cast to MatchMode; a byte of 3 or more is rejected.
      if (mode > 2) return r.fail("invalid match mode in compiled rules");
      n.mode = static_cast<MatchMode>(mode);
      return true;
    }
    case 8: {
      n.kind = NodeKind::ConvertLayer;
      std::uint32_t count = 0;
      if (!r.u32(n.child) || !r.u32(count)) return false;
      reserve_small(n.attributes, count);
      for (std::uint32_t i = 0; i < count; ++i) {
        ConvertAttribute a;
        std::uint8_t kind = 0;
        if (!read_feature_name(r, a.target, "invalid target feature ") || !r.byte(kind)) return false;
        // Attribute kind 0 carries literal text and kind 1 names a source feature; any other kind
        // rejects the blob.
        if (kind == 0) {
          if (!r.str(a.literal)) return false;
        } else if (kind == 1) {
          a.derived = true;
          if (!read_feature_name(r, a.source, "invalid source feature ")) return false;
        } else {
          return r.fail("invalid convert value in compiled rules");
        }
        n.attributes.push_back(std::move(a));
      }
      return true;
    }
    case 9: {
      std::uint8_t kind = 0;
      if (!r.byte(kind)) return false;
      switch (kind) {
        case 0: {
          n.kind = NodeKind::ClassSymbol;
          std::uint8_t rel = 0;
          std::uint32_t count = 0;
          if (!r.byte(rel) || !r.u32(count)) return false;
          // Any nonzero relation byte counts as true.
          n.relation = rel != 0;
          reserve_small(n.conditions, count);
          for (std::uint32_t i = 0; i < count; ++i) {
            std::pair<std::uint32_t, std::string> c;
            if (!r.u32(c.first) || !r.str(c.second)) return false;
            n.conditions.push_back(std::move(c));
          }
          return true;
        }
        case 1: {
          n.kind = NodeKind::WordSymbol;
          std::uint32_t count = 0;
          if (!r.u32(count)) return false;
          reserve_small(n.words, count);
          for (std::uint32_t i = 0; i < count; ++i) {
            std::string w;
            if (!r.str(w)) return false;
            n.words.push_back(std::move(w));
          }
          // Every word symbol gets a lazy index cell, and word_symbol_index later relies on it
          // being there. Symbols with five or more words also get sorted positions: for the words
          // c, a, b, e, d the positions are 1, 2, 0, 4, 3.
          n.lazy = std::make_shared<LazyWordIndex>();
          if (n.words.size() >= 5) {
            n.sorted.resize(n.words.size());
            for (std::uint32_t i = 0; i < n.sorted.size(); ++i) n.sorted[i] = i;
            std::sort(n.sorted.begin(), n.sorted.end(),
                      [&](std::uint32_t a, std::uint32_t b) { return n.words[a] < n.words[b]; });
          }
          return true;
        }
        case 2: n.kind = NodeKind::BosSymbol; return true;
        case 3: n.kind = NodeKind::EosSymbol; return true;
        default: return r.fail("invalid matcher in compiled rules");
      }
    }
    case 10: return r.fail("unresolved parser in compiled rules");
    default: return r.fail("invalid parser node in compiled rules");
  }
}

// Kind 1 is a matched-text part with no payload, and kind 0 is followed by literal text.
bool read_parts(Reader& r, std::vector<MessagePart>& parts) {
  std::uint32_t count = 0;
  if (!r.u32(count)) return false;
  reserve_small(parts, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t kind = 0;
    if (!r.byte(kind)) return false;
    MessagePart p;
    if (kind == 1) {
      p.matched = true;
    } else if (kind == 0) {
      if (!r.str(p.text)) return false;
    } else {
      return r.fail("invalid message generator in compiled rules");
    }
    parts.push_back(std::move(p));
  }
  return true;
}

// A summary is two flag bytes (unconstrained, then line_start) followed by a count-prefixed word
// list.
bool read_summary(Reader& r, CandidateSummary& s) {
  std::uint8_t a = 0, b = 0;
  std::uint32_t count = 0;
  if (!r.byte(a) || !r.byte(b) || !r.u32(count)) return false;
  s.unconstrained = a != 0;
  s.line_start = b != 0;
  reserve_small(s.words, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string w;
    if (!r.str(w)) return false;
    s.words.push_back(std::move(w));
  }
  return true;
}

// The field order is fixed: name, pattern id, parts, replacement flag, then summary. Flag 0 means
// no replacement and flag 1 means replacement parts follow.
bool read_message(Reader& r, CompiledMessage& m) {
  if (!r.str(m.name) || !r.u32(m.pattern) || !read_parts(r, m.parts)) return false;
  std::uint8_t flag = 0;
  if (!r.byte(flag)) return false;
  if (flag == 1) {
    m.replacement.emplace();
    if (!read_parts(r, *m.replacement)) return false;
  } else if (flag != 0) {
    return r.fail("invalid replacement generator flag");
  }
  return read_summary(r, m.summary);
}

bool read_convert(Reader& r, CompiledConvert& c) {
  std::uint32_t count = 0;
  if (!r.u32(count)) return false;
  reserve_small(c.conditions, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::pair<std::uint32_t, std::string> cond;
    if (!r.u32(cond.first) || !r.str(cond.second)) return false;
    c.conditions.push_back(std::move(cond));
  }
  std::string value;
  if (!r.u32(c.target) || !r.str(value)) return false;
  c.value = std::make_shared<const std::string>(std::move(value));
  return true;
}

// Each section here is a u32 count followed by that many records, and the first bad record stops
// the read.
template <class T, class F>
bool read_records(Reader& r, std::vector<T>& out, F&& read_one) {
  std::uint32_t count = 0;
  if (!r.u32(count)) return false;
  reserve_small(out, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    T record;
    if (!read_one(r, record)) return false;
    out.push_back(std::move(record));
  }
  return true;
}

}  // namespace

// The sections are read in a fixed order: nodes, messages, phrases, converts, KEIHYO selection.
// Structural checks and the analyses come next, and the trailing-byte check comes last.
Decoded<std::shared_ptr<const CompiledRuleSet>> decode_compiled_rules(std::span<const std::uint8_t> blob,
                                                                     bool preprocess) {
  // Nothing is read from a blob that cannot hold its header and node count.
  if (blob.size() < 9) return std::string(kTruncated);
  if (std::memcmp(blob.data(), "YYSF\x01", 5) != 0) {
    return std::string("invalid compiled youjiyougo rule header");
  }
  // The node count is read little-endian from bytes 5 to 8, in the same layout Reader::u32 uses.
  const std::uint32_t node_count = static_cast<std::uint32_t>(blob[5]) |
                                   static_cast<std::uint32_t>(blob[6]) << 8 |
                                   static_cast<std::uint32_t>(blob[7]) << 16 |
                                   static_cast<std::uint32_t>(blob[8]) << 24;
  auto rules = std::make_shared<CompiledRuleSet>();
  Reader r(blob);
  reserve_small(rules->nodes, node_count);
  for (std::uint32_t i = 0; i < node_count; ++i) {
    Node n;
    if (!read_node(r, n)) return std::move(r.error());
    rules->nodes.push_back(std::move(n));
  }
  if (!read_records(r, rules->messages, read_message)) return std::move(r.error());
  if (!read_records(r, rules->phrases, [](Reader& rd, CompiledPhrase& p) {
        return rd.u32(p.pattern) && read_summary(rd, p.summary);
      })) {
    return std::move(r.error());
  }
  if (!read_records(r, rules->converts, read_convert)) return std::move(r.error());
  if (!r.ids(rules->keihyo_selection)) return std::move(r.error());

  // Selection ids must be below the message count and must not repeat. With three messages, the
  // selection 0, 2, 2 passes the range check but fails as a duplicate. Only the main set must have
  // a non-empty selection.
  const std::size_t message_count = rules->messages.size();
  for (std::uint32_t s : rules->keihyo_selection) {
    if (s >= message_count) return std::string("invalid KEIHYO message selection in compiled rules");
  }
  if (!preprocess && rules->keihyo_selection.empty()) {
    return std::string("compiled rules have no KEIHYO message selection");
  }
  std::vector<bool> seen(message_count, false);
  for (std::uint32_t s : rules->keihyo_selection) {
    if (seen[s]) return std::string("duplicate KEIHYO message selection in compiled rules");
    seen[s] = true;
  }
  // References are checked before any analysis that follows node ids.
  if (auto e = check_node_references(*rules)) return std::move(*e);

  const std::vector<Node>& nodes = rules->nodes;
  for (CompiledMessage& m : rules->messages) {
    auto fast = classify_message(nodes, m);
    if (!fast.ok()) return fast.error();
    m.fast = std::move(fast.value());
    // A message with no fast classification must lower to a linear pattern, or the whole blob is
    // rejected.
    if (m.fast.kind == FastMessage::Kind::None) {
      m.linear = lower_to_linear(nodes, m.pattern);
      if (!m.linear) return "message " + m.name + " cannot be lowered to the prebuilt-rule evaluator";
      m.linear->first_step_covered = first_step_covered(nodes, *m.linear, m.summary);
    }
    // BracketBalance messages alone skip the recursion check.
    if (m.fast.kind != FastMessage::Kind::BracketBalance && is_recursive(nodes, m.pattern)) {
      return "recursive message " + m.name + " is not supported by the prebuilt-rule runtime";
    }
  }
  for (CompiledPhrase& p : rules->phrases) {
    // A phrase that cannot be lowered is kept, with no linear form.
    p.linear = lower_to_linear(nodes, p.pattern);
    if (p.linear) p.linear->first_step_covered = first_step_covered(nodes, *p.linear, p.summary);
  }
  rules->messages.shrink_to_fit();
  rules->phrases.shrink_to_fit();
  // The full rule index covers every message id from 0 to n−1. The KEIHYO index, over the
  // selection only, is built later by keihyo_view.
  IdList all(message_count);
  for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
  rules->rule_index = build_rule_index(*rules, all);
  auto phrase_index = build_phrase_candidate_index(*rules, preprocess);
  if (!phrase_index.ok()) return phrase_index.error();
  rules->phrase_index = std::move(phrase_index.value());
  rules->convert_trie = build_convert_trie(rules->converts);
  compute_node_sharing(*rules);
  // This check runs after all the analyses, so a blob with trailing bytes is rejected only after
  // the full load work is done.
  if (!r.at_end()) return std::string("trailing bytes in compiled youjiyougo rules");
  return std::shared_ptr<const CompiledRuleSet>(std::move(rules));
}

// LeadingNegation and BracketBalance messages go to start. A message with summary words is filed
// under each of them, and also under start if line_start is set. Unconstrained or empty summaries
// fall back to the leading literal, or to always when none is found.
RuleIndex build_rule_index(const CompiledRuleSet& rules, const IdList& messages) {
  RuleIndex idx;
  auto feature_list = [&](std::uint32_t selector, const std::string& text) -> IdList& {
    // idx.feature stays sorted by selector because each new selector is inserted at its
    // lower_bound. Given selectors 2 and 7, a new 5 lands between them.
    auto it = std::lower_bound(idx.feature.begin(), idx.feature.end(), selector,
                               [](const auto& e, std::uint32_t s) { return e.first < s; });
    if (it == idx.feature.end() || it->first != selector) it = idx.feature.insert(it, {selector, {}});
    return it->second[text];
  };
  auto by_leading = [&](std::uint32_t m, const CompiledMessage& msg) {
    if (auto lit = find_leading_literal(rules.nodes, msg.pattern, MatchMode::Exact)) {
      feature_list(lit->first, lit->second).push_back(m);
    } else {
      idx.always.push_back(m);
    }
  };
  for (std::uint32_t m : messages) {
    const CompiledMessage& msg = rules.messages[m];
    if (msg.fast.kind == FastMessage::Kind::LeadingNegation ||
        msg.fast.kind == FastMessage::Kind::BracketBalance) {
      idx.start.push_back(m);
    } else if (msg.summary.unconstrained) {
      by_leading(m, msg);
    } else if (!msg.summary.words.empty() || msg.summary.line_start) {
      for (const std::string& w : msg.summary.words) idx.surface[w].push_back(m);
      if (msg.summary.line_start) idx.start.push_back(m);
    } else {
      by_leading(m, msg);
    }
  }
  return idx;
}

// The view is built once per rule set; concurrent callers wait inside call_once. selection_order
// maps a message id to its place in the selection: with four messages and selection 3, 1 it
// becomes kNoMessage, 1, kNoMessage, 0.
const KeihyoView& keihyo_view(const CompiledRuleSet& rules) {
  std::call_once(rules.keihyo_once, [&] {
    auto view = std::make_unique<KeihyoView>();
    view->index = build_rule_index(rules, rules.keihyo_selection);
    view->selection_order.assign(rules.messages.size(), kNoMessage);
    for (std::uint32_t i = 0; i < rules.keihyo_selection.size(); ++i) {
      view->selection_order[rules.keihyo_selection[i]] = i;
    }
    rules.keihyo = std::move(view);
  });
  return *rules.keihyo;
}

// The index is built on first request for each node. The node must be a word symbol, since only
// those get a lazy cell in read_node.
const WordSymbolIndex& word_symbol_index(const Node& node) {
  LazyWordIndex& lazy = *node.lazy;
  std::call_once(lazy.once, [&] {
    lazy.index = std::make_unique<WordSymbolIndex>(build_word_symbol_index(node.words));
  });
  return *lazy.index;
}

}  // namespace youjiyougo_prebuilt
