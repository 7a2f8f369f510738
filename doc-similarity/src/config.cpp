/*
 * Loads, validates and saves the index configuration and the active-model record as JSON files.
 * Parsing first builds a value tree with read_strict, which rejects duplicate keys. It then tries
 * the current shape, with a sources list, and failing that an older shape of plain folder paths;
 * either may also come as a positional array. Writing builds two-space-indented JSON by hand and
 * hands it to the replace routine with a temporary path. A config or model path that is not a
 * regular file gives defaults, not an error.
 */
#include "doc_similarity/config.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "kovo_fs/replace_file.h"
#include "kovo_unicode/utf.h"

namespace doc_similarity {
namespace {

using kovo::json::Value;

// Error text when the value matches neither shape.
constexpr std::string_view kUntagged = "data did not match any variant of untagged enum IndexConfigOnDisk";

// A JSON value in which a key given twice in one object is an error (the
// tree reader would keep the last one silently).
bool read_strict(kovo::json::Reader& r, Value& out) {
  // Objects and arrays are walked here so every nested object gets the duplicate check; scalars go
  // straight to the reader.
  const int next = r.peek();
  if (next == '{') {
    out = Value::object();
    return r.read_object(
        [&](std::string_view key) {
          // The key is checked against those already set in this object, so {"a":1,"a":2} fails.
          if (out.find(key)) return r.fail_duplicate_field(key);
          std::string name(key);
          Value child;
          if (!r.object_colon() || !read_strict(r, child)) return false;
          out.set(name, std::move(child));
          return true;
        },
        [] { return true; });
  }
  if (next == '[') {
    out = Value::array();
    return r.read_array([&](std::size_t) {
      Value child;
      if (!read_strict(r, child)) return false;
      out.push_back(std::move(child));
      return true;
    });
  }
  return r.read_value(out);
}

// Nullopt for an absent value, a non-array, or any item that is not a string, as in ["pdf", 3].
std::optional<std::vector<std::string>> strings_of(const Value* v) {
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const Value& item : v->as_array()) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.as_string());
  }
  return out;
}

// Only values the reader holds as unsigned pass; other kinds and values above max give nullopt, so
// 5000000000 is refused where max is 0xFFFFFFFF.
std::optional<std::uint64_t> unsigned_of(const Value* v, std::uint64_t max) {
  if (!v || v->kind() != Value::Kind::kUnsigned || v->as_unsigned() > max) return std::nullopt;
  return v->as_unsigned();
}

// Fields of an object, or of its array form in field order.
struct Fields {
  // One entry per requested key, null where the key or position is missing.
  std::vector<const Value*> values;
  bool ok = false;
};
// An object is read by key and an array by position. For the keys sources, enabled, intervalMins
// and extensions, the array [x, true, 60] leaves extensions null. Longer arrays and other value
// kinds leave ok false.
Fields fields_of(const Value& v, std::initializer_list<std::string_view> keys) {
  Fields f;
  if (v.is_object()) {
    for (std::string_view k : keys) f.values.push_back(v.find(k));
    f.ok = true;
  } else if (v.is_array() && v.as_array().size() <= keys.size()) {
    for (std::size_t i = 0; i < keys.size(); ++i) f.values.push_back(i < v.as_array().size() ? &v.as_array()[i] : nullptr);
    f.ok = true;
  }
  return f;
}

