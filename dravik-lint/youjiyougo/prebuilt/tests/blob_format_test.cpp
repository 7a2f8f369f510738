// Reading and validating "YYSF" blobs: every rejection text on crafted
// blobs, and the blobs the build tool makes from the project's rule texts.
#include <gtest/gtest.h>

#include <functional>

#include "test_support.h"
#include "youjiyougo/builtin_rules.h"
#include "youjiyougo/dsl_linter.h"
#include "youjiyougo/parser.h"
#include "youjiyougo_prebuilt/compiled_rules.h"
#include "youjiyougo_prebuilt/rule_compiler.h"

namespace youjiyougo_prebuilt {
namespace {

using testing::BlobBuilder;

// One word symbol, one message over it, and what follows the message.
BlobBuilder main_blob(const std::function<void(BlobBuilder&)>& nodes_extra = nullptr, std::uint32_t extra_nodes = 0) {
  // The node count covers the あ symbol plus whatever nodes_extra appends. Callers append phrases,
  // conversions and the selection after the one message.
  BlobBuilder b;
  b.header().u32(1 + extra_nodes).words({"あ"});
  if (nodes_extra) nodes_extra(b);
  b.u32(1).message("m", 0, "QsXv0001, x", false, {"あ"});
  return b;
}

// Gives "ok" on success, otherwise the loader's rejection text.
std::string decode_error(const std::vector<std::uint8_t>& bytes, bool preprocess = false) {
  auto r = decode_compiled_rules(bytes, preprocess);
  return r.ok() ? "ok" : r.error();
}

TEST(BlobFormat, MalformedBlobsAreRejectedWithTheirReason) {
  struct Case {
    const char* what;
    std::function<BlobBuilder()> blob;
    bool preprocess;
    std::string text;
  };
  // One node, then zero messages, phrases and conversions and an empty selection. Cases built this
  // way load as preprocess, where an empty selection is accepted.
  auto one_node = [](const std::function<void(BlobBuilder&)>& node) {
    BlobBuilder b;
    b.header().u32(1);
    node(b);
    b.u32(0).u32(0).u32(0).list({});
    return b;
  };
  const std::vector<Case> cases = {
      {"empty", [] { return BlobBuilder(); }, false, "truncated compiled youjiyougo rules"},
      {"header without node count", [] { return BlobBuilder().header().byte(0).byte(0); }, false,
       "truncated compiled youjiyougo rules"},
      {"other magic", [] { return BlobBuilder().raw("YYSG").byte(1).u32(0); }, false,
       "invalid compiled youjiyougo rule header"},
      {"version 2", [] { return BlobBuilder().raw("YYSF").byte(2).u32(0); }, false,
       "invalid compiled youjiyougo rule header"},
      {"node count beyond the data", [] { return BlobBuilder().header().u32(1000000); }, false,
       "truncated compiled youjiyougo rules"},
      {"unresolved reference", [&] { return one_node([](BlobBuilder& b) { b.byte(10); }); }, true,
       "unresolved parser in compiled rules"},
      {"tag 11", [&] { return one_node([](BlobBuilder& b) { b.byte(11); }); }, true,
       "invalid parser node in compiled rules"},
      {"symbol kind 4", [&] { return one_node([](BlobBuilder& b) { b.byte(9).byte(4); }); }, true,
       "invalid matcher in compiled rules"},
      {"mode 3", [&] { return one_node([](BlobBuilder& b) { b.byte(7).u32(0).byte(3); }); }, true,
       "invalid match mode in compiled rules"},
      {"convert value kind 2",
       [&] { return one_node([](BlobBuilder& b) { b.byte(8).u32(0).u32(1).str("pos").byte(2).str("x"); }); }, true,
       "invalid convert value in compiled rules"},
      {"target name",
       [&] { return one_node([](BlobBuilder& b) { b.byte(8).u32(0).u32(1).str("nope").byte(0).str("x"); }); }, true,
       "invalid target feature nope"},
      {"source name",
       [&] { return one_node([](BlobBuilder& b) { b.byte(8).u32(0).u32(1).str("pos").byte(1).str("品詞9"); }); },
       true, "invalid source feature 品詞9"},
      {"invalid UTF-8", [&] { return one_node([](BlobBuilder& b) { b.words({"\xff"}); }); }, true,
       "invalid UTF-8 in compiled youjiyougo rules"},
      {"message part kind 2",
       [] { return BlobBuilder().header().u32(1).words({"あ"}).u32(1).str("m").u32(0).u32(1).byte(2); }, false,
       "invalid message generator in compiled rules"},
      {"replacement flag 2",
       [] {
         // One matched message part, then a replacement flag of 2, which is neither 0 nor 1.
         return BlobBuilder().header().u32(1).words({"あ"}).u32(1).str("m").u32(0).u32(1).byte(1).byte(2);
       },
       false, "invalid replacement generator flag"},
      {"selection equal to the message count", [] { return main_blob().u32(0).u32(0).list({1}).byte(0); }, false,
       "invalid KEIHYO message selection in compiled rules"},
      {"empty selection in main rules", [] { return main_blob().u32(0).u32(0).list({}); }, false,
       "compiled rules have no KEIHYO message selection"},
      {"duplicate selection", [] { return main_blob().u32(0).u32(0).list({0, 0}); }, false,
       "duplicate KEIHYO message selection in compiled rules"},
      {"sequence element equal to the node count",
       [] { return main_blob([](BlobBuilder& b) { b.byte(3).list({0, 2}); }, 1).u32(0).u32(0).list({0}); }, false,
       "parser reference 2 is out of bounds"},
      {"message pattern out of range",
       [] {
         BlobBuilder b;
         // The message points at node 7 while the table holds one node.
         b.header().u32(1).words({"あ"}).u32(1).message("m", 7, "QsXv0001, x", false, {"あ"});
         return b.u32(0).u32(0).list({0});
       },
       false, "parser reference 7 is out of bounds"},
      {"trailing byte", [] { return main_blob().u32(0).u32(0).list({0}).byte(0); }, false,
       "trailing bytes in compiled youjiyougo rules"},
  };
  // Each blob is malformed in one place, so the expected text pins down which check fires; what
  // labels the failing case.
  for (const Case& c : cases) {
    EXPECT_EQ(decode_error(c.blob().bytes, c.preprocess), c.text) << c.what;
  }
}

TEST(BlobFormat, EveryCutInsideAValidBlobIsTruncation) {
  // A valid main blob with an unbounded repeat, no phrases, one conversion with one condition, and
  // selection [0].
  const auto full = main_blob([](BlobBuilder& b) { b.byte(4).u32(0).u32(1).u32(kUnbounded); }, 1)
                        .u32(0)
                        .u32(1)
                        .u32(1)
                        .u32(0)
                        .str("名詞")
                        .u32(0)
                        .str("N")
                        .list({0})
                        .bytes;
  ASSERT_EQ(decode_error(full), "ok");
  // Every proper prefix, including the empty one, must fail as truncation rather than with a
  // content error, so length checks come before checks on the values read.
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    const std::vector<std::uint8_t> part(full.begin(), full.begin() + cut);
    EXPECT_EQ(decode_error(part), "truncated compiled youjiyougo rules") << "cut at " << cut;
  }
}

TEST(BlobFormat, FieldReadings) {
  // Node 1: Repeat of 0 without bound; node 2: bounded at 4,294,967,294;
  // node 3: class with relation flag 2; node 4: convert layer with two targets.
  const auto bytes = main_blob(
                         [](BlobBuilder& b) {
                           b.byte(4).u32(0).u32(1).u32(kUnbounded);
                           // kUnbounded - 1 is kept as a real bound; only kUnbounded itself means
                           // no bound.
                           b.byte(4).u32(0).u32(0).u32(kUnbounded - 1);
                           b.klass({{0, "名詞"}}, false);
                           // Targets are given by name: pos1 reads as selector 1 and 読み as 7. The
                           // second value is derived from source 表層形, which reads as 9.
                           b.byte(8).u32(0).u32(2).str("pos1").byte(0).str("x").str("読み").byte(1).str("表層形");
                         },
                         4)
                         .u32(1)
                         .u32(0)
                         .byte(2)
                         .byte(2)
                         .u32(0)
                         .u32(0)
                         .list({0})
                         .bytes;
  // After the message come one phrase over node 0 whose two summary flag bytes are both 2, no
  // conversions, and selection [0].
  auto r = decode_compiled_rules(bytes, false);
  ASSERT_TRUE(r.ok()) << r.error();
  const CompiledRuleSet& rules = *r.value();
  EXPECT_FALSE(rules.nodes[1].max.has_value());
  EXPECT_EQ(rules.nodes[2].max, std::optional<std::uint32_t>(kUnbounded - 1));
  EXPECT_EQ(rules.nodes[4].attributes[0].target, 1u);
  EXPECT_EQ(rules.nodes[4].attributes[1].target, 7u);
  EXPECT_TRUE(rules.nodes[4].attributes[1].derived);
  EXPECT_EQ(rules.nodes[4].attributes[1].source, 9u);
  EXPECT_TRUE(rules.phrases[0].summary.unconstrained);  // flag byte 2 reads as true
  // The second flag byte, also 2, reads as a line-start summary.
  EXPECT_TRUE(rules.phrases[0].summary.line_start);
}

TEST(BlobFormat, RelationFlagByteTwoReadsAsTrue) {
  BlobBuilder b;
  // A class symbol with relation byte 2 and no conditions, then no messages, phrases or
  // conversions.
  b.header().u32(1).byte(9).byte(0).byte(2).u32(0).u32(0).u32(0).u32(0).list({});
  auto r = decode_compiled_rules(b.bytes, true);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r.value()->nodes[0].relation);
}

