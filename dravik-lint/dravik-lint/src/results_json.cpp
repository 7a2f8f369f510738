/*
 * Serialises LintResults into one JSON object with a key for each result category. A category that
 * did not run is written as null; a category that ran is written in its own shape. ResultsWriter
 * adds the per-shape methods on top of ResultWriter, which supplies the JSON writer, the text and
 * span helpers and an ok state. lint_results_to_json opens the outer object, writes each category
 * through category(), closes the object, and then either keeps the text or clears it and reports
 * kResultsNotUtf8. Inside every object the keys are written in ascending order; new keys should
 * keep that order.
 */
#include "dravik_lint/results_json.h"

#include <string_view>

#include "common/json/writer.h"
#include "dravik_lint/result_writer.h"

namespace dravik_lint {

namespace {

using dravik_lint_core::LintItem;
using dravik_lint_core::LintSpan;
using dravik_lint_core::TermOccurrence;
using dravik_lint_core::VariantFinding;
using kovo::json::Writer;

// The writer of the whole results object: the shared text and span writing
// plus one method per kind of output.
class ResultsWriter : public ResultWriter {
 public:
  // The base class is constructed before this member, so json() already refers to a writer over
  // the caller's string. That string must outlive this object.
  explicit ResultsWriter(std::string& out) : ResultWriter(out), w_(json()) {}

  // Exposed so the caller can open and close the outermost object around the categories.
  Writer& w() { return w_; }

  // Writes a bare array with each span written by the inherited helper. An empty list gives [].
  void spans(const std::vector<LintSpan>& list) {
    w_.begin_array();
    for (const LintSpan& s : list) span(s);
    w_.end_array();
  }

  // Wraps the list as {"lints": [...]}. It is shared by active_voice, ng_word, passive_voice and
  // youjiyougo.
  void lints(const std::vector<LintItem>& items) {
    w_.begin_object();
    w_.key("lints");
    w_.begin_array();
    for (const LintItem& item : items) {
      w_.begin_object();
      w_.key("level");
      text(dravik_lint_core::lint_level_text(item.level));
      w_.key("message");
      text(item.message);
      w_.key("name");
      text(item.name);
      // replaceTo is left out when it is absent, rather than written as null, so consumers must
      // handle a missing key.
      if (item.replaceTo) {
        w_.key("replaceTo");
        text(*item.replaceTo);
      }
      w_.key("span");
      span(item.span);
      w_.key("word");
      text(item.word);
      w_.end_object();
    }
    w_.end_array();
    w_.end_object();
  }

  // Used for both oversight and unamiously. Each group is written as its entries, with count,
  // spans and text, followed by the group key.
  void inconsistencies(const std::vector<VariantFinding>& groups) {
    w_.begin_object();
    w_.key("inconsisitencies");
    w_.begin_array();
    for (const VariantFinding& group : groups) {
      w_.begin_object();
      w_.key("items");
      w_.begin_array();
      for (const auto& entry : group.items) {
        w_.begin_object();
        w_.key("count");
        w_.unsigned_integer(entry.count);
        w_.key("spans");
        spans(entry.spans);
        w_.key("text");
        text(entry.text);
        w_.end_object();
      }
      w_.end_array();
      w_.key("key");
      text(group.key);
      w_.end_object();
    }
    w_.end_array();
    w_.end_object();
  }

  // Writes one term occurrence as {span, text}. It serves referees, referrers and undefined
  // referrers alike.
  void mention(const TermOccurrence& m) {
    w_.begin_object();
    w_.key("span");
    span(m.span);
    w_.key("text");
    text(m.text);
    w_.end_object();
  }

  // Definitions pair a referee and a referrer, each with every span where it occurs. Referrers
  // without a definition are listed apart, as plain mentions.
  void references(const dravik_lint_core::ReferenceResolverOutput& out) {
    w_.begin_object();
    w_.key("definitions");
    w_.begin_array();
    for (const auto& d : out.definitions) {
      w_.begin_object();
      w_.key("referee");
      mention(d.referee);
      w_.key("referee_occurrence");
      spans(d.referee_occurrence);
      w_.key("referrer");
      mention(d.referrer);
      w_.key("referrer_occurrence");
      spans(d.referrer_occurrence);
      w_.end_object();
    }
    w_.end_array();
    w_.key("undefined_referrers");
    w_.begin_array();
    for (const auto& m : out.undefined_referrers) mention(m);
    w_.end_array();
    w_.end_object();
  }