// A source needs a string kind, "local" or "box". A local source needs a string path. A Box source
// needs a string boxFolderId; its name, recursive flag, extensions and fetchStrategy may be absent
// but must have the right type when present. fetchStrategy accepts "download" or {"download":
// null}, and extractedText likewise.
std::optional<IndexSource> source_of(const Value& v) {
  if (!v.is_object()) return std::nullopt;
  const Value* kind = v.find("kind");
  if (!kind || !kind->is_string()) return std::nullopt;
  if (kind->as_string() == "local") {
    const Value* path = v.find("path");
    if (!path || !path->is_string()) return std::nullopt;
    return LocalSource{path->as_string()};
  }
  if (kind->as_string() != "box") return std::nullopt;
  BoxSource box;
  const Value* id = v.find("boxFolderId");
  if (!id || !id->is_string()) return std::nullopt;
  box.box_folder_id = id->as_string();
  if (const Value* name = v.find("boxFolderName")) {
    if (!name->is_string()) return std::nullopt;
    box.box_folder_name = name->as_string();
  }
  if (const Value* rec = v.find("recursive")) {
    if (!rec->is_bool()) return std::nullopt;
    box.recursive = rec->as_bool();
  }
  if (const Value* ext = v.find("extensions")) {
    auto list = strings_of(ext);
    if (!list) return std::nullopt;
    box.extensions = std::move(*list);
  }
  if (const Value* strategy = v.find("fetchStrategy")) {
    std::string_view name;
    if (strategy->is_string()) {
      name = strategy->as_string();
    } else if (strategy->is_object() && strategy->as_object().size() == 1 &&
               strategy->as_object().begin()->second.is_null()) {
      name = strategy->as_object().begin()->first;
    }
    if (name == "download") {
      box.fetch_strategy = FetchStrategy::Download;
    } else if (name == "extractedText") {
      box.fetch_strategy = FetchStrategy::ExtractedText;
    } else {
      return std::nullopt;
    }
  }
  return box;
}

// The tail shared by both shapes: enabled, intervalMins, extensions.
bool read_common(const Fields& f, IndexConfig& config) {
  // Positions 1 to 3 are enabled, intervalMins and extensions in both key lists; the first two are
  // required and extensions is optional.
  if (!f.values[1] || !f.values[1]->is_bool()) return false;
  config.enabled = f.values[1]->as_bool();
  // The interval must fit in 32 bits.
  auto interval = unsigned_of(f.values[2], 0xFFFFFFFFu);
  if (!interval) return false;
  config.interval_mins = static_cast<std::uint32_t>(*interval);
  if (f.values[3]) {
    auto ext = strings_of(f.values[3]);
    if (!ext) return false;
    config.extensions = std::move(*ext);
  }
  return true;
}

std::optional<IndexConfig> current_shape(const Value& v) {
  Fields f = fields_of(v, {"sources", "enabled", "intervalMins", "extensions"});
  if (!f.ok || !f.values[0] || !f.values[0]->is_array()) return std::nullopt;
  IndexConfig config;
  for (const Value& item : f.values[0]->as_array()) {
    auto source = source_of(item);
    // One bad source rejects the whole shape, and the older shape is tried next.
    if (!source) return std::nullopt;
    config.sources.push_back(std::move(*source));
  }
  if (!read_common(f, config)) return std::nullopt;
  return config;
}

std::optional<IndexConfig> older_shape(const Value& v) {
  Fields f = fields_of(v, {"folders", "enabled", "intervalMins", "extensions"});
  if (!f.ok) return std::nullopt;
  auto folders = strings_of(f.values[0]);
  if (!folders) return std::nullopt;
  IndexConfig config;
  // Each folder string becomes a local source.
  for (std::string& folder : *folders) config.sources.push_back(LocalSource{std::move(folder)});
  if (!read_common(f, config)) return std::nullopt;
  return config;
}

bool names_regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  // Any failure of the status check counts as not a regular file, so callers return defaults.
  return std::filesystem::is_regular_file(path, ec);
}

// The file's text; Io when it cannot be read or is not UTF-8.
ConfigResult<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // errno describes the failed open.
  if (!in) return ConfigError{ConfigError::Kind::Io, std::strerror(errno)};
  std::ostringstream buffer;
  buffer << in.rdbuf();
  // Only a hard read error on the input stream is reported here.
  if (in.bad()) return ConfigError{ConfigError::Kind::Io, "read failed"};
  std::string text = buffer.str();
  if (!kovo::unicode::is_valid_utf8(text)) return ConfigError{ConfigError::Kind::Io, "stream did not contain valid UTF-8"};
  return text;
}

