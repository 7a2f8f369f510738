/*
 * Checks that a bundle is a Japanese GiNZA model that is not transformer-based and uses the
 * Sudachi tokenizer, then loads its pipeline; extract_entities runs such a pipeline over text and
 * turns each entity span into a GinzaEntity. Each GinzaEntity gets a coarse kind looked up from a
 * fixed label table, left empty when the label is not listed. Failures from loading or running the
 * pipeline are wrapped in GinzaError, and describe() turns any GinzaError into a message.
 */
#include "plimb/ginza.h"

#include <array>

namespace kovo::plimb {

namespace {

struct LabelKind {
  std::string_view label;
  std::string_view kind;
};

// Maps fine-grained labels to the coarse kinds that are returned; several labels share one kind.
// The table is searched linearly.
constexpr std::array<LabelKind, 51> kGinzaLabels = {{
    {"Person", "PERSON"}, {"God", "PERSON"},
    {"Organization", "ORG"}, {"Organization_Other", "ORG"}, {"Company", "ORG"}, {"Company_Group", "ORG"},
    {"Corporation_Other", "ORG"}, {"Juridical_Person", "ORG"}, {"Juridical_Person_Other", "ORG"},
    {"Military", "ORG"}, {"School", "ORG"}, {"Government", "ORG"}, {"Political_Party", "ORG"},
    {"Political_Organization", "ORG"}, {"Political_Organization_Other", "ORG"}, {"Public_Institution", "ORG"},
    {"Research_Institute", "ORG"}, {"Nonprofit_Organization", "ORG"}, {"International_Organization", "ORG"},
    {"Show_Organization", "ORG"}, {"Sports_League", "ORG"}, {"Pro_Sports_Organization", "ORG"},
    {"Sports_Organization_Other", "ORG"},
    {"GPE", "GPE"}, {"GPE_Other", "GPE"}, {"City", "GPE"}, {"County", "GPE"}, {"Country", "GPE"},
    {"Province", "GPE"}, {"Domestic_Region", "GPE"}, {"Region_Other", "GPE"}, {"Location_Other", "GPE"},
    {"Address", "ADDRESS"}, {"Address_Other", "ADDRESS"}, {"Postal_Address", "ADDRESS"},
    {"Title", "TITLE"}, {"Title_Other", "TITLE"}, {"Position_Vocation", "TITLE"},
    {"Money", "MONEY"}, {"Currency", "MONEY"},
    {"Phone_Number", "PHONE"},
    {"Email", "EMAIL"},
    {"Date", "DATE"}, {"Period_Day", "DATE"}, {"Period_Week", "DATE"}, {"Period_Month", "DATE"},
    {"Period_Year", "DATE"},
    {"Time", "TIME"}, {"Period_Time", "TIME"},
    {"Percent", "PERCENT"},
    {"URL", "URL"},
}};

// These must match the shortest and longest labels in the table, "GPE" or "URL" and
// "Political_Organization_Other". A label outside these bounds is rejected before the table is
// searched.
constexpr std::size_t kShortestLabel = 3;
constexpr std::size_t kLongestLabel = 28;

}  // namespace

std::optional<std::string_view> map_ginza_label(std::string_view label) {
  if (label.size() < kShortestLabel || label.size() > kLongestLabel) return std::nullopt;
  for (const LabelKind& entry : kGinzaLabels) {
    // Comparing sizes first skips the string comparison for most entries.
    if (entry.label.size() == label.size() && entry.label == label) return entry.kind;
  }
  return std::nullopt;
}

std::string GinzaError::describe() const {
  switch (kind) {
    case Kind::PipelineFailure: return "pipeline failure: " + pipeline.describe();
    case Kind::UnsupportedLanguage: return "unsupported language \"" + value + "\"";
    case Kind::NotGinzaModel: return "not a GiNZA model \"" + value + "\"";
    case Kind::TransformerModel: return "transformer models are not supported";
    case Kind::UnsupportedTokenizer: return "unsupported tokenizer \"" + value + "\"";
  }
  // Reached only for a kind value outside the listed enumerators.
  return "GiNZA error";
}

Result<LanguagePipeline, GinzaError> validate_ginza_bundle(const Bundle& bundle, const TokenizerBackends& backends) {
  const BundleManifest& manifest = bundle.manifest;
  GinzaError error;
  // The language must be exactly "ja"; any other code is returned in the error.
  if (manifest.source.lang != "ja") {
    error.kind = GinzaError::Kind::UnsupportedLanguage;
    error.value = manifest.source.lang;
    return err(std::move(error));
  }
  // A case-sensitive substring test on the model name.
  if (manifest.source.model_name.find("ginza") == std::string::npos) {
    error.kind = GinzaError::Kind::NotGinzaModel;
    error.value = manifest.source.model_name;
    return err(std::move(error));
  }
  // A model counts as transformer-based if its name contains "electra" or any component factory
  // contains "transformer"; the loop stops at the first hit.
  bool transformer = manifest.source.model_name.find("electra") != std::string::npos;
  for (const ComponentManifest& component : manifest.pipeline) {
    if (transformer) break;
    transformer = component.factory.find("transformer") != std::string::npos;
  }
  if (transformer) {
    error.kind = GinzaError::Kind::TransformerModel;
    return err(std::move(error));
  }
  if (manifest.tokenizer.kind != TokenizerKind::Sudachi) {
    error.kind = GinzaError::Kind::UnsupportedTokenizer;
    // Vescor is reported as "vescor" and any other non-Sudachi kind as "regex".
    error.value = manifest.tokenizer.kind == TokenizerKind::Vescor ? "vescor" : "regex";
    return err(std::move(error));
  }
  // The pipeline is loaded only after every manifest check has passed.
  auto pipeline = load_pipeline(bundle, backends);
  if (!pipeline) {
    error.pipeline = pipeline.error();
    return err(std::move(error));
  }
  return std::move(pipeline).value();
}

Result<std::vector<GinzaEntity>, GinzaError> extract_entities(const LanguagePipeline& pipeline, std::string_view text) {
  auto spans = run_pipeline(pipeline, text);
  if (!spans) {
    GinzaError error;
    error.pipeline = spans.error();
    return err(std::move(error));
  }
  std::vector<GinzaEntity> entities;
  entities.reserve(spans->size());
  // Spans are taken from the local result, so their strings are moved rather than copied.
  for (DocEntity& span : *spans) {
    GinzaEntity entity;
    // The kind is computed before the label is moved out of the span; it is empty for labels not
    // in the table.
    entity.kind = map_ginza_label(span.label);
    entity.text = std::move(span.text);
    entity.label = std::move(span.label);
    entity.ent_id = std::move(span.id);
    entity.start_token = span.start;
    entity.end_token = span.end;
    entity.start_char = span.start_char;
    entity.end_char = span.end_char;
    entities.push_back(std::move(entity));
  }
  return entities;
}

}  // namespace kovo::plimb