TEST(BlobFormat, SelectionFailureBeatsTrailingBytes) {
  // Selection index 5 is out of range and a trailing byte follows; the selection error is the one
  // reported.
  EXPECT_EQ(decode_error(main_blob().u32(0).u32(0).list({5}).byte(0).bytes),
            "invalid KEIHYO message selection in compiled rules");
  // An empty selection passes for preprocess blobs, while the main load rejects it in the cases
  // above.
  EXPECT_EQ(decode_error(main_blob().u32(0).u32(0).list({}).bytes, /*preprocess=*/true), "ok");
}

TEST(BlobFormat, LoaderRejections) {
  // A corner-quote message whose pattern is a plain word symbol.
  BlobBuilder bracket;
  // The message name alone ties it to the bracket check; with a plain word pattern, loading fails.
  bracket.header().u32(1).words({"「", "」"}).u32(1).message("鉤括弧チェック", 0, "QsXv9202, x", true, {});
  EXPECT_EQ(decode_error(bracket.u32(0).u32(0).list({0}).bytes),
            "message 鉤括弧チェック no longer matches the recursive bracket contract required by prebuilt");
  // Sequence [symbol, Repeat of a Sequence] cannot be lowered.
  BlobBuilder nested;
  // Nodes are 0 word, 1 Sequence[0,0], 2 Repeat of 1 without bound, and 3 Sequence[0,2]; the
  // message is over node 3.
  nested.header().u32(4).words({"あ"}).byte(3).list({0, 0}).byte(4).u32(1).u32(0).u32(kUnbounded).byte(3).list({0, 2});
  nested.u32(1).message("n", 3, "QsXv0002, x", false, {"あ"});
  EXPECT_EQ(decode_error(nested.u32(0).u32(0).list({0}).bytes),
            "message n cannot be lowered to the prebuilt-rule evaluator");
  // A message reaching itself: the cycle is never simple, so lowering refuses it.
  BlobBuilder recursive;
  // Node 1 is a LogicalAnd that lists itself as a child.
  recursive.header().u32(2).words({"あ"}).byte(5).list({0, 1}).u32(1).message("r", 1, "QsXv0003, x", false, {"あ"});
  EXPECT_EQ(decode_error(recursive.u32(0).u32(0).list({0}).bytes),
            "message r cannot be lowered to the prebuilt-rule evaluator");
  // A preprocess phrase that may start with any token.
  BlobBuilder phrase;
  // Node 1 is LogicalNot of node 0, and one phrase is over node 1 with an any-token summary and no
  // literals.
  phrase.header().u32(2).words({"あ"}).byte(6).u32(0).u32(0).u32(1).u32(1).summary(true, false, {});
  EXPECT_EQ(decode_error(phrase.u32(0).list({}).bytes, true),
            "preprocess parser 1 has no prebuilt candidate filter");
  // The main-rule load still fails, but not with the phrase-filter text; only the leading word of
  // the message is checked.
  EXPECT_EQ(decode_error(phrase.bytes, false).substr(0, 8), "compiled");  // main rules: phrase not indexed
}

