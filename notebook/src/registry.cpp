/*
 * Keeps the notebook registry, the list of notebooks and the sources ingested into each, as one
 * JSON file. Loading decodes into text records and then checks every notebook and source id as a
 * UUID, so one bad id fails the whole load. Saving writes the JSON by hand with two-space indents,
 * moves an existing file that cannot be read aside, and then replaces the file. Notebooks and
 * sources change in memory through create, remove and upsert before a save; SourceMetaLookup reads
 * titles and dates from a registry shared under its mutex.
 */
#include "notebook/registry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "common/json/record.h"
#include "common/json/writer.h"
#include "kovo_fs/replace_file.h"
#include "kovo_unicode/utf.h"

namespace notebook {

namespace fs = std::filesystem;

namespace {

// The file's records as read: identifiers stay text until they are checked.
struct SourceRecord {
  std::string path;
  std::string title;
  std::uint64_t chunks = 0;
  // The key may be absent from the file.
  std::optional<std::string> source_id;
  // A file without this key leaves 0.
  std::int64_t created_at_ms = 0;
};

struct NotebookRecord {
  std::string id;
  std::string name;
  std::vector<SourceRecord> sources;
};

struct RegistryRecord {
  std::vector<NotebookRecord> notebooks;
};

const kovo::json::Record<SourceRecord>& json_record(kovo::json::Tag<SourceRecord>) {
  using kovo::json::field;
  // Key names match those that write_source emits; sourceId and createdAtMs may be missing.
  static const kovo::json::Record<SourceRecord> r("SourceMeta", {
      field<&SourceRecord::path>("path"),
      field<&SourceRecord::title>("title"),
      field<&SourceRecord::chunks>("chunks"),
      field<&SourceRecord::source_id>("sourceId").defaulted(),
      field<&SourceRecord::created_at_ms>("createdAtMs").defaulted(),
  });
  return r;
}

const kovo::json::Record<NotebookRecord>& json_record(kovo::json::Tag<NotebookRecord>) {
  using kovo::json::field;
  static const kovo::json::Record<NotebookRecord> r("NotebookMeta", {
      field<&NotebookRecord::id>("id"),
      field<&NotebookRecord::name>("name"),
      field<&NotebookRecord::sources>("sources"),
  });
  return r;
}

const kovo::json::Record<RegistryRecord>& json_record(kovo::json::Tag<RegistryRecord>) {
  using kovo::json::field;
  static const kovo::json::Record<RegistryRecord> r("NotebookRegistry", {
      field<&RegistryRecord::notebooks>("notebooks"),
  });
  return r;
}

// Starts a new line indented two spaces per depth level.
void indent(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// Writes the comma separating this key from the previous one, then the newline, the indent and the
// quoted name.
void key(std::string& out, std::string_view name, int depth, bool first) {
  if (!first) out += ',';
  indent(out, depth);
  kovo::json::append_escaped(out, name);
  out += ": ";
}

// The key lines sit one level deeper than the braces; a missing source id is written as null.
void write_source(std::string& out, const SourceMeta& s, int depth) {
  out += '{';
  key(out, "path", depth + 1, true);
  kovo::json::append_escaped(out, s.path);
  key(out, "title", depth + 1, false);
  kovo::json::append_escaped(out, s.title);
  key(out, "chunks", depth + 1, false);
  kovo::json::append_unsigned(out, s.chunks);
  key(out, "sourceId", depth + 1, false);
  if (s.source_id) {
    kovo::json::append_escaped(out, s.source_id->to_string());
  } else {
    out += "null";
  }
  key(out, "createdAtMs", depth + 1, false);
  kovo::json::append_signed(out, s.created_at_ms);
  indent(out, depth);
  out += '}';
}

// Reads the whole file; on failure, error receives the reason.
std::optional<std::string> read_file_text(const fs::path& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "read failed";
    return std::nullopt;
  }
  return text;
}

}  // namespace

// NOTEBOOK_DATA_DIR when it is set and valid UTF-8, otherwise kovo-notebook under the system
// temporary directory.
fs::path notebook_data_dir() {
  if (const char* value = std::getenv("NOTEBOOK_DATA_DIR"); value && kovo::unicode::is_valid_utf8(value)) {
    return fs::path(value);
  }
  return fs::temp_directory_path() / "kovo-notebook";
}

// Unknown keys are skipped at any depth.
std::variant<NotebookRegistry, NotebookError> parse_notebook_registry(std::string_view text) {
  kovo::json::DecodeOptions options;
  options.skip_unknown_at_any_depth = true;
  auto decoded = kovo::json::decode<RegistryRecord>(text, options);
  if (!decoded) return NotebookError::json(decoded.error().detail());
  NotebookRegistry registry;
  for (auto& nb : decoded.value().notebooks) {
    auto id = orvane::Uuid::parse(nb.id);
    // An invalid id anywhere fails the whole parse; no partial registry is returned.
    if (!id) return NotebookError::json("invalid notebook id: " + nb.id);
    NotebookMeta meta{*id, std::move(nb.name), {}};
    for (auto& s : nb.sources) {
      std::optional<orvane::Uuid> source_id;
      if (s.source_id) {
        source_id = orvane::Uuid::parse(*s.source_id);
        if (!source_id) return NotebookError::json("invalid source id: " + *s.source_id);
      }
      meta.sources.push_back({std::move(s.path), std::move(s.title), s.chunks, source_id, s.created_at_ms});
    }
    registry.notebooks.push_back(std::move(meta));
  }
  return registry;
}

// A missing path, or one that is not a regular file, gives an empty registry rather than an error,
// so a first start works.
std::variant<NotebookRegistry, NotebookError> load_notebook_registry(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return NotebookRegistry{};
  std::string error;
  auto text = read_file_text(path, error);
  if (!text) return NotebookError::io(error);
  if (!kovo::unicode::is_valid_utf8(*text)) return NotebookError::io("stream did not contain valid UTF-8");
  return parse_notebook_registry(*text);
}

// Uses the same layout at every level; an empty registry gives {, a newline, two spaces,
// "notebooks": [], a newline and }.
std::string notebook_registry_json(const NotebookRegistry& registry) {
  std::string out = "{";
  key(out, "notebooks", 1, true);
  if (registry.notebooks.empty()) {
    out += "[]";
  } else {
    out += '[';
    for (std::size_t i = 0; i < registry.notebooks.size(); ++i) {
      const NotebookMeta& nb = registry.notebooks[i];
      if (i > 0) out += ',';
      indent(out, 2);
      out += '{';
      key(out, "id", 3, true);
      kovo::json::append_escaped(out, nb.id.to_string());
      key(out, "name", 3, false);
      kovo::json::append_escaped(out, nb.name);
      key(out, "sources", 3, false);
      if (nb.sources.empty()) {
        out += "[]";
      } else {
        out += '[';
        for (std::size_t j = 0; j < nb.sources.size(); ++j) {
          if (j > 0) out += ',';
          indent(out, 4);
          write_source(out, nb.sources[j], 4);
        }
        indent(out, 3);
        out += ']';
      }
      indent(out, 2);
      out += '}';
    }
    indent(out, 1);
    out += ']';
  }
  indent(out, 0);
  out += '}';
  return out;
}

std::optional<NotebookError> save_notebook_registry(const NotebookRegistry& registry, const fs::path& path) {
  std::error_code ec;
  const std::string text = notebook_registry_json(registry);
  // A registry file that cannot be read (the start went on with an empty
  // registry) would be lost for good by the replacement below: keep it beside.
  if (fs::is_regular_file(path, ec)) {
    auto current = load_notebook_registry(path);
    if (std::holds_alternative<NotebookError>(current)) {
      fs::path aside = path;
      // A random suffix keeps earlier copies that were moved aside from being overwritten.
      aside += ".unreadable-" + orvane::Uuid::random_v4().to_string();
      fs::rename(path, aside, ec);
      if (ec) return NotebookError::io(ec.message());
    }
  }
  if (auto error = kovo::fs::replace_file(path, text, kovo::fs::json_temporary_path(path)))
    return NotebookError::io(error->message);
  return std::nullopt;
}

// The name is trimmed of white space, and an all-white name is refused. Duplicate names are
// allowed, each with a fresh random id. Returns a copy of the entry added.
std::variant<NotebookMeta, NotebookError> create_notebook(NotebookRegistry& registry, std::string_view name) {
  const std::string_view trimmed = kovo::unicode::trim_white_space(name);
  if (trimmed.empty()) return NotebookError::empty_name();
  NotebookMeta meta{orvane::Uuid::random_v4(), std::string(trimmed), {}};
  registry.notebooks.push_back(meta);
  return meta;
}

// Removes every notebook with that id and reports whether any was removed.
bool remove_notebook(NotebookRegistry& registry, const orvane::Uuid& id) {
  const auto before = registry.notebooks.size();
  std::erase_if(registry.notebooks, [&](const NotebookMeta& nb) { return nb.id == id; });
  return registry.notebooks.size() != before;
}

// Replaces the source with the same path in the notebook, or appends it. On replace, a missing
// source id or a created time of 0 keeps the old value, so a re-ingest that reports no source id
// keeps the earlier one. Returns false only when no notebook has the id.
bool upsert_source(NotebookRegistry& registry, const orvane::Uuid& id, SourceMeta source) {
  for (NotebookMeta& nb : registry.notebooks) {
    if (nb.id != id) continue;
    for (SourceMeta& existing : nb.sources) {
      if (existing.path != source.path) continue;
      if (!source.source_id) source.source_id = existing.source_id;
      if (source.created_at_ms == 0) source.created_at_ms = existing.created_at_ms;
      existing = std::move(source);
      return true;
    }
    nb.sources.push_back(std::move(source));
    return true;
  }
  return false;
}

// Searches every notebook's sources in order under the shared registry lock; the first match gives
// its title and created time.
std::optional<std::pair<std::string, std::int64_t>> SourceMetaLookup::lookup(const orvane::Uuid& source_id) const {
  std::lock_guard lock(registry_->mu);
  for (const NotebookMeta& nb : registry_->registry.notebooks) {
    for (const SourceMeta& s : nb.sources) {
      if (s.source_id && *s.source_id == source_id) return std::make_pair(s.title, s.created_at_ms);
    }
  }
  return std::nullopt;
}

}  // namespace notebook
