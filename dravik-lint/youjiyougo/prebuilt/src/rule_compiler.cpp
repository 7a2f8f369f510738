/*
 * Turns compiled rule products into a "YYSF" byte blob with version byte 1, followed by the node
 * table, messages with their templates and first-set summaries, phrases with summaries, conversion
 * entries and a list of selected message numbers. Counts and numbers are written as little-endian
 * 32-bit values. compile_rule_text_to_blob compiles the main and KEIHYO rule texts and, for each
 * KEIHYO message, selects a main message with the same name and template.
 * compile_preprocess_text_to_blob writes its definitions with an empty selection. Compile errors
 * and unwritable nodes come back as message text instead of a blob.
 */
#include "youjiyougo_prebuilt/rule_compiler.h"

#include <map>

#include "youjiyougo/dsl_linter.h"
#include "youjiyougo/parser.h"

namespace youjiyougo_prebuilt {

namespace {

class Writer {
 public:
  void byte(std::uint8_t b) { out.push_back(b); }
  // Least significant byte first, so 0x01020304 is written as 04 03 02 01.
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // A length prefix, then the raw bytes with no terminator.
  void str(std::string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  // A count, then each node index as a 32-bit value.
  void ids(const std::vector<youjiyougo::Id>& list) {
    u32(static_cast<std::uint32_t>(list.size()));
    for (auto id : list) u32(static_cast<std::uint32_t>(id.idx));
  }
  Blob out;
};

// A count, then for each part a tag: 1 for the matched text, which carries nothing more, or 0
// followed by the literal text.
void write_parts(Writer& w, const youjiyougo::MessageTemplate& parts) {
  w.u32(static_cast<std::uint32_t>(parts.size()));
  for (const auto& p : parts) {
    if (p.kind == youjiyougo::TemplatePart::Kind::Matched) {
      w.byte(1);
    } else {
      w.byte(0);
      w.str(p.text);
    }
  }
}

// Two flag bytes, one for any-token starts and one for line-head starts, then the literal list of
// the node's first set.
void write_summary(Writer& w, const youjiyougo::ParserArena& arena, youjiyougo::FirstSetCache& cache,
                   youjiyougo::Id id) {
  const youjiyougo::FirstSet f = youjiyougo::first_set_of(arena, cache, id);
  w.byte(f.any_token ? 1 : 0);
  w.byte(f.at_head ? 1 : 0);
  w.u32(static_cast<std::uint32_t>(f.literals.size()));
  for (const auto& lit : f.literals) w.str(lit);
}


}  // namespace

Decoded<Blob> write_blob(const youjiyougo::CompileProducts& p, const std::vector<std::uint32_t>& selection) {
  using youjiyougo::NodeKind;
  Writer w;
  for (char c : std::string_view("YYSF")) w.byte(static_cast<std::uint8_t>(c));
  w.byte(1);
  w.u32(static_cast<std::uint32_t>(p.arena.nodes.size()));
  // Each node gets a tag byte from 0 to 9 followed by its fields; references to other nodes are
  // written as their index in this same table.
  for (std::size_t i = 0; i < p.arena.nodes.size(); ++i) {
    const youjiyougo::PatternParser& n = *p.arena.nodes[i];
    switch (n.kind) {
      case NodeKind::Head: w.byte(0); break;
      case NodeKind::Tail: w.byte(1); break;
      case NodeKind::Choice: w.byte(2); w.ids(n.children); break;
      case NodeKind::Sequence: w.byte(3); w.ids(n.children); break;
      case NodeKind::Repeat:
        w.byte(4);
        w.u32(static_cast<std::uint32_t>(n.inner.idx));
        w.u32(static_cast<std::uint32_t>(n.min));
        // A missing upper bound is written as kUnbounded.
        w.u32(n.max ? static_cast<std::uint32_t>(*n.max) : kUnbounded);
        break;
      case NodeKind::LogicalAnd: w.byte(5); w.ids(n.children); break;
      case NodeKind::LogicalNot: w.byte(6); w.u32(static_cast<std::uint32_t>(n.inner.idx)); break;
      case NodeKind::ModeWrapper:
        w.byte(7);
        w.u32(static_cast<std::uint32_t>(n.inner.idx));
        w.byte(static_cast<std::uint8_t>(n.mode));
        break;
      case NodeKind::ConvertLayer:
        w.byte(8);
        w.u32(static_cast<std::uint32_t>(n.inner.idx));
        w.u32(static_cast<std::uint32_t>(n.attributes.size()));
        for (const auto& [target, value] : n.attributes) {
          w.str(target);
          w.byte(value.kind == youjiyougo::ConvertValue::Kind::Derived ? 1 : 0);
          w.str(value.text);
        }
        break;
      case NodeKind::Symbol: {
        w.byte(9);
        // Returning a string stops writing, and that text becomes the failure.
        if (!n.matcher) return std::string("symbol node " + std::to_string(i) + " has no matcher");
        const youjiyougo::MatcherDescription d = n.matcher->describe();
        if (d.is_class) {
          // Sentence markers stay plain classes on the part of speech.
          w.byte(0);
          w.byte(d.invalid ? 1 : 0);
          w.u32(static_cast<std::uint32_t>(d.conditions.size()));
          for (const auto& [f, v] : d.conditions) {
            w.u32(static_cast<std::uint32_t>(f));
            w.str(v);
          }
        } else {
          w.byte(1);
          w.u32(static_cast<std::uint32_t>(d.literals.size()));
          for (const auto& lit : d.literals) w.str(lit);
        }
        break;
      }
      case NodeKind::DummyParser:
        return std::string("node " + std::to_string(i) + " is an unresolved reference");
    }
  }
  // One cache serves the summaries of all messages and phrases.
  youjiyougo::FirstSetCache cache;
  w.u32(static_cast<std::uint32_t>(p.messages.size()));
  for (const auto& m : p.messages) {
    w.str(m.name);
    w.u32(static_cast<std::uint32_t>(m.pattern.idx));
    write_parts(w, m.message);
    if (m.replacement) {
      w.byte(1);
      write_parts(w, *m.replacement);
    } else {
      w.byte(0);
    }
    write_summary(w, p.arena, cache, m.pattern);
  }
  w.u32(static_cast<std::uint32_t>(p.phrases.size()));
  for (auto id : p.phrases) {
    w.u32(static_cast<std::uint32_t>(id.idx));
    write_summary(w, p.arena, cache, id);
  }
  w.u32(static_cast<std::uint32_t>(p.converts.size()));
  for (const auto& c : p.converts) {
    w.u32(static_cast<std::uint32_t>(c.conditions.size()));
    for (const auto& [f, v] : c.conditions) {
      w.u32(static_cast<std::uint32_t>(f));
      w.str(v);
    }
    w.u32(static_cast<std::uint32_t>(c.feature));
    w.str(c.value);
  }
  // The selection is written last, in the order given.
  w.u32(static_cast<std::uint32_t>(selection.size()));
  for (auto s : selection) w.u32(s);
  return std::move(w.out);
}

namespace {

Decoded<youjiyougo::CompileProducts> compile(std::string_view label, std::string_view text) {
  youjiyougo::CompileProducts p = youjiyougo::compile_items(youjiyougo::parse_rule_source(text));
  if (auto message = youjiyougo::check_compile_errors(label, p.errors)) return *message;
  return p;
}

// Builds a map key from a template: each matched part is written as byte 1 and each literal as its
// text, with a NUL after every part, so ["ab"] and ["a","b"] give different keys.
std::string parts_key(const youjiyougo::MessageTemplate& parts) {
  std::string key;
  for (const auto& p : parts) {
    key += p.kind == youjiyougo::TemplatePart::Kind::Matched ? "\x01" : p.text;
    key += '\x00';
  }
  return key;
}

}  // namespace

Decoded<Blob> compile_rule_text_to_blob(std::string_view rule_text, std::string_view keihyo_text) {
  auto main = compile("rules", rule_text);
  if (!main.ok()) return main.error();
  auto keihyo = compile("keihyo", keihyo_text);
  if (!keihyo.ok()) return keihyo.error();
  // The same (name, message) may occur several times; pair occurrences in order.
  std::map<std::pair<std::string, std::string>, std::vector<std::uint32_t>> by_key;
  const auto& messages = main.value().messages;
  for (std::uint32_t i = 0; i < messages.size(); ++i) {
    by_key[{messages[i].name, parts_key(messages[i].message)}].push_back(i);
  }
  std::map<std::pair<std::string, std::string>, std::size_t> used;
  std::vector<std::uint32_t> selection;
  // Each KEIHYO occurrence takes the next unused main message with the same key. KEIHYO messages
  // with no main counterpart, or with more occurrences than the main text has, are skipped.
  // Example: main copies at 3 and 7 with three KEIHYO copies give selection 3, 7. The selection
  // follows KEIHYO order.
  for (const auto& k : keihyo.value().messages) {
    const std::pair<std::string, std::string> key{k.name, parts_key(k.message)};
    auto it = by_key.find(key);
    if (it == by_key.end()) continue;
    std::size_t& u = used[key];
    if (u < it->second.size()) selection.push_back(it->second[u++]);
  }
  return write_blob(main.value(), selection);
}

Decoded<Blob> compile_preprocess_text_to_blob(std::string_view base_definitions) {
  auto base = compile("preprocess", base_definitions);
  if (!base.ok()) return base.error();
  // Preprocess definitions carry no KEIHYO selection, so an empty list is written.
  return write_blob(base.value(), {});
}

}  // namespace youjiyougo_prebuilt