TEST(BuiltBlobs, EmbeddedBlobsAreWhatTheToolMakesFromTheRuleTexts) {
  // Rebuilding from the rule texts must reproduce the embedded bytes exactly, so changing the
  // writer or the texts without regenerating the embedded blobs fails here.
  auto main = compile_rule_text_to_blob(youjiyougo::standard_rule_source(), youjiyougo::keihyo_rule_source());
  auto pre = compile_preprocess_text_to_blob(youjiyougo::base_definitions_source());
  ASSERT_TRUE(main.ok()) << main.error();
  ASSERT_TRUE(pre.ok()) << pre.error();
  const auto em = embedded_main_blob(), ep = embedded_preprocess_blob();
  EXPECT_EQ(std::vector<std::uint8_t>(em.begin(), em.end()), main.value());
  EXPECT_EQ(std::vector<std::uint8_t>(ep.begin(), ep.end()), pre.value());
}

// Decoding gives back what the compiler produced, node by node and message by message.
TEST(BuiltBlobs, MainBlobRoundTripsTheCompiledRules) {
  auto products = youjiyougo::compile_items(youjiyougo::parse_rule_source(youjiyougo::standard_rule_source()));
  auto decoded = decode_compiled_rules(embedded_main_blob(), false);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  const CompiledRuleSet& rules = *decoded.value();
  ASSERT_EQ(rules.nodes.size(), products.arena.nodes.size());
  for (std::size_t i = 0; i < rules.nodes.size(); ++i) {
    const auto& src = *products.arena.nodes[i];
    const Node& n = rules.nodes[i];
    // Symbols decode into ClassSymbol or WordSymbol. Other kinds are compared as integers, so
    // those decoded kind numbers must equal the compiler's.
    if (src.kind == youjiyougo::NodeKind::Symbol) {
      const auto d = src.matcher->describe();
      if (d.is_class) {
        ASSERT_EQ(n.kind, NodeKind::ClassSymbol) << i;
        EXPECT_EQ(n.relation, d.invalid);
        ASSERT_EQ(n.conditions.size(), d.conditions.size());
      } else {
        ASSERT_EQ(n.kind, NodeKind::WordSymbol) << i;
        EXPECT_EQ(n.words, d.literals);
      }
    } else {
      EXPECT_EQ(static_cast<int>(n.kind), static_cast<int>(src.kind)) << i;
      EXPECT_EQ(n.children.size(), src.children.size());
    }
  }
  ASSERT_EQ(rules.messages.size(), products.messages.size());
  for (std::size_t m = 0; m < rules.messages.size(); ++m) {
    EXPECT_EQ(rules.messages[m].name, products.messages[m].name);
    EXPECT_EQ(rules.messages[m].pattern, products.messages[m].pattern.idx);
    ASSERT_EQ(rules.messages[m].parts.size(), products.messages[m].message.size());
    for (std::size_t k = 0; k < rules.messages[m].parts.size(); ++k) {
      const auto& part = products.messages[m].message[k];
      EXPECT_EQ(rules.messages[m].parts[k].matched, part.kind == youjiyougo::TemplatePart::Kind::Matched);
      if (!rules.messages[m].parts[k].matched) {
        EXPECT_EQ(rules.messages[m].parts[k].text, part.text);
      }
    }
  }
  EXPECT_EQ(rules.phrases.size(), products.phrases.size());
  // Every KEIHYO message is selected, and only those.
  auto keihyo = youjiyougo::compile_items(youjiyougo::parse_rule_source(youjiyougo::keihyo_rule_source()));
  // Every KEIHYO message found a main partner, and the selection is a strict subset of the main
  // messages.
  EXPECT_EQ(rules.keihyo_selection.size(), keihyo.messages.size());
  EXPECT_LT(rules.keihyo_selection.size(), rules.messages.size());
}

