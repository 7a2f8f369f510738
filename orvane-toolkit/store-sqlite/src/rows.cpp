/*
 * Converts chunk fields between memory and their stored encodings: heading paths and boxes as JSON
 * arrays, and vectors as little-endian float32 blobs. It also turns chunk rows back into Chunk
 * values. decode_chunk_row expects the column order of the chunk SELECTs (id, source_id, ord,
 * text, heading_path, page, bbox, summary). collect_chunk_rows and load_chunk_by_id step a
 * statement and decode each row with it.
 */
#include <bit>
#include <cstring>

#include "common/json/reader.h"
#include "common/json/value.h"
#include "common/json/writer.h"
#include "orvane_store_sqlite/sql.h"

namespace orvane::sql {

// Each heading is written as an escaped JSON string, so {"Intro","Scope"} becomes
// ["Intro","Scope"] and an empty list becomes [].
std::string heading_path_json(const std::vector<std::string>& headings) {
  std::string out = "[";
  for (std::size_t i = 0; i < headings.size(); ++i) {
    if (i > 0) out.push_back(',');
    kovo::json::append_escaped(out, headings[i]);
  }
  out.push_back(']');
  return out;
}

std::string bbox_json(const BBox& box) {
  std::string out = "[";
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) out.push_back(',');
    out += kovo::json::format_float(box[i]);  // null when not finite
  }
  out.push_back(']');
  return out;
}

namespace {

// finish() fails on trailing content, so "[1] x" is rejected rather than read as [1].
std::optional<kovo::json::Value> read_json(std::string_view text) {
  kovo::json::Reader reader(text);
  kovo::json::Value v;
  if (!reader.read_value(v) || !reader.finish()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::vector<std::string>> parse_heading_path(std::string_view json) {
  auto v = read_json(json);
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : v->as_array()) {
    // A single non-string element rejects the whole path. decode_chunk_row then falls back to an
    // empty list.
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.as_string());
  }
  return out;
}

std::optional<BBox> parse_bbox(std::string_view json) {
  auto v = read_json(json);
  // Exactly four numeric entries are required; any other length or a non-number entry gives no
  // box.
  if (!v || !v->is_array() || v->as_array().size() != 4) return std::nullopt;
  BBox box{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& e = v->as_array()[i];
    if (!e.is_number()) return std::nullopt;
    box[i] = static_cast<float>(e.as_double());
  }
  return box;
}

std::string vector_to_blob(std::span<const float> v) {
  std::string out(v.size() * 4, '\0');
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Byte 0 is the least significant, so the layout is little-endian on any host: 1.0f (bits
    // 0x3F800000) becomes the bytes 00 00 80 3F.
    std::uint32_t bits = std::bit_cast<std::uint32_t>(v[i]);
    for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
  }
  return out;
}

Result<Chunk> decode_chunk_row(const Stmt& s, RowMode mode) {
  // The types are checked before reading, so a NULL or mistyped required column is an error rather
  // than an empty value.
  for (int col : {0, 1, 3, 4})
    if (s.type(col) != SQLITE_TEXT) return CoreError::store("column " + std::to_string(col) + " is not text");
  if (s.type(2) != SQLITE_INTEGER) return CoreError::store("column 2 is not an integer");
  Chunk c;
  for (int col : {0, 1}) {
    std::string text = s.text(col);
    auto id = Uuid::parse(text);
    // List mode keeps a row with an unparsable id as the nil UUID; Strict mode rejects it.
    if (!id && mode == RowMode::Strict) return CoreError::store("invalid uuid: " + text);
    (col == 0 ? c.id : c.source_id) = id.value_or(Uuid::nil());
  }
  c.ord = static_cast<std::uint32_t>(s.integer(2));
  c.text = s.text(3);
  // A malformed heading path becomes an empty list rather than failing the row.
  c.heading_path = parse_heading_path(s.text(4)).value_or(std::vector<std::string>{});
  if (s.type(5) == SQLITE_INTEGER) c.page = static_cast<std::uint32_t>(s.integer(5));
  if (s.type(6) == SQLITE_TEXT) c.bbox = parse_bbox(s.text(6));
  if (s.type(7) == SQLITE_TEXT) c.summary = s.text(7);
  return c;
}

Status collect_chunk_rows(sqlite3* db, Stmt& s, std::vector<Chunk>& out) {
  while (true) {
    int rc = s.step();
    if (rc == SQLITE_DONE) return ok_status();
    if (rc != SQLITE_ROW) return fail("row: ", db);
    auto chunk = decode_chunk_row(s, RowMode::List);
    if (!chunk) return CoreError::store("row: " + chunk.error().message());
    out.push_back(std::move(chunk.value()));
  }
}

Result<std::optional<LoadedChunk>> load_chunk_by_id(sqlite3* db, Stmt& s, const std::string& id) {
  // The statement is prepared on the first call and reset on later ones, so a caller can reuse one
  // Stmt across many ids, as the search hit loop does.
  if (s.get() == nullptr) {
    if (!s.prepare(db,
                   "SELECT id, source_id, ord, text, heading_path, page, bbox, summary, notebook_id\n"
                   "             FROM chunks WHERE id = ?1"))
      return fail("prep: ", db);
  } else {
    s.reset();
  }
  if (!s.bind_text(1, id)) return fail("query: ", db);
  int rc = s.step();
  // An id with no chunk yields an empty optional, not an error.
  if (rc == SQLITE_DONE) return std::optional<LoadedChunk>{};
  if (rc != SQLITE_ROW) return fail("row: ", db);
  auto chunk = decode_chunk_row(s, RowMode::Strict);
  if (!chunk) return chunk.error();
  LoadedChunk loaded{std::move(chunk.value()), std::nullopt};
  if (s.type(8) == SQLITE_TEXT) {
    std::string nb = s.text(8);
    // An empty notebook id, which is the column's default, is reported as no notebook.
    if (!nb.empty()) loaded.notebook_id = std::move(nb);
  }
  return std::optional<LoadedChunk>(std::move(loaded));
}

}  // namespace orvane::sql