// The parsed top value, Json on a syntax error or trailing characters.
ConfigResult<Value> parse_value(std::string_view text) {
  kovo::json::Reader r(text);
  Value v;
  if (!read_strict(r, v) || !r.finish()) return ConfigError{ConfigError::Kind::Json, r.error().detail()};
  return v;
}

// A newline, then two spaces per depth level.
void indent(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// An empty list stays on one line as []; otherwise each item is on its own line, one level deeper
// than the closing bracket.
void write_strings(std::string& out, const std::vector<std::string>& list, int depth) {
  if (list.empty()) {
    out += "[]";
    return;
  }
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    indent(out, depth + 1);
    kovo::json::append_escaped(out, list[i]);
  }
  indent(out, depth);
  out += ']';
}

void write_key(std::string& out, std::string_view key, int depth, bool first) {
  // A comma goes before every key but the first.
  if (!first) out += ',';
  indent(out, depth);
  kovo::json::append_escaped(out, key);
  out += ": ";
}

std::optional<ConfigError> write_atomically(const std::filesystem::path& target, const std::string& text) {
  // Any error from the replace becomes an Io error carrying its message.
  if (auto error = kovo::fs::replace_file(target, text, temporary_path_for(target)))
    return ConfigError{ConfigError::Kind::Io, error->message};
  return std::nullopt;
}

}  // namespace

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
  return kovo::fs::json_temporary_path(target);
}

// Unreadable or non-UTF-8 text and bad JSON are errors. A value that matches neither shape gives
// the untagged message.
ConfigResult<IndexConfig> load_index_config(const std::filesystem::path& path) {
  if (!names_regular_file(path)) return IndexConfig{};
  auto text = read_text(path);
  if (!text.ok()) return text.error();
  auto parsed = parse_value(text.value());
  if (!parsed.ok()) return parsed.error();
  const Value& v = parsed.value();
  if (auto config = current_shape(v)) return *config;
  if (auto config = older_shape(v)) return *config;
  return ConfigError{ConfigError::Kind::Json, std::string(kUntagged)};
}

// The bool in ConfigBodyError is true for syntax errors, which carry their position. It is false
// when the JSON reads but matches neither shape, and reader errors classed as data errors get that
// same message.
kovo::Result<IndexConfig, ConfigBodyError> parse_index_config_body(std::string_view body) {
  kovo::json::Reader r(body);
  Value v;
  const bool read = read_strict(r, v) && r.finish();
  if (!read && !r.error().is_data()) return ConfigBodyError{true, r.error().message_with_position()};
  if (read) {
    if (auto config = current_shape(v)) return *config;
    if (auto config = older_shape(v)) return *config;
  }
  return ConfigBodyError{false, "data did not match any variant of untagged enum ConfigDtoIn"};
}

// Always writes the current shape, so a file loaded in the older shape is rewritten in the new one
// on save. Every Box field is written, with empty strings or lists where unset.
std::string index_config_json(const IndexConfig& config) {
  std::string out = "{";
  write_key(out, "sources", 1, true);
  if (config.sources.empty()) {
    out += "[]";
  } else {
    out += '[';
    for (std::size_t i = 0; i < config.sources.size(); ++i) {
      if (i > 0) out += ',';
      indent(out, 2);
      out += '{';
      // A source that is not local is taken to be Box; std::get throws if the variant holds
      // anything else.
      if (const auto* local = std::get_if<LocalSource>(&config.sources[i])) {
        write_key(out, "kind", 3, true);
        out += "\"local\"";
        write_key(out, "path", 3, false);
        kovo::json::append_escaped(out, local->path);
      } else {
        const auto& box = std::get<BoxSource>(config.sources[i]);
        write_key(out, "kind", 3, true);
        out += "\"box\"";
        write_key(out, "boxFolderId", 3, false);
        kovo::json::append_escaped(out, box.box_folder_id);
        write_key(out, "boxFolderName", 3, false);
        kovo::json::append_escaped(out, box.box_folder_name);
        write_key(out, "recursive", 3, false);
        out += box.recursive ? "true" : "false";
        write_key(out, "extensions", 3, false);
        write_strings(out, box.extensions, 3);
        write_key(out, "fetchStrategy", 3, false);
        // Written as a plain string, not the single-key object form also accepted on load.
        out += box.fetch_strategy == FetchStrategy::Download ? "\"download\"" : "\"extractedText\"";
      }
      indent(out, 2);
      out += '}';
    }
    indent(out, 1);
    out += ']';
  }
  write_key(out, "enabled", 1, false);
  out += config.enabled ? "true" : "false";
  write_key(out, "intervalMins", 1, false);
  kovo::json::append_unsigned(out, config.interval_mins);
  write_key(out, "extensions", 1, false);
  write_strings(out, config.extensions, 1);
  indent(out, 0);
  out += '}';
  return out;
}

