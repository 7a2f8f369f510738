/*
 * Reads a thesaurus from JSON and uses it to add synonym and scenario words to chunk texts.
 * parse_thesaurus_json accepts either an object with name, comment and entries or a three-element
 * array, and keeps each entry as a raw value until the whole document has been read. Each value is
 * then converted by entry_of; plain strings are dropped, and any other value that fails conversion
 * fails the whole parse. enriched_text looks for terms in the first 200 characters, keeps the
 * three longest, merges their words by mode, sorts and deduplicates them, and writes them into a
 * caption. enrich_chunk and enrich_chunks apply this in place and report whether, or how many,
 * chunks changed.
 */
#include "orvane_thesaurus/thesaurus.h"

#include <algorithm>
#include <optional>

#include "common/json/reader.h"
#include "orvane_core/text.h"

namespace orvane {
namespace {

using kovo::json::Value;

// This is counted in characters through take_chars, not in bytes.
constexpr std::size_t kHeadChars = 200;
constexpr std::size_t kTermsPerChunk = 3;
constexpr std::string_view kScenarioSeparator = " ｜ シナリオ: ";
// This is the error returned when an entry value is neither a valid entry nor a plain string.
constexpr std::string_view kUntaggedError = "data did not match any variant of untagged enum ThesaurusValue";

// A single non-string element rejects the whole list; an empty array gives an empty list.
std::optional<std::vector<std::string>> string_list(const Value& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const Value& item : v.as_array()) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.as_string());
  }
  return out;
}

// The mode may be a plain string or an object with one null-valued key, such as {"literal_only":
// null}; any other shape or unknown name gives nullopt.
std::optional<EnrichMode> mode_of(const Value& v) {
  std::string_view name;
  if (v.is_string()) {
    name = v.as_string();
  } else if (v.is_object() && v.as_object().size() == 1 && v.as_object().begin()->second.is_null()) {
    name = v.as_object().begin()->first;
  } else {
    return std::nullopt;
  }
  if (name == "both") return EnrichMode::Both;
  if (name == "literal_only") return EnrichMode::LiteralOnly;
  if (name == "scenario_only") return EnrichMode::ScenarioOnly;
  return std::nullopt;
}

// The value as an entry: an object with a "category", or an array of one to
// four elements in field order.
std::optional<ThesaurusEntry> entry_of(const Value& v) {
  // The slots hold category, synonyms, scenarios and enrich_mode in that order; a slot left null
  // keeps the entry's default.
  const Value* fields[4] = {nullptr, nullptr, nullptr, nullptr};
  if (v.is_object()) {
    fields[0] = v.find("category");
    fields[1] = v.find("synonyms");
    fields[2] = v.find("scenarios");
    fields[3] = v.find("enrich_mode");
  } else if (v.is_array()) {
    const auto& items = v.as_array();
    // An array fills the slots in order, so ["c", ["s"]] sets only the category and synonyms.
    if (items.empty() || items.size() > 4) return std::nullopt;
    for (std::size_t i = 0; i < items.size(); ++i) fields[i] = &items[i];
  } else {
    return std::nullopt;
  }
  // The category is required and must be a string in both forms; the other fields are optional but
  // must be valid when present.
  if (!fields[0] || !fields[0]->is_string()) return std::nullopt;
  ThesaurusEntry entry;
  entry.category = fields[0]->as_string();
  if (fields[1]) {
    auto list = string_list(*fields[1]);
    if (!list) return std::nullopt;
    entry.synonyms = std::move(*list);
  }
  if (fields[2]) {
    auto list = string_list(*fields[2]);
    if (!list) return std::nullopt;
    entry.scenarios = std::move(*list);
  }
  if (fields[3]) {
    auto mode = mode_of(*fields[3]);
    if (!mode) return std::nullopt;
    entry.enrich_mode = *mode;
  }
  return entry;
}

// Entry values are kept unconverted so that they are judged only after the reader has finished the
// document.
struct FileParts {
  std::string name;
  std::map<std::string, Value> entries;
};

// A repeated term keeps its last value. On failure the term is pushed onto the reader's path so
// that the error names it.
bool read_entries(kovo::json::Reader& r, std::map<std::string, Value>& out) {
  if (r.peek() != '{') return r.fail_invalid_type_here("a map");
  return r.read_object(
      [&](std::string_view key) {
        std::string term(key);
        Value value;
        if (!r.object_colon() || !r.read_value(value)) {
          r.path_push_key(term);
          return false;
        }
        out.insert_or_assign(std::move(term), std::move(value));
        return true;
      },
      [] { return true; });
}

