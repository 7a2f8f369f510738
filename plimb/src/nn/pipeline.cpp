// Assembling a pipeline from a bundle and running it over one text.
#include "plimb/pipeline.h"

#include "common/json/record.h"
#include "try.h"

namespace kovo::plimb {
namespace {

// first and second hold the names that describe() interpolates for each kind. For example,
// ConflictingUpstream puts the two upstream names in them.
PipelineError pipeline_error(PipelineError::Kind k, std::string first = {}, std::string second = {}) {
  PipelineError e;
  e.kind = k;
  e.first = std::move(first);
  e.second = std::move(second);
  return e;
}


// Gives the backend name used in the BackendDisabled message; an out-of-range kind yields an empty
// name.
std::string_view kind_name(TokenizerKind k) {
  switch (k) {
    case TokenizerKind::Vescor: return "vescor";
    case TokenizerKind::Regex: return "regex";
    case TokenizerKind::Sudachi: return "sudachi";
  }
  return "";
}

}  // namespace

std::string TokenizerError::text() const {
  switch (kind) {
    // debug_quote wraps the backend name in the message.
    case Kind::BackendDisabled: return "tokenizer backend " + debug_quote(backend) + " is not enabled in this Plimb build";
    case Kind::Japanese:
    case Kind::Regex: return message;
    case Kind::Io: return "could not read tokenizer file " + path.string() + ": " + message;
    case Kind::Limit: return limit.text();
  }
  return {};
}

// Reads the tokenizer file under the bundle's byte limit, then hands the bytes to the backend
// callback for the manifest's tokenizer kind. The regex backend receives only the bytes, while the
// Sudachi backend also receives the bundle root. A kind with no callback supplied is reported as
// BackendDisabled.
Result<std::shared_ptr<const PipelineTokenizer>, TokenizerError> build_tokenizer(const Bundle& bundle,
                                                                                const TokenizerBackends& backends) {
  auto bytes = read_bundle_file_limited(bundle_file(bundle.root, bundle.manifest.tokenizer.path),
                                        bundle.limits.tokenizer_bytes, BundleResource::TokenizerBytes, "tokenizer");
  if (!bytes) {
    BundleFileError f = std::move(bytes).error();
    TokenizerError e;
    // Any file error other than Io is reported as a limit violation, carrying the limit details.
    if (f.kind == BundleFileError::Kind::Io) {
      e.kind = TokenizerError::Kind::Io;
      e.path = std::move(f.path);
      e.message = std::move(f.source);
    } else {
      e.kind = TokenizerError::Kind::Limit;
      e.limit = std::move(f.limit);
    }
    return err(std::move(e));
  }
  const TokenizerKind kind = bundle.manifest.tokenizer.kind;
  auto disabled = [&] {
    TokenizerError e;
    e.kind = TokenizerError::Kind::BackendDisabled;
    e.backend = std::string(kind_name(kind));
    return err(std::move(e));
  };
  switch (kind) {
    // Vescor is always reported as disabled here, whatever backends holds.
    case TokenizerKind::Vescor: return disabled();
    case TokenizerKind::Regex: {
      if (!backends.regex) return disabled();
      auto t = backends.regex(*bytes);
      // The backend's error text becomes the message; the other fields stay empty.
      if (!t) return err(TokenizerError{TokenizerError::Kind::Regex, "", t.error(), {}, {}});
      return std::move(*t);
    }
    case TokenizerKind::Sudachi: {
      if (!backends.japanese) return disabled();
      auto t = backends.japanese(bundle.root, *bytes);
      if (!t) return err(TokenizerError{TokenizerError::Kind::Japanese, "", t.error(), {}, {}});
      return std::move(*t);
    }
  }
  // Reached only for a kind value outside the enumerators.
  return disabled();
}

std::string PipelineError::describe() const {
  switch (kind) {
    case Kind::TokenizerBuild: return tokenizer.text();
    case Kind::TokenizerRun: return "tokenizer failed: " + tokenizer_run;
    case Kind::Tok2vecFailed: return "tok2vec failed: " + tok2vec.describe();
    case Kind::ParserFailed: return "parser failed: " + parser.describe();
    case Kind::NerFailed: return "ner failed: " + ner.describe();
    case Kind::SentencizerFailed: return "sentencizer failed: " + sentencizer.describe();
    case Kind::SenterFailed: return "senter failed: " + senter.describe();
    case Kind::EntityRulerFailed: return "entity ruler failed: " + ruler.describe();
    case Kind::SenterAndSentencizer: return "a pipeline cannot have both a senter and a sentencizer";
    case Kind::DuplicateComponent: {
      // Lists every component name found for the duplicated factory.
      std::string out = "more than one component of factory " + first + ":";
      for (const std::string& n : names) out += " " + n;
      return out;
    }
    case Kind::MissingComponent: return "missing component of factory " + first;
    case Kind::InvalidUpstream: return "component " + first + " has invalid tok2vec upstream " + second;
    case Kind::ConflictingUpstream: return "conflicting tok2vec upstreams " + first + " and " + second;
    case Kind::RulerBeforeNer: return "entity ruler " + first + " stands before ner " + second;
    case Kind::LanguageMismatch: return "expected language " + first + ", got " + second;
    case Kind::UnsupportedLanguage: return "unsupported language " + first;
  }
  return {};
}

namespace {

// Finds components by factory. None found is an error only when required, and otherwise yields a
// null pointer. More than one is always an error listing every name, so callers can rely on a
// unique match.
Result<const ComponentManifest*, PipelineError> find_component(const BundleManifest& m, std::string_view factory,
                                                              bool required) {
  std::vector<const ComponentManifest*> found;
  for (const ComponentManifest& c : m.pipeline)
    if (c.factory == factory) found.push_back(&c);
  if (found.empty()) {
    if (required) return err(pipeline_error(PipelineError::Kind::MissingComponent, std::string(factory)));
    return static_cast<const ComponentManifest*>(nullptr);
  }
  if (found.size() > 1) {
    PipelineError e = pipeline_error(PipelineError::Kind::DuplicateComponent, std::string(factory));
    for (const ComponentManifest* c : found) e.names.push_back(c->name);
    return err(std::move(e));
  }
  return found[0];
}

// Returns no upstream when the component is not forced and has no tok2vec-listener node. An absent
// setting defaults to "tok2vec". Anything other than a non-empty string fails, with the offending
// value rendered as JSON.
Result<std::optional<std::string>, PipelineError> listener_upstream(const ComponentManifest& c, bool forced) {
  if (!forced && !has_node_named(c, "tok2vec-listener")) return std::optional<std::string>();
  const json::Value* up = c.settings.find("tok2vec_upstream");
  if (!up) return std::optional<std::string>("tok2vec");
  if (up->is_string() && !up->as_string().empty()) return std::optional<std::string>(up->as_string());
  return err(pipeline_error(PipelineError::Kind::InvalidUpstream, c.name, json::to_json(*up)));
}

// Holds the single tok2vec component that all listeners must share, and the component that named
// it first, which appears in InvalidUpstream errors.
struct UpstreamSlot {
  std::optional<std::pair<std::string, std::string>> value;  // (upstream, first registrant)
};

// The first registrant fixes the upstream, and repeating the same name is accepted. For example,
// ner registering "tok2vec" and then the parser registering "t2v" fails with
// ConflictingUpstream("tok2vec", "t2v").
Result<Unit, PipelineError> register_upstream(UpstreamSlot& slot, const std::string& component,
                                              const std::optional<std::string>& upstream) {
  if (!upstream) return Unit{};
  if (!slot.value) {
    slot.value = std::make_pair(*upstream, component);
    return Unit{};
  }
  if (slot.value->first == *upstream) return Unit{};
  return err(pipeline_error(PipelineError::Kind::ConflictingUpstream, slot.value->first, *upstream));
}

// No listener and no parser means there is no shared stage. Otherwise the upstream must name a
// component whose factory is tok2vec. The parser is built into the stage because it runs on the
// shared matrix.
Result<std::optional<Tok2vecStage>, PipelineError> build_tok2vec_stage(const Bundle& bundle, const UpstreamSlot& slot,
                                                                       const ComponentManifest* parser) {
  if (!slot.value && !parser) return std::optional<Tok2vecStage>();
  // A parser with no registered upstream cannot run, since it has no encoder of its own here.
  if (!slot.value) return err(pipeline_error(PipelineError::Kind::MissingComponent, "tok2vec"));
  const std::string& upstream = slot.value->first;
  const ComponentManifest* c = find_component_by_name(bundle.manifest, upstream);
  if (!c || c->factory != "tok2vec")
    return err(pipeline_error(PipelineError::Kind::InvalidUpstream, slot.value->second, upstream));
  auto t = build_tok2vec(bundle, upstream);
  if (!t) {
    PipelineError e = pipeline_error(PipelineError::Kind::Tok2vecFailed);
    e.tok2vec = std::move(t).error();
    return err(std::move(e));
  }
  Tok2vecStage stage{std::move(*t), std::nullopt};
  if (parser) {
    auto p = build_dependency_parser(bundle, parser->name);
    if (!p) {
      PipelineError e = pipeline_error(PipelineError::Kind::ParserFailed);
      e.parser = std::move(p).error();
      return err(std::move(e));
    }
    stage.parser = std::move(*p);
  }
  return std::optional<Tok2vecStage>(std::move(stage));
}

// Appends each non-empty text that is not already present, keeping the existing order. Each lookup
// scans the table, which includes earlier additions, so a repeated text in texts is added only
// once.
void merge_table(IdTable& table, const std::vector<std::string>& texts) {
  for (const std::string& t : texts) {
    if (t.empty()) continue;
    bool present = false;
    for (const auto& [id, text] : table) present |= text == t;
    if (!present) table.emplace_back(symbol_id(t), t);
  }
}

}  // namespace

// Resolves components by factory (ner required; parser, senter and sentencizer optional), rejects
// a senter together with a sentencizer, and requires every entity ruler to stand after ner in
// manifest order. It then builds ner and the rulers and merges the rulers' labels and ids into
// ner's tables, so that doc_entities can name ruler entities. Finally it builds sentence
// segmentation, registers listener upstreams and builds the shared stage.
Result<Pipeline, PipelineError> build_pipeline(const Bundle& bundle) {
  const BundleManifest& m = bundle.manifest;
  auto ner_c = find_component(m, "ner", true);
  if (!ner_c) return ner_c.take_error();
  auto parser_c = find_component(m, "parser", false);
  if (!parser_c) return parser_c.take_error();
  auto senter_c = find_component(m, "senter", false);
  if (!senter_c) return senter_c.take_error();
  auto sentencizer_c = find_component(m, "sentencizer", false);
  if (!sentencizer_c) return sentencizer_c.take_error();
  if (*senter_c && *sentencizer_c) return err(pipeline_error(PipelineError::Kind::SenterAndSentencizer));

  // ner_c came from this same list, so the loop finds a component with its name.
  size_t ner_pos = 0;
  for (size_t i = 0; i < m.pipeline.size(); ++i)
    if (m.pipeline[i].name == (*ner_c)->name) {
      ner_pos = i;
      break;
    }
  std::vector<const ComponentManifest*> rulers;
  for (size_t i = 0; i < m.pipeline.size(); ++i) {
    if (m.pipeline[i].factory != "entity_ruler") continue;
    // Any ruler earlier in the list than ner fails.
    if (i < ner_pos) return err(pipeline_error(PipelineError::Kind::RulerBeforeNer, m.pipeline[i].name, (*ner_c)->name));
    rulers.push_back(&m.pipeline[i]);
  }

  Pipeline p;
  auto ner = build_entity_recognizer(bundle, (*ner_c)->name);
  if (!ner) {
    PipelineError e = pipeline_error(PipelineError::Kind::NerFailed);
    e.ner = std::move(ner).error();
    return err(std::move(e));
  }
  p.ner = std::move(*ner);
  for (const ComponentManifest* r : rulers) {
    auto ruler = read_entity_ruler(m, r->name);
    if (!ruler) {
      PipelineError e = pipeline_error(PipelineError::Kind::EntityRulerFailed);
      e.ruler = std::move(ruler).error();
      return err(std::move(e));
    }
    p.entity_rulers.push_back(std::move(*ruler));
  }
  for (const EntityRuler& r : p.entity_rulers) {
    merge_table(p.ner.label_table, r.labels);
    merge_table(p.ner.entity_id_table, r.ids);
  }
  if (*senter_c) {
    auto s = build_sentence_recognizer(bundle, (*senter_c)->name);
    if (!s) {
      PipelineError e = pipeline_error(PipelineError::Kind::SenterFailed);
      e.senter = std::move(s).error();
      return err(std::move(e));
    }
    p.senter = std::move(*s);
  }
  if (*sentencizer_c) {
    auto s = read_sentencizer_settings(m, (*sentencizer_c)->name);
    if (!s) {
      PipelineError e = pipeline_error(PipelineError::Kind::SentencizerFailed);
      e.sentencizer = std::move(s).error();
      return err(std::move(e));
    }
    p.sentencizer = std::move(*s);
  }

  UpstreamSlot slot;
  // ner is forced to use a listener when it has no own encoder. With an own encoder,
  // build_entity_recognizer found no listener node, so nothing is registered.
  auto ner_up = listener_upstream(**ner_c, !p.ner.encoder.has_value());
  if (!ner_up) return ner_up.take_error();
  if (auto r = register_upstream(slot, (*ner_c)->name, *ner_up); !r) return r.take_error();
  // The parser always registers. The senter registers only when there is no parser, and a senter
  // without an own encoder then runs on the parser's shared matrix.
  if (*parser_c) {
    auto up = listener_upstream(**parser_c, true);
    if (!up) return up.take_error();
    if (auto r = register_upstream(slot, (*parser_c)->name, *up); !r) return r.take_error();
  } else if (p.senter) {
    auto up = listener_upstream(**senter_c, !p.senter->encoder.has_value());
    if (!up) return up.take_error();
    if (auto r = register_upstream(slot, (*senter_c)->name, *up); !r) return r.take_error();
  }
  auto stage = build_tok2vec_stage(bundle, slot, *parser_c);
  if (!stage) return stage.take_error();
  p.stage = std::move(*stage);
  return p;
}

// Builds the tokenizer first, then accepts only "en" or "ja" as the manifest language, and then
// builds the components. The tokenizer is stored into the pipeline only after build_pipeline
// succeeds.
Result<LanguagePipeline, PipelineError> load_pipeline(const Bundle& bundle, const TokenizerBackends& backends) {
  auto tokenizer = build_tokenizer(bundle, backends);
  if (!tokenizer) {
    PipelineError e = pipeline_error(PipelineError::Kind::TokenizerBuild);
    e.tokenizer = std::move(tokenizer).error();
    return err(std::move(e));
  }
  const std::string& lang = bundle.manifest.source.lang;
  LanguagePipeline lp;
  if (lang == "en") {
    lp.language = LanguagePipeline::Language::English;
  } else if (lang == "ja") {
    lp.language = LanguagePipeline::Language::Japanese;
  } else {
    return err(pipeline_error(PipelineError::Kind::UnsupportedLanguage, lang));
  }
  const char* expected = lp.language == LanguagePipeline::Language::English ? "en" : "ja";
  if (lang != expected) return err(pipeline_error(PipelineError::Kind::LanguageMismatch, expected, lang));
  auto p = build_pipeline(bundle);
  if (!p) return p.take_error();
  lp.pipeline = std::move(*p);
  lp.pipeline.tokenizer = std::move(*tokenizer);
  return lp;
}

// Runs in a fixed order: the shared tok2vec and parser, then sentence boundaries, then ner, then
// rulers in manifest order. Ner must follow segmentation because NerState reads sent_start, and
// the rulers see ner's tags.
Result<Unit, PipelineError> run_components(const Pipeline& p, Doc& doc) {
  std::optional<Matrix> shared;
  if (p.stage) {
    auto m = run_tok2vec(p.stage->tok2vec, doc);
    if (!m) {
      PipelineError e = pipeline_error(PipelineError::Kind::Tok2vecFailed);
      e.tok2vec = std::move(m).error();
      return err(std::move(e));
    }
    shared = std::move(*m);
    if (p.stage->parser) {
      auto r = run_dependency_parser(*p.stage->parser, doc, *shared);
      if (!r) {
        PipelineError e = pipeline_error(PipelineError::Kind::ParserFailed);
        e.parser = std::move(r).error();
        return err(std::move(e));
      }
    }
  }
  // An own encoder takes precedence over the shared matrix. With neither available, the senter
  // fails with NoEncoder.
  if (p.senter) {
    Result<Unit, SenterError> r =
        p.senter->encoder ? run_sentence_recognizer_with_own_encoder(*p.senter, doc)
        : shared          ? run_sentence_recognizer(*p.senter, doc, *shared)
                          : Result<Unit, SenterError>(err(SenterError{SenterError::Kind::NoEncoder, {}, {}, {}, 0, 0}));
    if (!r) {
      PipelineError e = pipeline_error(PipelineError::Kind::SenterFailed);
      e.senter = std::move(r).error();
      return err(std::move(e));
    }
  } else if (p.sentencizer) {
    apply_sentencizer(*p.sentencizer, doc);
  } else if (!doc.empty()) {
    // Without a segmenter, the first token alone starts a sentence, so ner sees the whole doc as
    // one sentence.
    doc[0].sent_start = 1;
  }
  {
    // As with the senter, an own encoder wins over the shared matrix, and with neither the result
    // is NoEncoder.
    Result<std::vector<uint64_t>, NerError> r =
        p.ner.encoder ? run_entity_recognizer_with_own_encoder(p.ner, doc)
        : shared      ? run_entity_recognizer(p.ner, doc, *shared)
                      : Result<std::vector<uint64_t>, NerError>(err(NerError{NerError::Kind::NoEncoder, {}, {}, 0}));
    if (!r) {
      PipelineError e = pipeline_error(PipelineError::Kind::NerFailed);
      e.ner = std::move(r).error();
      return err(std::move(e));
    }
  }
  for (const EntityRuler& ruler : p.entity_rulers) {
    auto r = apply_entity_ruler(ruler, doc);
    if (!r) {
      PipelineError e = pipeline_error(PipelineError::Kind::EntityRulerFailed);
      e.ruler = std::move(r).error();
      return err(std::move(e));
    }
  }
  return Unit{};
}

// A missing tokenizer yields TokenizerRun with an empty message. Entities are read through ner's
// tables, which already include the ruler labels and ids merged at build time.
Result<std::vector<DocEntity>, PipelineError> run_pipeline(const LanguagePipeline& lp, std::string_view text) {
  const Pipeline& p = lp.pipeline;
  if (!p.tokenizer) return err(pipeline_error(PipelineError::Kind::TokenizerRun));
  auto doc = p.tokenizer->tokenize(text);
  if (!doc) {
    PipelineError e = pipeline_error(PipelineError::Kind::TokenizerRun);
    e.tokenizer_run = doc.error();
    return err(std::move(e));
  }
  auto ran = run_components(p, *doc);
  if (!ran) return ran.take_error();
  return doc_entities(*doc, p.ner.label_table, p.ner.entity_id_table);
}

}  // namespace kovo::plimb