  void notation(const std::vector<dravik_lint_core::NotationUnifyMatch>& matches) {
    w_.begin_object();
    w_.key("matches");
    w_.begin_array();
    for (const auto& m : matches) {
      w_.begin_object();
      w_.key("from");
      text(m.from);
      w_.key("id");
      // Unlike replaceTo, an absent id is written as an explicit null, so every match object has
      // the same five keys.
      if (m.id) {
        text(*m.id);
      } else {
        w_.null();
      }
      w_.key("message");
      text(m.message);
      w_.key("span");
      span(m.span);
      w_.key("to");
      text(m.to);
      w_.end_object();
    }
    w_.end_array();
    w_.end_object();
  }

  void law_names(const std::vector<dravik_lint_core::LawNameSuggestion>& suggestions) {
    w_.begin_object();
    w_.key("suggestions");
    w_.begin_array();
    for (const auto& s : suggestions) {
      w_.begin_object();
      w_.key("message");
      text(s.message);
      w_.key("original");
      text(s.original);
      w_.key("span");
      span(s.span);
      w_.key("suggestion");
      text(s.suggestion);
      w_.end_object();
    }
    w_.end_array();
    w_.end_object();
  }

  // Mirrors the nesting of the document: blocks, then lines, then tokens. Each token carries its
  // feature strings and its surface. An empty document gives {"blocks": []}.
  void document(const dravik_lint_core::LintDocument& doc) {
    w_.begin_object();
    w_.key("blocks");
    w_.begin_array();
    for (const auto& block : doc) {
      w_.begin_object();
      w_.key("lines");
      w_.begin_array();
      for (const auto& line : block) {
        w_.begin_object();
        w_.key("tokens");
        w_.begin_array();
        for (const auto& token : line) {
          w_.begin_object();
          w_.key("features");
          w_.begin_array();
          for (const std::string& f : token.features) text(f);
          w_.end_array();
          w_.key("surface");
          text(token.surface);
          w_.end_object();
        }
        w_.end_array();
        w_.end_object();
      }
      w_.end_array();
      w_.end_object();
    }
    w_.end_array();
    w_.end_object();
  }

  // The key is always written, so the output has every category key whether or not that category
  // ran. The callback runs only for a present value.
  template <class T, class F>
  void category(std::string_view key, const std::optional<T>& value, F write) {
    w_.key(key);
    if (value) {
      write(*value);
    } else {
      w_.null();
    }
  }

 private:
  // Refers to the writer held by the base class; it is not a separate writer.
  Writer& w_;
};

}  // namespace

// Categories are written in ascending key order. Both oversight and unamiously use the
// inconsistencies shape, and four categories use the lints shape.
ResultsJson lint_results_to_json(const LintResults& r) {
  ResultsJson out;
  ResultsWriter rw(out.text);
  rw.w().begin_object();
  rw.category("active_voice", r.active_voice, [&](const auto& v) { rw.lints(v); });
  rw.category("document", r.document, [&](const auto& v) { rw.document(v); });
  rw.category("law_name", r.law_name, [&](const auto& v) { rw.law_names(v); });
  rw.category("ng_word", r.ng_word, [&](const auto& v) { rw.lints(v); });
  rw.category("notation_unify", r.notation_unify, [&](const auto& v) { rw.notation(v); });
  rw.category("oversight", r.oversight, [&](const auto& v) { rw.inconsistencies(v); });
  rw.category("passive_voice", r.passive_voice, [&](const auto& v) { rw.lints(v); });
  rw.category("reference_resolver", r.reference_resolver, [&](const auto& v) { rw.references(v); });
  rw.category("unamiously", r.unamiously, [&](const auto& v) { rw.inconsistencies(v); });
  rw.category("youjiyougo", r.youjiyougo, [&](const auto& v) { rw.lints(v); });
  rw.w().end_object();
  // When the writer reports failure, the partly written text is dropped so the caller never
  // receives incomplete JSON. ok is set only on the success path below.
  if (!rw.ok()) {
    out.text.clear();
    // The offending text is document content: it stays out of the message.
    out.error = std::string(kResultsNotUtf8);
    return out;
  }
  out.ok = true;
  return out;
}

}  // namespace dravik_lint
