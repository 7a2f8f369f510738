// The greedy BILUO named-entity recognizer.
#include "common/json/record.h"
#include "plimb/components.h"
#include "try.h"
#include "plimb/lexical.h"

namespace kovo::plimb {
namespace {

// Builds an error of kind k. The message and count default to empty and zero, so kinds such as
// NoEncoder can be made with the kind alone.
NerError ner_error(NerError::Kind k, std::string message = {}, uint64_t count = 0) {
  NerError e;
  e.kind = k;
  e.message = std::move(message);
  e.count = count;
  return e;
}

// Wraps a model-layer error. describe() prints model.describe() for the Tok2vec and Model kinds,
// so errors of those kinds are built here rather than with ner_error.
NerError with_model(NerError::Kind k, ModelError m) {
  NerError e;
  e.kind = k;
  e.model = std::move(m);
  return e;
}


// Greedy transition state over one document. A cursor next_ walks the tokens left to right, at
// most one entity is open at a time, and closed entities collect in entities_. IOB tags already on
// the doc restrict which moves are valid, so pre-existing annotation steers the result.
class NerState {
 public:
  // Copies per-token flags at construction, so later edits to doc do not reach the state. Only a
  // sent_start equal to exactly 1 counts as a sentence start.
  explicit NerState(const Doc& doc) : n_(doc.size()) {
    sent_starts_.resize(n_);
    spaces_.resize(n_);
    iob_.resize(n_);
    type_.resize(n_);
    for (size_t i = 0; i < n_; ++i) {
      sent_starts_[i] = doc[i].sent_start == 1;
      spaces_[i] = is_space_text(doc[i].text);
      iob_[i] = doc[i].ent_iob;
      type_[i] = doc[i].ent_type;
    }
  }

  // Each successful apply advances next_ by one, so a document of n tokens takes exactly n moves.
  bool done() const { return next_ >= n_; }

  // The features are (buffer token, open entity start, previous token), and any index that does
  // not fit in int32 becomes -1. p is b0-1 only while an entity is open. For example, next_=5 with
  // an entity opened at 3 gives {5, 3, 4}, and next_=5 with none open gives {5, -1, -1}.
  std::vector<int32_t> features() const {
    const int32_t b0 = next_ < (uint64_t{1} << 31) ? static_cast<int32_t>(next_) : -1;
    const int32_t e0 = open_ && open_->first < (uint64_t{1} << 31) ? static_cast<int32_t>(open_->first) : -1;
    const int32_t p = b0 >= 0 && e0 >= 0 ? b0 - 1 : -1;
    return {b0, e0, p};
  }

  // Checks move m against the cursor token's preset tag (cur), the following token's tag (nxt,
  // read as 0 past the end), the open entity and sentence boundaries. Once the state is done,
  // every move is invalid.
  bool is_valid(const NerMove& m) const {
    if (next_ >= n_) return false;
    const uint8_t cur = iob_[next_];
    const uint8_t nxt = next_ + 1 < n_ ? iob_[next_ + 1] : 0;
    const bool next_starts = next_ + 1 < n_ && sent_starts_[next_ + 1];
    const uint64_t type = type_[next_];
    // remaining includes the cursor token, so remaining < 2 means the cursor is on the last token,
    // where an entity begun or continued could not be closed.
    const uint64_t remaining = n_ - next_;
    constexpr uint8_t I = 1, B = 3;
    switch (m.kind) {
      case NerMove::Kind::Begin:
        // A preset B tag allows only a Begin of the same type whose next token is a preset I.
        // Without a preset tag, Begin needs a non-space token that is not followed by a sentence
        // start or a preset B.
        if (remaining < 2 || open_ || m.label.empty() || cur == I) return false;
        if (cur == B) return symbol_id(m.label) == type && nxt == I;
        return !spaces_[next_] && !next_starts && nxt != B;
      case NerMove::Kind::In:
        if (remaining < 2 || m.label.empty() || !open_ || open_->second != m.label || cur == B || nxt == B)
          return false;
        if (cur == I) return nxt == I && symbol_id(m.label) == type;
        return !next_starts;
      case NerMove::Kind::Last:
        if (m.label.empty() || !open_) return false;
        if (cur == I && nxt != I) return symbol_id(m.label) == type;
        return open_->second == m.label && nxt != I;
      case NerMove::Kind::Unit:
        // A Unit with an empty label is valid only on a preset B of type 0. A labelled Unit is
        // barred while an entity is open or before a preset I, and on a preset B it must match the
        // type.
        if (m.label.empty()) return cur == B && type == 0;
        if (nxt == I || open_) return false;
        if (cur == B) return symbol_id(m.label) == type;
        return !spaces_[next_];
      case NerMove::Kind::Out: return !open_ && cur != I && cur != B;
    }
    return false;
  }

