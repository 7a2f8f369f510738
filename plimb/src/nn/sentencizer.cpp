// Sentence boundaries from punctuation alone.
#include "plimb/components.h"
#include "plimb/lexical.h"

namespace kovo::plimb {

std::string SentencizerError::describe() const {
  if (kind == Kind::MissingComponent) return "sentencizer component not found: " + name;
  return "sentencizer setting " + name + " is missing or invalid";
}

// Checks run in order and the first failure wins: a missing component, then punct_chars that is
// absent, not an array or holding any non-string, then overwrite that is absent or not a bool.
// Repeated punct_chars entries collapse into one set member.
Result<SentencizerSettings, SentencizerError> read_sentencizer_settings(const BundleManifest& manifest,
                                                                        std::string_view component) {
  const ComponentManifest* c = find_component_by_name(manifest, component);
  if (!c) return err(SentencizerError{SentencizerError::Kind::MissingComponent, std::string(component)});
  const json::Value* punct = c->settings.find("punct_chars");
  SentencizerSettings s;
  if (!punct || !punct->is_array())
    return err(SentencizerError{SentencizerError::Kind::InvalidSetting, "punct_chars"});
  for (const json::Value& v : punct->as_array()) {
    if (!v.is_string()) return err(SentencizerError{SentencizerError::Kind::InvalidSetting, "punct_chars"});
    s.punct_chars.insert(v.as_string());
  }
  const json::Value* overwrite = c->settings.find("overwrite");
  if (!overwrite || !overwrite->is_bool())
    return err(SentencizerError{SentencizerError::Kind::InvalidSetting, "overwrite"});
  s.overwrite = overwrite->as_bool();
  return s;
}

void apply_sentencizer(const SentencizerSettings& settings, Doc& doc) {
  if (doc.empty()) return;
  std::vector<bool> starts(doc.size(), false);
  starts[0] = true;
  bool seen = false;
  // A token in the set arms seen, and tokens whose text is punctuation keep it armed; the next
  // other token that is not in the set starts a sentence and disarms it. With "." in the set, Hi .
  // Yes marks starts at 0 and 2.
  for (size_t i = 0; i < doc.size(); ++i) {
    const bool in_set = settings.punct_chars.count(doc[i].text) > 0;
    if (is_punct_text(doc[i].text)) {
      if (in_set) seen = true;
    } else if (seen && !in_set) {
      starts[i] = true;
      seen = false;
    } else if (!seen && in_set) {
      seen = true;
    }
  }
  // A sent_start of 0 means unset, and values already set are kept unless overwrite is on.
  for (size_t i = 0; i < doc.size(); ++i)
    if (settings.overwrite || doc[i].sent_start == 0) doc[i].sent_start = starts[i] ? 1 : -1;
}

}  // namespace kovo::plimb