TEST(BuiltBlobs, BracketMessagesAreRecognised) {
  auto sets = builtin_rule_sets();
  ASSERT_TRUE(sets.ok()) << sets.error();
  std::vector<std::string> brackets;
  for (const auto& m : sets.value()->main->messages) {
    if (m.fast.kind != FastMessage::Kind::BracketBalance) continue;
    // Each entry holds the name, the open and close text, and "skip" when quotes are skipped.
    brackets.push_back(m.name + " " + m.fast.open + m.fast.close + (m.fast.skip_quotes ? " skip" : ""));
    // Only in the start list, whatever the summary says.
    const auto& idx = sets.value()->main->rule_index;
    // The message number is taken from the element's position in the vector.
    const auto number = static_cast<std::uint32_t>(&m - sets.value()->main->messages.data());
    EXPECT_NE(std::find(idx.start.begin(), idx.start.end(), number), idx.start.end());
    EXPECT_EQ(std::find(idx.always.begin(), idx.always.end(), number), idx.always.end());
  }
  std::sort(brackets.begin(), brackets.end());
  EXPECT_EQ(brackets, (std::vector<std::string>{"中括弧チェック｛新１｝ ｛｝ skip", "丸括弧チェック（新１） （） skip",
                                                "亀甲括弧チェック〔新１〕 〔〕 skip", "鉤括弧チェック 「」"}));
}

}  // namespace
}  // namespace youjiyougo_prebuilt