  // Re-checks validity, so a caller that skips is_valid still cannot corrupt the state. The error
  // names the move and the cursor position.
  Result<Unit, NerError> apply(const NerMove& m) {
    if (!is_valid(m))
      return err(ner_error(NerError::Kind::InvalidMove,
                           "move " + m.diagnostic() + " is invalid at token " + std::to_string(next_)));
    switch (m.kind) {
      case NerMove::Kind::Begin: open_ = std::make_pair(next_, m.label); break;
      case NerMove::Kind::Last:
        if (!open_) return err(ner_error(NerError::Kind::InvalidMove, "last move requires an open entity"));
        // The end is exclusive: an entity begun at 3 and closed by Last at 5 is stored as [3, 6).
        entities_.push_back({open_->first, next_ + 1, open_->second});
        open_.reset();
        break;
      case NerMove::Kind::Unit:
        // A Unit with an empty label records nothing and only consumes the token.
        if (!m.label.empty()) entities_.push_back({next_, next_ + 1, m.label});
        break;
      case NerMove::Kind::In:
      case NerMove::Kind::Out: break;
    }
    ++next_;
    return Unit{};
  }

  // A half-open token range [start, end) with its label text.
  struct Entity {
    uint64_t start, end;
    std::string label;
  };
  const std::vector<Entity>& entities() const { return entities_; }