std::optional<ConfigError> save_index_config(const IndexConfig& config, const std::filesystem::path& path) {
  return write_atomically(path, index_config_json(config));
}

// The pointers point into config and stay valid only while config lives and its sources are
// unchanged.
std::vector<const std::string*> local_folder_paths(const IndexConfig& config) {
  std::vector<const std::string*> out;
  for (const IndexSource& s : config.sources)
    if (const auto* local = std::get_if<LocalSource>(&s)) out.push_back(&local->path);
  return out;
}

std::vector<const BoxSource*> box_sources(const IndexConfig& config) {
  std::vector<const BoxSource*> out;
  for (const IndexSource& s : config.sources)
    if (const auto* box = std::get_if<BoxSource>(&s)) out.push_back(box);
  return out;
}

// A missing file gives an empty optional. The record needs a string name, a string version, and
// unsigned dim and recorded_at, as an object or a positional array at either level; anything else
// gives the same "invalid" error.
ConfigResult<std::optional<ActiveModel>> load_active_model(const std::filesystem::path& path) {
  if (!names_regular_file(path)) return std::optional<ActiveModel>{};
  auto text = read_text(path);
  if (!text.ok()) return text.error();
  auto parsed = parse_value(text.value());
  if (!parsed.ok()) return parsed.error();
  const Value& v = parsed.value();
  const ConfigError bad{ConfigError::Kind::Json, "invalid active model record"};
  Fields top = fields_of(v, {"model", "recorded_at"});
  if (!top.ok || !top.values[0]) return bad;
  Fields model = fields_of(*top.values[0], {"name", "version", "dim"});
  if (!model.ok || !model.values[0] || !model.values[0]->is_string() || !model.values[1] ||
      !model.values[1]->is_string())
    return bad;
  auto dim = unsigned_of(model.values[2], UINT64_MAX);
  auto at = unsigned_of(top.values[1], UINT64_MAX);
  if (!dim || !at) return bad;
  return std::optional<ActiveModel>(
      ActiveModel{{model.values[0]->as_string(), model.values[1]->as_string(), *dim}, *at});
}

std::optional<ConfigError> save_active_model(const std::filesystem::path& path, const ModelDescriptor& model) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const std::int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  std::string out = "{";
  write_key(out, "model", 1, true);
  out += '{';
  write_key(out, "name", 2, true);
  kovo::json::append_escaped(out, model.name);
  write_key(out, "version", 2, false);
  kovo::json::append_escaped(out, model.version);
  write_key(out, "dim", 2, false);
  kovo::json::append_unsigned(out, model.dim);
  indent(out, 1);
  out += '}';
  write_key(out, "recorded_at", 1, false);
  // A clock set before the epoch is stored as 0.
  kovo::json::append_unsigned(out, static_cast<std::uint64_t>(std::max<std::int64_t>(0, secs)));
  indent(out, 0);
  out += '}';
  return write_atomically(path, out);
}

}  // namespace doc_similarity
