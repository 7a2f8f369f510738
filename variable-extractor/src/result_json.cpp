/*
 * Writes an extraction result as one JSON object through kovo::json::Writer, with its keys in a
 * fixed order. The object holds the schema and extractor versions, the input hash and the
 * truncated flag, then a "variables" array. The array has one object per extracted variable, in
 * the order of the vector.
 */
#include "variable_extractor/result_json.h"

namespace variable_extractor {

void serialize_extracted_variables(kovo::json::Writer& w, const std::vector<ExtractedVariable>& variables) {
  w.key("variables");
  w.begin_array();
  for (const ExtractedVariable& v : variables) {
    w.begin_object();
    w.key("id");
    w.string(v.id);
    w.key("field");
    w.string(field_name(v.field));
    w.key("value_kind");
    w.string(value_kind_name(v.value_kind));
    w.key("raw_value");
    w.string(v.raw_value);
    w.key("normalized_value");
    w.string(v.normalized_value);
    // unit, role and source_label are left out entirely when their optionals are empty, rather
    // than written as null.
    if (v.unit) {
      w.key("unit");
      w.string(*v.unit);
    }
    if (v.role) {
      w.key("role");
      w.string(*v.role);
    }
    if (v.source_label) {
      w.key("source_label");
      w.string(*v.source_label);
    }
    // evidence is a nested object holding the byte span, the matched text and its context.
    w.key("evidence");
    w.begin_object();
    w.key("start");
    w.unsigned_integer(v.evidence.start);
    w.key("end");
    w.unsigned_integer(v.evidence.end);
    w.key("text");
    w.string(v.evidence.text);
    w.key("context");
    w.string(v.evidence.context);
    w.end_object();
    w.key("confidence_tier");
    w.string(tier_name(v.confidence_tier));
    w.key("confidence_reason");
    w.string(v.confidence_reason);
    w.end_object();
  }
  w.end_array();
}

void write_result(kovo::json::Writer& w, const VariableExtractionResult& result) {
  w.begin_object();
  w.key("schema_version");
  w.unsigned_integer(result.schema_version);
  w.key("extractor_version");
  w.string(result.extractor_version);
  w.key("input_sha256");
  w.string(result.input_sha256);
  w.key("truncated");
  w.boolean(result.truncated);
  serialize_extracted_variables(w, result.variables);
  w.end_object();
}

// The writer appends into `out`, which is returned once write_result has closed the object.
std::string result_to_json(const VariableExtractionResult& result) {
  std::string out;
  kovo::json::Writer w(out);
  write_result(w, result);
  return out;
}

}  // namespace variable_extractor