 private:
  uint64_t n_;
  std::vector<bool> sent_starts_, spaces_;
  std::vector<uint8_t> iob_;
  std::vector<uint64_t> type_;
  // The open entity as (start token, label), or empty when none is open.
  std::optional<std::pair<uint64_t, std::string>> open_;
  std::vector<Entity> entities_;
  // Index of the next token to decide; it equals n_ once done.
  uint64_t next_ = 0;
};

// The label-mapping setting must name every component label exactly once.
Result<Unit, NerError> check_label_mappings(const ComponentManifest& c) {
  // If the setting is absent, the check passes.
  const json::Value* mappings = c.settings.find("label_mappings");
  if (!mappings) return Unit{};
  auto invalid = [](std::string detail) {
    return err(ner_error(NerError::Kind::Invalid, "component label mappings are invalid: " + detail));
  };
  // Every mapping's shape and target types are checked before any content check, so the second
  // loop can read targets with as_string without testing them again.
  if (!mappings->is_object()) return invalid("expected a map of label maps, found " + json::to_json(*mappings));
  for (const auto& [name, m] : mappings->as_object()) {
    if (!m.is_object()) return invalid("mapping " + name + " is not a map, found " + json::to_json(m));
    for (const auto& [k, v] : m.as_object())
      if (!v.is_string()) return invalid("mapping " + name + " target of " + k + " is not a string");
  }
  // Each mapping must cover every component label with a non-empty target and contain no other
  // keys. Two labels may still map to the same target.
  for (const auto& [name, m] : mappings->as_object()) {
    if (name.empty()) return err(ner_error(NerError::Kind::Invalid, "component label mapping name must not be empty"));
    for (const std::string& label : c.labels) {
      const json::Value* target = m.find(label);
      if (!target)
        return err(ner_error(NerError::Kind::Invalid, "mapping " + name + " is missing component label " + label));
      if (target->as_string().empty())
        return err(ner_error(NerError::Kind::Invalid, "mapping " + name + " has an empty target for label " + label));
    }
    for (const auto& [key, v] : m.as_object())
      if (std::find(c.labels.begin(), c.labels.end(), key) == c.labels.end())
        return err(ner_error(NerError::Kind::Invalid, "mapping " + name + " contains unknown source label " + key));
  }
  return Unit{};
}

}  // namespace

// Renders a move for error messages, quoting the label with debug_quote. For example, Begin with
// label ORG prints as Begin("ORG") in whatever form debug_quote gives.
std::string NerMove::diagnostic() const {
  switch (kind) {
    case Kind::Begin: return "Begin(" + debug_quote(label) + ")";
    case Kind::In: return "In(" + debug_quote(label) + ")";
    case Kind::Last: return "Last(" + debug_quote(label) + ")";
    case Kind::Unit: return "Unit(" + debug_quote(label) + ")";
    case Kind::Out: return "Out";
  }
  return {};
}

std::string NerError::describe() const {
  switch (kind) {
    case Kind::Tok2vec: return "ner encoder: " + model.describe();
    case Kind::Model: return "ner model: " + model.describe();
    case Kind::MissingComponent: return "ner component not found: " + message;
    case Kind::Invalid:
    case Kind::InvalidMove: return message;
    case Kind::NoEncoder: return "the entity recognizer has no encoder of its own";
    case Kind::NoValidMove: return "no valid move after " + std::to_string(count) + " moves";
  }
  return {};
}

// Accepts "O" or a one-letter prefix, a dash and a label. "B-ORG" becomes Begin with label ORG.
// "BB-X" fails on prefix "BB", and "O-X" fails on prefix "O". "U-" yields a Unit with an empty
// label, which is_valid treats as the typeless case.
Result<NerMove, NerError> parse_ner_move(std::string_view name) {
  if (name == "O") return NerMove{NerMove::Kind::Out, ""};
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos)
    return err(ner_error(NerError::Kind::InvalidMove, "invalid NER move " + std::string(name)));
  if (dash != 1)
    return err(ner_error(NerError::Kind::InvalidMove, "unsupported NER move prefix " + std::string(name.substr(0, dash))));
  NerMove m;
  switch (name[0]) {
    case 'B': m.kind = NerMove::Kind::Begin; break;
    case 'I': m.kind = NerMove::Kind::In; break;
    case 'L': m.kind = NerMove::Kind::Last; break;
    case 'U': m.kind = NerMove::Kind::Unit; break;
    default:
      return err(ner_error(NerError::Kind::InvalidMove, "unsupported NER move prefix " + std::string(name.substr(0, 1))));
  }
  m.label = std::string(name.substr(2));
  return m;
}

// Looks up the component, builds its transition model, checks the output width, builds an own
// encoder only when the component has no listener node, parses the moves in manifest order, fills
// the label table and validates the label mappings. The model is moved into the result last, after
// every check has passed.
Result<EntityRecognizer, NerError> build_entity_recognizer(const Bundle& bundle, std::string_view component) {
  const ComponentManifest* c = find_component_by_name(bundle.manifest, component);
  if (!c) return err(ner_error(NerError::Kind::MissingComponent, std::string(component)));
  auto model = build_transition_model(bundle, component);
  if (!model) return err(with_model(NerError::Kind::Model, std::move(model).error()));
  // run_entity_recognizer reads score j as the score of moves[j], so there must be exactly one
  // score class per exported move.
  if (model->output_width() != c->moves.size())
    return err(ner_error(NerError::Kind::Invalid, "model has " + std::to_string(model->output_width()) +
                                                      " score classes but " + std::to_string(c->moves.size()) +
                                                      " exported moves"));
  EntityRecognizer r;
  // A component with a transformer or tok2vec listener expects a matrix from a shared upstream, so
  // it gets no encoder of its own.
  if (!has_node_named(*c, "transformer-listener") && !has_node_named(*c, "tok2vec-listener")) {
    auto enc = build_tok2vec(bundle, component);
    if (!enc) return err(with_model(NerError::Kind::Tok2vec, std::move(enc).error()));
    r.encoder = std::move(*enc);
  }
  for (const std::string& name : c->moves) {
    auto m = parse_ner_move(name);
    if (!m) return m.take_error();
    r.moves.push_back(std::move(*m));
  }
  // Pairs each label's symbol id with its text so that entity types written to the doc can be
  // mapped back to names.
  for (const std::string& label : c->labels) r.label_table.emplace_back(symbol_id(label), label);
  auto mappings = check_label_mappings(*c);
  if (!mappings) return mappings.take_error();
  r.model = std::move(*model);
  return r;
}