// The comment is read for validation and then discarded.
bool read_file(kovo::json::Reader& r, FileParts& parts) {
  std::string comment;
  if (r.peek() == '[') {
    bool have_entries = false;
    const bool ok = r.read_array([&](std::size_t i) {
      // In the array form, elements 0 to 2 fill name, comment and entries, and a fourth element
      // fails as too long.
      if (i == 0) return r.read_string(parts.name);
      if (i == 1) return r.read_string(comment);
      if (i == 2) return have_entries = read_entries(r, parts.entries);
      return r.fail_invalid_length(i + 1, "struct ThesaurusFile with 3 elements");
    });
    if (!ok) return false;
    // An array that ends before its entries element fails as too short.
    return have_entries || r.fail_invalid_length(parts.entries.size(), "struct ThesaurusFile with 3 elements");
  }
  if (r.peek() != '{') return r.fail_invalid_type_here("struct ThesaurusFile");
  bool seen_name = false, seen_comment = false, seen_entries = false;
  // In the object form, only entries is required, each known key may appear once, and unknown keys
  // are skipped.
  return r.read_object(
      [&](std::string_view key) {
        auto once = [&](bool& seen) { return !std::exchange(seen, true) || r.fail_duplicate_field(key); };
        if (key == "name") return once(seen_name) && r.object_colon() && r.read_string(parts.name);
        if (key == "comment") return once(seen_comment) && r.object_colon() && r.read_string(comment);
        if (key == "entries") return once(seen_entries) && r.object_colon() && read_entries(r, parts.entries);
        return r.object_colon() && r.skip_value();
      },
      [&] { return seen_entries || r.fail_missing_field("entries"); });
}

}  // namespace

std::variant<LawThesaurus, std::string> parse_thesaurus_json(std::string_view text) {
  kovo::json::Reader r(text);
  FileParts parts;
  // A failure in reading or in finishing returns the prefix followed by the reader's own detail.
  if (!read_file(r, parts) || !r.finish()) return "parse thesaurus json: " + r.error().detail();
  std::map<std::string, ThesaurusEntry> entries;
  for (auto& [term, value] : parts.entries) {
    // Plain string values are skipped silently; any other value that is not a valid entry fails
    // the whole parse.
    if (auto entry = entry_of(value)) {
      entries.insert_or_assign(term, std::move(*entry));
    } else if (!value.is_string()) {
      return "parse thesaurus json: " + std::string(kUntaggedError);
    }
  }
  return LawThesaurus(std::move(parts.name), std::move(entries));
}

std::optional<std::string> LawThesaurus::enriched_text(std::string_view text) const {
  const std::string_view head = take_chars(text, kHeadChars);
  // These are pointers into entries_, so matched entries are not copied.
  std::vector<const std::pair<const std::string, ThesaurusEntry>*> found;
  for (const auto& item : entries_)
    if (head.find(item.first) != std::string_view::npos) found.push_back(&item);
  // The sort is stable and by length in characters, so equal-length terms keep byte order; matches
  // of lengths 2, 4, 2 and 3 keep the 4, the 3 and the first 2.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto* a, const auto* b) { return char_count(a->first) > char_count(b->first); });
  if (found.size() > kTermsPerChunk) found.resize(kTermsPerChunk);
  std::vector<std::string> words;
  for (const auto* item : found) {
    const ThesaurusEntry& e = item->second;
    // ScenarioOnly drops synonyms, LiteralOnly drops scenarios, and Both keeps both.
    if (e.enrich_mode != EnrichMode::ScenarioOnly) words.insert(words.end(), e.synonyms.begin(), e.synonyms.end());
    if (e.enrich_mode != EnrichMode::LiteralOnly) words.insert(words.end(), e.scenarios.begin(), e.scenarios.end());
  }
  // Terms that match but contribute no words still leave the chunk unchanged.
  if (words.empty()) return std::nullopt;
  // Sorting in byte order and then unique removes words shared across terms.
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  std::string joined;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += words[i];
  }
  // A text opening with "(x)" becomes "(x ｜ シナリオ: a, b)" followed by the rest; any other text gets
  // "(a, b)\n" prepended.
  const std::size_t close = text.starts_with('(') ? text.find(')', 1) : std::string_view::npos;
  if (close != std::string_view::npos) {
    std::string out(text.substr(0, close));
    out += kScenarioSeparator;
    out += joined;
    out += text.substr(close);
    return out;
  }
  return "(" + joined + ")\n" + std::string(text);
}

bool LawThesaurus::enrich_chunk(Chunk& chunk) {
  auto text = enriched_text(chunk.text);
  if (!text) return false;
  chunk.text = std::move(*text);
  return true;
}

std::size_t LawThesaurus::enrich_chunks(std::vector<Chunk>& chunks) {
  std::size_t changed = 0;
  // Each true result adds one to the count.
  for (Chunk& chunk : chunks) changed += enrich_chunk(chunk);
  return changed;
}

}  // namespace orvane
