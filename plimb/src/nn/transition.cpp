// The transition scoring model shared by the parser and the entity recognizer.
#include "plimb/model.h"
#include "try.h"

namespace kovo::plimb {

// Resolves the component's root node, whose refs must name nodes for "lower", "upper" and
// "tok2vec", checked in that order. The first absent or dangling ref fails with an invalid-model
// error that names it.
Result<TransitionModel, ModelError> build_transition_model(const Bundle& bundle, std::string_view component) {
  const ComponentManifest* c = find_component_by_name(bundle.manifest, component);
  if (!c) {
    ModelError e;
    e.kind = ModelError::Kind::ComponentNotFound;
    e.name = std::string(component);
    return err(std::move(e));
  }
  if (!c->root_node) return err(ModelError::invalid("component has no root node"));
  const NodeManifest* root = node_by_index(*c, *c->root_node);
  if (!root) return err(ModelError::invalid("root node " + std::to_string(*c->root_node) + " is missing"));
  const NodeManifest* refs[3] = {};
  const char* names[3] = {"lower", "upper", "tok2vec"};
  for (int i = 0; i < 3; ++i) {
    auto it = root->refs.find(names[i]);
    if (it == root->refs.end() || !it->second)
      return err(ModelError::invalid(std::string("root has no ") + names[i] + " reference"));
    refs[i] = node_by_index(*c, *it->second);
    if (!refs[i])
      return err(ModelError::invalid(std::string(names[i]) + " reference points to missing node " +
                                     std::to_string(*it->second)));
  }
  const NodeManifest* projection = nullptr;
  const auto& children = refs[2]->children;
  // Scans the tok2vec node's children from the last one back, so if several are named "linear" the
  // final one becomes the projection. Child indices that resolve to no node are passed over.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    const NodeManifest* n = node_by_index(*c, *it);
    if (n && n->name == "linear") {
      projection = n;
      break;
    }
  }
  if (!projection) return err(ModelError::invalid("tok2vec branch has no linear projection"));
  TransitionModel m;
  // An upper node named "noop" leaves m.upper empty, and score_state then returns the hidden layer
  // itself as the scores.
  if (refs[1]->name != "noop") {
    PLIMB_TRY(upper, read_linear(bundle, *refs[1]));
    m.upper = std::move(upper);
  }
  // The projection is read before the lower layer, so when both reads fail the projection's error
  // is the one returned.
  PLIMB_TRY(proj, read_linear(bundle, *projection));
  PLIMB_TRY(lower, read_precomputable_affine(bundle, *refs[0]));
  m.tok2vec_projection = std::move(proj);
  m.lower = std::move(lower);
  return m;
}

// Projects every token row through the tok2vec linear layer, then precomputes the lower layer over
// the projected rows. score_state then reads the returned table once per state.
Result<PrecomputedTable, ModelError> precompute_lower(const TransitionModel& model, const Matrix& tokens) {
  const Linear& p = model.tok2vec_projection;
  auto projected = affine(tokens, p.W, p.b, p.nO, false, 1.0f);
  if (!projected) return err(ModelError::from_layer(std::move(projected).error()));
  auto table = precompute(model.lower, *projected);
  if (!table) return err(ModelError::from_layer(std::move(table).error()));
  return std::move(*table);
}

// positions selects the token rows that feed the lower layer for one state. Each layer failure is
// wrapped with ModelError::from_layer.
Result<std::vector<float>, ModelError> score_state(const TransitionModel& model, const PrecomputedTable& table,
                                                   const std::vector<int32_t>& positions) {
  auto hidden = precomputed_step(table, positions);
  if (!hidden) return err(ModelError::from_layer(std::move(hidden).error()));
  if (!model.upper) return std::move(hidden->data);
  auto scores = affine(*hidden, model.upper->W, model.upper->b, model.upper->nO, false, 1.0f);
  if (!scores) return err(ModelError::from_layer(std::move(scores).error()));
  return std::move(scores->data);
}

}  // namespace kovo::plimb