// Precomputes the lower layer once per document, then at each step scores the state and applies
// the highest-scoring valid move. Because the comparison is strict, ties go to the earliest move.
// Returns the indices of the applied moves. tokens must have one row per doc token.
Result<std::vector<uint64_t>, NerError> run_entity_recognizer(const EntityRecognizer& ner, Doc& doc,
                                                              const Matrix& tokens) {
  const uint64_t n = doc.size();
  if (tokens.rows != n)
    return err(ner_error(NerError::Kind::Invalid, "document has " + std::to_string(n) + " tokens but tok2vec has " +
                                                      std::to_string(tokens.rows) + " rows"));
  auto table = precompute_lower(ner.model, tokens);
  if (!table) return err(with_model(NerError::Kind::Model, std::move(table).error()));
  NerState state(doc);
  std::vector<uint64_t> applied;
  while (!state.done()) {
    auto scores = score_state(ner.model, *table, state.features());
    if (!scores) return err(with_model(NerError::Kind::Model, std::move(scores).error()));
    std::optional<size_t> best;
    for (size_t j = 0; j < ner.moves.size(); ++j) {
      if (!state.is_valid(ner.moves[j])) continue;
      if (!best || (*scores)[j] > (*scores)[*best]) best = j;
    }
    // Reports how many moves had been applied when no move was valid. The doc is left untouched on
    // this path, because tags are written only after the loop ends.
    if (!best) return err(ner_error(NerError::Kind::NoValidMove, "", applied.size()));
    auto ok = state.apply(ner.moves[*best]);
    if (!ok) return ok.take_error();
    applied.push_back(*best);
  }
  // Tokens still tagged 0 become 2. Then each entity's first token gets 3 and the rest get 1,
  // overwriting preset tags and clearing ent_id and ent_kb_id. For example, an entity [3, 6) gives
  // token 3 the tag 3 and tokens 4 and 5 the tag 1.
  for (DocToken& t : doc)
    if (t.ent_iob == 0) t.ent_iob = 2;
  for (const auto& e : state.entities()) {
    const uint64_t type = symbol_id(e.label);
    for (uint64_t i = e.start; i < e.end; ++i) {
      doc[i].ent_iob = i == e.start ? 3 : 1;
      doc[i].ent_type = type;
      doc[i].ent_id = 0;
      doc[i].ent_kb_id = 0;
    }
  }
  return applied;
}

// Uses the component's own encoder. A recognizer built for a listener has none and fails with
// NoEncoder.
Result<std::vector<uint64_t>, NerError> run_entity_recognizer_with_own_encoder(const EntityRecognizer& ner, Doc& doc) {
  if (!ner.encoder) return err(ner_error(NerError::Kind::NoEncoder));
  auto m = run_tok2vec(*ner.encoder, doc);
  if (!m) return err(with_model(NerError::Kind::Tok2vec, std::move(m).error()));
  return run_entity_recognizer(ner, doc, *m);
}

}  // namespace kovo::plimb
