/*
 * Decodes records described by a RecordInfo field table from JSON, and writes them back.
 * decode_record picks the path from the next byte: a JSON object is matched key by key against the
 * table, and a JSON array is matched by position. decode_object tracks which fields were seen, so
 * it can reject duplicates and report the first missing required field. encode_fields writes only
 * the members, never the braces. decode_external reads an externally tagged variant. scan_tag
 * reads a whole object to find its tag member, then rewinds the reader to the mark taken before
 * it, so the caller decodes the same object a second time.
 */
#include "common/json/record.h"

#include <cstring>
#include <memory>

#include "text_scan.h"

namespace kovo::json {

// Precomputes the required-field bitmask and the two expected-type texts used in error messages.
// Only the first 64 fields get a mask bit; decode_object does not use the mask for larger records
// and scans the table instead.
void RecordInfo::init() {
  required_mask = 0;
  for (size_t i = 0; i < fields.size() && i < 64; ++i) {
    if (fields[i].required) required_mask |= uint64_t{1} << i;
  }
  expected = "struct " + std::string(name);
  // For a record named "Point" with 2 fields this gives "struct Point" and "struct Point with 2
  // elements"; with 1 field the text ends in "element".
  length_expected = expected + " with " + std::to_string(fields.size()) +
                    (fields.size() == 1 ? " element" : " elements");
}

namespace detail {

namespace {

bool same_key(std::string_view a, std::string_view b) {
  // The length test comes first, so bytes_equal only ever compares runs of equal size.
  return a.size() == b.size() && internal::bytes_equal(a.data(), b.data(), a.size());
}

// Field index for a key, or -1; `matched` is the table's spelling. Bodies
// usually list keys in table order, so the field after the previous match is
// tried first.
int find_field(const RecordInfo& info, std::string_view key, size_t hint, std::string_view& matched) {
  const size_t count = info.fields.size();
  // A key whose bytes sit at the hinted field's own key storage is taken without comparing any
  // bytes.
  if (hint < count && (key.data() == info.fields[hint].key.data() || same_key(info.fields[hint].key, key))) {
    matched = info.fields[hint].key;
    return static_cast<int>(hint);
  }
  // Each field's primary key is tried before its aliases, and fields are tried in table order; the
  // first hit wins, so a key that is one field's alias and a later field's name goes to the
  // earlier field.
  for (size_t i = 0; i < count; ++i) {
    const FieldInfo& f = info.fields[i];
    if (same_key(f.key, key)) {
      matched = f.key;
      return static_cast<int>(i);
    }
    for (uint8_t a = 0; a < f.alias_count; ++a) {
      if (same_key(f.aliases[a], key)) {
        matched = f.aliases[a];
        return static_cast<int>(i);
      }
    }
  }
  // On a miss, `matched` is left as it was.
  return -1;
}

// One present value; JSON null keeps the default where the table allows it.
bool decode_value(Reader& r, void* obj, const FieldInfo& f) {
  // Only a leading 'n' takes this path; read_null still checks the whole literal, so "nul" fails
  // here rather than reaching the field decoder.
  if (f.null_is_default && r.peek() == 'n') return r.read_null();
  return f.decode(r, obj);
}

bool decode_object(Reader& r, void* obj, const RecordInfo& info, std::string_view ignored_key) {
  const size_t count = info.fields.size();
  uint64_t seen_small = 0;
  // Records of more than 64 fields are rare; only they pay for a heap flag set.
  std::unique_ptr<bool[]> seen_large(count > 64 ? new bool[count]() : nullptr);
  auto seen = [&](size_t i) { return count > 64 ? seen_large[i] : ((seen_small >> i) & 1) != 0; };
  size_t hint = 0;
  auto on_key = [&](std::string_view key) {
    std::string_view matched;
    int idx = find_field(info, key, hint, matched);
    // A key equal to ignored_key is skipped even when it names a table field or would go to the
    // unknown-key handler.
    const bool ignored = !ignored_key.empty() && key == ignored_key;
    // Keys missing from the table go to the record's unknown-key handler when it has one; the
    // colon is consumed here and the handler reads the value itself.
    if (idx < 0 && !ignored && info.unknown) {
      if (!r.object_colon()) {
        r.path_push_key(key);
        return false;
      }
      return info.unknown->decode_unknown(r, obj, key);
    }
    if (idx < 0 || ignored) {
      // Unknown keys are read and thrown away; their JSON must still be sound.
      if (r.object_colon() && r.skip_value()) return true;
      r.path_push_key(key);
      return false;
    }
    // The next key is tried first against the field after this one, which makes in-order bodies
    // cost one comparison per key.
    hint = static_cast<size_t>(idx) + 1;
    const FieldInfo& f = info.fields[idx];
    // An alias and the primary key count as the same field, so either spelling given twice fails,
    // and the error names the table's primary key.
    if (seen(idx)) {
      r.consume_close_if_next('}');
      return r.fail_duplicate_field(f.key);
    }
    if (count > 64) {
      seen_large[idx] = true;
    } else {
      seen_small |= uint64_t{1} << idx;
    }
    if (r.object_colon() && decode_value(r, obj, f)) return true;
    // The spelling actually matched becomes the error path, as in "texts[1]: invalid type".
    r.path_push_key(matched);
    return false;
  };
  auto on_end = [&] {
    // Fast path for records of 64 fields or fewer whose required bits are all set; otherwise the
    // loop reports the first unseen required field in table order.
    if (count <= 64 && (seen_small & info.required_mask) == info.required_mask) return true;
    for (size_t i = 0; i < count; ++i) {
      if (!seen(i) && info.fields[i].required) {
        r.consume_close_if_next('}');
        return r.fail_missing_field(info.fields[i].key);
      }
    }
    return true;
  };
  // Tells the reader which key is expected next; once the hint runs past the last field, an empty
  // view is passed.
  auto likely = [&] { return hint < count ? info.fields[hint].key : std::string_view(); };
  return r.read_object(on_key, on_end, likely);
}

// Positional form: element i fills field i. A short array is accepted only if every remaining
// field has a default. For example, a 3-field record given 1 element, where field 1 has no
// default, fails with invalid length 1 and "struct X with 3 elements".
bool decode_array(Reader& r, void* obj, const RecordInfo& info) {
  if (!r.enter_array()) return false;
  const size_t count = info.fields.size();
  for (size_t i = 0; i < count; ++i) {
    bool more;
    if (!r.array_next(i == 0, more)) return false;
    if (!more) {
      for (size_t j = i; j < count; ++j) {
        if (!info.fields[j].has_default) {
          r.consume_close_if_next(']');
          return r.fail_invalid_length(j, info.length_expected);
        }
      }
      break;
    }
    if (!decode_value(r, obj, info.fields[i])) {
      r.path_push_index(i);
      return false;
    }
  }
  // Surplus elements are counted only when the reader is buffered. Each one is skipped so that the
  // error can give the full length; for example, 2 fields and 3 elements fail with length 3 and "2
  // elements in sequence".
  if (r.buffered()) {
    size_t extra = 0;
    for (;;) {
      bool more;
      // The "first element" flag is true only for a zero-field record with no surplus read yet, so
      // its first element is read with no comma before it.
      if (!r.array_next(count + extra == 0, more)) return false;
      if (!more) break;
      if (!r.skip_value()) return false;
      ++extra;
    }
    if (extra > 0) {
      r.consume_close_if_next(']');
      return r.fail_invalid_length(count + extra, std::to_string(count) +
                                                      (count == 1 ? " element in sequence" : " elements in sequence"));
    }
  }
  return r.leave_array();
}

}  // namespace

bool decode_record(Reader& r, void* obj, const RecordInfo& info, std::string_view ignored_key) {
  int c = r.peek();
  if (c == '{') return decode_object(r, obj, info, ignored_key);
  if (c == '[') return decode_array(r, obj, info);
  // Anything other than an object or an array fails with the "struct Name" text built in init().
  return r.fail_invalid_type_here(info.expected);
}

void encode_fields(Writer& w, const void* obj, const RecordInfo& info) {
  for (const FieldInfo& f : info.fields) {
    // An absent field is either left out or written as an explicit null, depending on
    // write_null_when_absent; the empty test applies only to present fields.
    if (f.absent != nullptr && f.absent(obj)) {
      if (f.write_null_when_absent) {
        w.key(f.key);
        w.null();
      }
      continue;
    }
    if (f.omit_when_empty && f.empty != nullptr && f.empty(obj)) continue;
    w.key(f.key);
    f.encode(w, obj);
  }
  // Members kept by the unknown-key handler are written after all table fields.
  if (info.unknown) info.unknown->encode(w, obj);
}

bool decode_external(Reader& r, const ExternalChoice& choice, size_t& index) {
  // Accepts either a bare "Name" for a variant without data, or {"Name": data}. A variant carries
  // data when data_expected has a non-empty text at its index; without that table, no variant
  // carries data.
  const std::vector<std::string_view>& names = *choice.names;
  auto lookup = [&](std::string_view name) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) {
        index = i;
        return true;
      }
    }
    // lookup sets `index` on success; a name not in the list fails with the full list of names.
    return r.fail_unknown_variant(name, names);
  };
  auto has_data = [&](size_t i) { return choice.data_expected != nullptr && !(*choice.data_expected)[i].empty(); };
  std::string scratch;
  int c = r.peek();
  if (c == '"') {
    std::string_view name;
    if (!r.read_string_view(name, scratch) || !lookup(name)) return false;
    // A bare string that names a data-carrying variant fails with "invalid type: unit variant,
    // expected " followed by that variant's text.
    if (has_data(index)) {
      return r.fail_custom("invalid type: unit variant, expected " + std::string((*choice.data_expected)[index]));
    }
    return true;
  }
  if (c == '{') {
    // {"Variant": data}; a variant without data takes null here.
    if (!r.enter_object()) return false;
    std::string_view name;
    if (r.peek() != '"') return r.fail_invalid_type_here("variant identifier");
    if (!r.read_string_view(name, scratch, "variant identifier") || !lookup(name)) return false;
    if (!r.object_colon()) return false;
    if (has_data(index)) {
      if (!choice.read_data(r, choice.out, index)) {
        // The error path uses the table's spelling of the variant name.
        r.path_push_key(names[index]);
        return false;
      }
    } else if (!r.read_null("unit")) {
      return false;
    }
    // Exactly one member is allowed: after the value a '}' must follow, and end of input or any
    // other byte, such as a comma before a second member, is a syntax error.
    int d = r.peek();
    if (d == '}') return r.leave_object();
    if (d < 0) return r.fail_syntax(SyntaxCode::kEofWhileParsingObject);
    return r.fail_syntax(SyntaxCode::kExpectedSomeValue);
  }
  if (c < 0) return r.fail_syntax_peek(SyntaxCode::kEofWhileParsingValue);
  // A well-formed null names no variant: the body is sound JSON of the wrong
  // type, as a null in place of a boolean is.
  if (c == 'n') return r.fail_invalid_type_here("string or map");
  return r.fail_syntax_peek(SyntaxCode::kExpectedSomeValue);
}

