// The sentence recognizer: one softmax over each token vector.
#include "plimb/components.h"
#include "try.h"

namespace kovo::plimb {
namespace {

// Builds an error that carries only its kind; callers fill in name, labels or counts as that kind
// needs.
SenterError senter_error(SenterError::Kind k) {
  SenterError e;
  e.kind = k;
  return e;
}

// Wraps a model error under the given kind; describe prints it after a senter prefix.
SenterError model(SenterError::Kind k, ModelError m) {
  SenterError e = senter_error(k);
  e.model = std::move(m);
  return e;
}

}  // namespace

std::string SenterError::describe() const {
  switch (kind) {
    case Kind::Tok2vec: return "senter encoder: " + model.describe();
    case Kind::Model: return "senter model: " + model.describe();
    case Kind::MissingComponent: return "senter component not found: " + name;
    case Kind::InvalidSetting: return "senter setting " + name + " is missing or invalid";
    case Kind::UnexpectedLabels: {
      std::string out = "senter labels must be I, S; got";
      for (const std::string& l : labels) out += " " + l;
      return out;
    }
    case Kind::NoEncoder: return "the sentence recognizer has no encoder of its own";
    case Kind::TokenCountMismatch:
      return "document has " + std::to_string(tokens) + " tokens but " + std::to_string(rows) + " rows";
  }
  return {};
}

Result<SentenceRecognizer, SenterError> build_sentence_recognizer(const Bundle& bundle, std::string_view component) {
  const ComponentManifest* c = find_component_by_name(bundle.manifest, component);
  if (!c) {
    SenterError e = senter_error(SenterError::Kind::MissingComponent);
    e.name = std::string(component);
    return err(std::move(e));
  }
  if (c->labels != std::vector<std::string>{"I", "S"}) {
    SenterError e = senter_error(SenterError::Kind::UnexpectedLabels);
    e.labels = c->labels;
    return err(std::move(e));
  }
  const json::Value* overwrite = c->settings.find("overwrite");
  if (!overwrite || !overwrite->is_bool()) {
    SenterError e = senter_error(SenterError::Kind::InvalidSetting);
    e.name = "overwrite";
    return err(std::move(e));
  }
  SentenceRecognizer s;
  s.overwrite = overwrite->as_bool();
  s.labels = c->labels;
  // A listener node means token vectors come from elsewhere and are passed to
  // run_sentence_recognizer. A private encoder is built only when no listener exists, and only
  // then does run_sentence_recognizer_with_own_encoder work.
  if (!has_node_named(*c, "tok2vec-listener")) {
    auto enc = build_tok2vec(bundle, component);
    if (!enc) return err(model(SenterError::Kind::Tok2vec, std::move(enc).error()));
    s.encoder = std::move(*enc);
  }
  const NodeManifest* node = first_node_named(*c, "softmax");
  if (!node) return err(model(SenterError::Kind::Model, ModelError::invalid("missing softmax node")));
  auto nO = node->dims.find("nO");
  // Both an absent nO key and a key present without a value are rejected.
  if (nO == node->dims.end() || !nO->second)
    return err(model(SenterError::Kind::Model, ModelError::invalid("softmax output dimension is missing")));
  if (*nO->second != c->labels.size())
    return err(model(SenterError::Kind::Model,
                     ModelError::invalid("softmax has " + std::to_string(*nO->second) + " outputs but " +
                                         std::to_string(c->labels.size()) + " labels")));
  auto softmax = read_softmax(bundle, *node);
  if (!softmax) return err(model(SenterError::Kind::Model, std::move(softmax).error()));
  s.softmax = std::move(*softmax);
  return s;
}

// tokens must hold one row per doc token, or TokenCountMismatch reports both counts and doc is
// left unchanged. Because the labels are fixed as I, S, argmax class 1 means S: a row whose
// highest value is in column 1 gets sent_start 1, and any other row gets -1.
Result<Unit, SenterError> run_sentence_recognizer(const SentenceRecognizer& s, Doc& doc, const Matrix& tokens) {
  auto probs = affine(tokens, s.softmax.W, s.softmax.b, s.softmax.nO, s.softmax.normalize, s.softmax.temperature);
  if (!probs) return err(model(SenterError::Kind::Model, ModelError::from_layer(std::move(probs).error())));
  if (probs->rows != doc.size()) {
    SenterError e = senter_error(SenterError::Kind::TokenCountMismatch);
    e.tokens = doc.size();
    e.rows = probs->rows;
    return err(std::move(e));
  }
  const std::vector<uint64_t> classes = row_argmax(*probs);
  for (size_t i = 0; i < doc.size(); ++i) {
    // Tokens already set to a nonzero value keep it unless overwrite is on.
    if (!s.overwrite && doc[i].sent_start != 0) continue;
    doc[i].sent_start = classes[i] == 1 ? 1 : -1;
  }
  return Unit{};
}

// Encoder failures are reported as Tok2vec errors; everything after that follows the shared path.
Result<Unit, SenterError> run_sentence_recognizer_with_own_encoder(const SentenceRecognizer& s, Doc& doc) {
  if (!s.encoder) return err(senter_error(SenterError::Kind::NoEncoder));
  auto m = run_tok2vec(*s.encoder, doc);
  if (!m) return err(model(SenterError::Kind::Tok2vec, std::move(m).error()));
  return run_sentence_recognizer(s, doc, *m);
}

}  // namespace kovo::plimb