bool scan_tag(Reader& r, std::string_view enum_name, std::string_view tag,
              const std::vector<std::string_view>& names, bool index_tags, size_t& index) {
  // The mark is taken before the object is read, so that success can return the reader to this
  // point.
  const Reader::Mark start = r.mark();
  bool found = false;
  std::string scratch;
  auto on_key = [&](std::string_view key) {
    if (key != tag) {
      if (r.object_colon() && r.skip_value()) return true;
      r.path_push_key(key);
      return false;
    }
    if (found) {
      r.consume_close_if_next('}');
      return r.fail_duplicate_field(tag);
    }
    found = true;
    if (!r.object_colon()) {
      r.path_push_key(tag);
      return false;
    }
    int c = r.peek();
    // Numeric tags are tried only when index_tags is set and the value starts with a digit; a '-'
    // or any other byte goes to the string path.
    if (index_tags && c >= '0' && c <= '9') {
      Number n;
      if (!r.read_number(n, "variant identifier")) {
        r.path_push_key(tag);
        return false;
      }
      // With 3 names, a tag of 2 gives index 2; a tag of 3 fails with "variant index 0 <= i < 3";
      // a non-integer number such as 1.5 fails as an invalid type.
      if (n.kind == Number::Kind::kUnsigned && n.u < names.size()) {
        index = static_cast<size_t>(n.u);
        return true;
      }
      if (n.kind == Number::Kind::kUnsigned) {
        r.fail_invalid_value(n, "variant index 0 <= i < " + std::to_string(names.size()));
      } else {
        r.fail_invalid_type(n, "variant identifier");
      }
      r.path_push_key(tag);
      return false;
    }
    std::string_view name;
    if (!r.read_string_view(name, scratch, "variant identifier")) {
      r.path_push_key(tag);
      return false;
    }
    size_t i = 0;
    while (i < names.size() && names[i] != name) ++i;
    if (i == names.size()) {
      r.fail_unknown_variant(name, names);
      r.path_push_key(tag);
      return false;
    }
    index = i;
    return true;
  };
  auto on_end = [&] {
    if (found) return true;
    r.consume_close_if_next('}');
    return r.fail_missing_field(tag);
  };
  if (!r.read_object(on_key, on_end)) return false;
  // On failure the reader is not rewound; on success it is back at the object's first byte, and
  // `index` holds the variant found.
  r.reset_to(start);
  return true;
}

}  // namespace detail
}  // namespace kovo::json
