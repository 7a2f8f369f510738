// Declarative JSON records: one table per record type drives both decoding
// (straight from the request bytes into the struct) and writing.
//
//   struct LintCheckRequest {
//     std::string lint_id;
//     std::vector<std::string> texts;
//     std::optional<std::vector<bool>> is_table;
//   };
//   // Found by argument-dependent lookup; define it next to the struct.
//   inline const kovo::json::Record<LintCheckRequest>& json_record(
//       kovo::json::Tag<LintCheckRequest>) {
//     using kovo::json::field;
//     static const kovo::json::Record<LintCheckRequest> r("LintCheckRequest", {
//         field<&LintCheckRequest::lint_id>("lintId"),
//         field<&LintCheckRequest::texts>("texts"),
//         field<&LintCheckRequest::is_table>("isTable").defaulted(),
//     });
//     return r;
//   }
//   kovo::json::Result<LintCheckRequest> req = kovo::json::decode<LintCheckRequest>(body);
//   std::string out = kovo::json::to_json(*req);
//
// Field rules (rows in field order = array-form order = write order):
//   - a non-optional field is required unless marked defaulted(); a defaulted
//     field that is absent keeps the struct's member initializer, and may be
//     left off at the end of the array form;
//   - a std::optional field reads absent or null as none; defaulted() also lets
//     the array form leave it off;
//   - null_as_default(): JSON null keeps the default of a non-optional field;
//   - alias("prh"): another key for the same field (a repeat is a duplicate);
//   - writing: an empty optional is left out, or written as null with
//     null_when_absent(); omit_when_empty() leaves out an empty list/text;
//   - unknown_keys<&T::extra>(): a std::map<std::string, Value> row that keeps
//     the keys no other row knows (instead of skipping them) and writes them
//     after the other fields; it has no position in the array form.
// Kinds: std::string, bool, every integer width, double/float, std::vector,
// std::map<std::string, T>, std::optional, Value, records, enums with a
// json_enum() table (unit variants, externally tagged), and std::variant
// with a json_external() table (externally tagged; std::monostate marks a
// variant without data), a json_tagged() table (internally tagged records,
// the object is scanned for the tag first and then read as that variant) or
// a json_untagged() table (tried in order; the errors of the attempts are
// dropped). Anything else: specialise Codec<T> with
//   static bool decode(Reader&, T&);  static void encode(Writer&, const T&);
//
// Thread safety: tables are immutable after their first use; decoding and
// writing keep no shared state.
#ifndef KOVO_COMMON_JSON_RECORD_H_
#define KOVO_COMMON_JSON_RECORD_H_

#include "common/result/result.h"
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/json/error.h"
#include "common/json/reader.h"
#include "common/json/value.h"
#include "common/json/writer.h"

namespace kovo::json {

template <class T>
struct Tag {};

template <class T, class Enable = void>
struct Codec;

// ---------------------------------------------------------------- results --

// A decoded value or the error that stopped decoding.
template <class T>
using Result = kovo::Result<T, Error>;

// ----------------------------------------------------------------- tables --

struct FieldInfo {
  std::string_view key;
  std::array<std::string_view, 2> aliases{};
  uint8_t alias_count = 0;
  bool required = true;
  bool has_default = false;
  bool null_is_default = false;
  bool write_null_when_absent = false;
  bool omit_when_empty = false;
  bool (*decode)(Reader&, void*) = nullptr;
  void (*encode)(Writer&, const void*) = nullptr;
  bool (*absent)(const void*) = nullptr;  // set for optional members
  bool (*empty)(const void*) = nullptr;   // set for members with empty()
  // Set only for the row made by unknown_keys(): reads one unknown key's
  // value (cursor after the colon) into the member.
  bool (*decode_unknown)(Reader&, void*, std::string_view key) = nullptr;
};

// One row of a record table; T is the record type.
template <class T>
class Field {
 public:
  explicit constexpr Field(FieldInfo info) : info_(info) {}
  Field alias(std::string_view key) const {
    Field f = *this;
    if (f.info_.alias_count < f.info_.aliases.size()) f.info_.aliases[f.info_.alias_count++] = key;
    return f;
  }
  Field defaulted() const {
    Field f = *this;
    f.info_.required = false;
    f.info_.has_default = true;
    return f;
  }
  Field null_as_default() const {
    Field f = *this;
    f.info_.null_is_default = true;
    return f;
  }
  Field null_when_absent() const {
    Field f = *this;
    f.info_.write_null_when_absent = true;
    return f;
  }
  Field omit_when_empty() const {
    Field f = *this;
    f.info_.omit_when_empty = true;
    return f;
  }
  const FieldInfo& info() const { return info_; }

 private:
  FieldInfo info_;
};

// Type-erased table shared by every record type.
struct RecordInfo {
  std::string_view name;
  std::vector<FieldInfo> fields;
  std::optional<FieldInfo> unknown;  // keeps the keys no field knows
  std::string expected;         // "struct Name"
  std::string length_expected;  // "struct Name with N elements"
  uint64_t required_mask = 0;   // bit i: field i (of the first 64) is required
  void init();
};

template <class T>
class Record {
 public:
  Record(std::string_view name, std::initializer_list<Field<T>> fields) {
    info_.name = name;
    for (const Field<T>& f : fields) {
      if (f.info().decode_unknown != nullptr) {
        info_.unknown = f.info();
      } else {
        info_.fields.push_back(f.info());
      }
    }
    info_.init();
  }
  const RecordInfo& info() const { return info_; }

 private:
  RecordInfo info_;
};

// Unit variants of an enumeration, in variant order.
template <class E>
struct EnumTable {
  std::string_view name;
  std::vector<std::pair<std::string_view, E>> variants;
};

// An internally tagged choice of records: `tag` names the key, `names` the
// variants in the order of the std::variant's alternatives.
template <class V>
struct TaggedTable {
  std::string_view name;
  std::string_view tag;
  std::array<std::string_view, std::variant_size_v<V>> names;
  // Also accept the variant's index as an unsigned integer tag (0, 1, ...).
  bool index_tags = false;
};

// An externally tagged choice: a variant without data (std::monostate) is
// the JSON string of its name, one with data the object {"name": data}.
template <class V>
struct ExternalTable {
  std::string_view name;
  std::array<std::string_view, std::variant_size_v<V>> names;
};

// An untagged choice: the alternatives are tried in order.
template <class V>
struct UntaggedTable {
  std::string_view name;
};

template <class T>
concept HasRecord = requires { { json_record(Tag<T>{}) } -> std::convertible_to<const Record<T>&>; };
template <class T>
concept HasEnum = std::is_enum_v<T> && requires { json_enum(Tag<T>{}); };
template <class T>
concept HasTagged = requires { json_tagged(Tag<T>{}); };
template <class T>
concept HasUntagged = requires { json_untagged(Tag<T>{}); };
template <class T>
concept HasExternal = requires { json_external(Tag<T>{}); };

namespace detail {

template <class M>
struct MemberTraits;
template <class C, class F>
struct MemberTraits<F C::*> {
  using Record = C;
  using Type = F;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <auto M>
bool decode_member(Reader& r, void* obj) {
  using Tr = MemberTraits<decltype(M)>;
  return Codec<typename Tr::Type>::decode(r, static_cast<typename Tr::Record*>(obj)->*M);
}
template <auto M>
void encode_member(Writer& w, const void* obj) {
  using Tr = MemberTraits<decltype(M)>;
  Codec<typename Tr::Type>::encode(w, static_cast<const typename Tr::Record*>(obj)->*M);
}
template <auto M>
bool member_absent(const void* obj) {
  using Tr = MemberTraits<decltype(M)>;
  return !(static_cast<const typename Tr::Record*>(obj)->*M).has_value();
}
template <auto M>
bool member_empty(const void* obj) {
  using Tr = MemberTraits<decltype(M)>;
  const auto& v = static_cast<const typename Tr::Record*>(obj)->*M;
  if constexpr (IsOptional<typename Tr::Type>::value) {
    if constexpr (requires { v->empty(); }) return !v.has_value() || v->empty();
    return !v.has_value();
  } else {
    return v.empty();
  }
}

// Object or array form; `ignored_key` is skipped silently (the tag of an
// internally tagged choice).
bool decode_record(Reader& r, void* obj, const RecordInfo& info, std::string_view ignored_key = {});
void encode_fields(Writer& w, const void* obj, const RecordInfo& info);
// An externally tagged value. data_expected[i] is empty for a variant
// without data, else the expected text of its string form ("struct
// variant"); read_data reads variant i's data after the colon.
struct ExternalChoice {
  const std::vector<std::string_view>* names;
  const std::vector<std::string_view>* data_expected;  // nullptr: all unit variants
  bool (*read_data)(Reader&, void* out, size_t index);
  void* out;
};
bool decode_external(Reader& r, const ExternalChoice& choice, size_t& index);
// First pass of an internally tagged choice: finds the variant index; the
// cursor is left where it was.
bool scan_tag(Reader& r, std::string_view enum_name, std::string_view tag,
              const std::vector<std::string_view>& names, bool index_tags, size_t& index);

}  // namespace detail

// Builds one row; the member pointer is a template argument so that the
// row costs no storage beyond function pointers.
template <auto M>
Field<typename detail::MemberTraits<decltype(M)>::Record> field(std::string_view key) {
  using Tr = detail::MemberTraits<decltype(M)>;
  using F = typename Tr::Type;
  FieldInfo info;
  info.key = key;
  info.decode = &detail::decode_member<M>;
  info.encode = &detail::encode_member<M>;
  if constexpr (detail::IsOptional<F>::value) {
    info.required = false;
    info.absent = &detail::member_absent<M>;
  }
  if constexpr (detail::IsOptional<F>::value || requires(const F& f) { f.empty(); }) {
    info.empty = &detail::member_empty<M>;
  }
  return Field<typename Tr::Record>(info);
}

namespace detail {
template <auto M>
bool decode_unknown_member(Reader& r, void* obj, std::string_view key) {
  using Tr = MemberTraits<decltype(M)>;
  auto& map = static_cast<typename Tr::Record*>(obj)->*M;
  std::string k(key);
  if (r.read_value(map[k])) return true;
  r.path_push_key(k);
  return false;
}
template <auto M>
void encode_unknown_member(Writer& w, const void* obj) {
  using Tr = MemberTraits<decltype(M)>;
  for (const auto& [k, v] : static_cast<const typename Tr::Record*>(obj)->*M) {
    w.key(k);
    w.value(v);
  }
}
}  // namespace detail

// A row that keeps every key no other row knows (a std::map<std::string,
// Value> member): read as JSON values (a repeated key keeps the last), and
// written after all other fields. It takes no position in the array form.
template <auto M>
Field<typename detail::MemberTraits<decltype(M)>::Record> unknown_keys() {
  using Tr = detail::MemberTraits<decltype(M)>;
  static_assert(std::is_same_v<typename Tr::Type::mapped_type, Value>, "unknown keys are kept as JSON values");
  FieldInfo info;
  info.required = false;
  info.encode = &detail::encode_unknown_member<M>;
  info.decode_unknown = &detail::decode_unknown_member<M>;
  return Field<typename Tr::Record>(info);
}

// ----------------------------------------------------------------- codecs --

template <>
struct Codec<std::string> {
  static bool decode(Reader& r, std::string& out) { return r.read_string(out); }
  static void encode(Writer& w, const std::string& v) { w.string(v); }
};

template <>
struct Codec<bool> {
  static bool decode(Reader& r, bool& out) { return r.read_bool(out); }
  static void encode(Writer& w, bool v) { w.boolean(v); }
};

namespace detail {
template <class I>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<I>;
  switch (sizeof(I)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}
}  // namespace detail

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static bool decode(Reader& r, I& out) {
    Number n;
    if (!r.read_integer(static_cast<int64_t>(std::numeric_limits<I>::min()),
                        static_cast<uint64_t>(std::numeric_limits<I>::max()), n, detail::integer_name<I>())) {
      return false;
    }
    out = n.kind == Number::Kind::kUnsigned ? static_cast<I>(n.u) : static_cast<I>(n.i);
    return true;
  }
  static void encode(Writer& w, I v) {
    if constexpr (std::is_signed_v<I>) {
      w.signed_integer(v);
    } else {
      w.unsigned_integer(v);
    }
  }
};

template <>
struct Codec<double> {
  static bool decode(Reader& r, double& out) { return r.read_double(out); }
  static void encode(Writer& w, double v) { w.number(v); }
};

template <>
struct Codec<float> {
  static bool decode(Reader& r, float& out) {
    double d;
    if (!r.read_double(d, "f32")) return false;
    out = static_cast<float>(d);
    return true;
  }
  static void encode(Writer& w, float v) { w.number_f32(v); }
};

template <>
struct Codec<Value> {
  static bool decode(Reader& r, Value& out) { return r.read_value(out); }
  static void encode(Writer& w, const Value& v) { w.value(v); }
};

template <class T>
struct Codec<std::optional<T>> {
  static bool decode(Reader& r, std::optional<T>& out) {
    if (r.peek() == 'n') {
      out.reset();
      return r.read_null();
    }
    return Codec<T>::decode(r, out.emplace());
  }
  static void encode(Writer& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::encode(w, *v);
    } else {
      w.null();
    }
  }
};

template <class T, class A>
struct Codec<std::vector<T, A>> {
  static bool decode(Reader& r, std::vector<T, A>& out) {
    if (r.peek() != '[') return r.fail_invalid_type_here("a sequence");
    out.clear();
    // Short lists are the common case; start with room for a few elements
    // instead of growing 1, 2, 4.
    if (out.capacity() == 0 && r.peek_after_bracket_is_value()) out.reserve(4);
    return r.read_array([&](size_t) {
      if constexpr (std::is_same_v<T, bool>) {
        bool b = false;
        if (!r.read_bool(b)) return false;
        out.push_back(b);
        return true;
      } else if constexpr (HasRecord<T>) {
        // A fresh element needs no reset.
        return detail::decode_record(r, &out.emplace_back(), json_record(Tag<T>{}).info());
      } else {
        return Codec<T>::decode(r, out.emplace_back());
      }
    });
  }
  static void encode(Writer& w, const std::vector<T, A>& v) {
    w.begin_array();
    for (const T& e : v) Codec<T>::encode(w, e);
    w.end_array();
  }
};

template <class T, class C, class A>
struct Codec<std::map<std::string, T, C, A>> {
  static bool decode(Reader& r, std::map<std::string, T, C, A>& out) {
    if (r.peek() != '{') return r.fail_invalid_type_here("a map");
    out.clear();
    return r.read_object(
        [&](std::string_view key) {
          std::string k(key);
          T& slot = out[k];
          slot = T();
          if (r.object_colon() && Codec<T>::decode(r, slot)) return true;
          r.path_push_key(k);
          return false;
        },
        [] { return true; });
  }
  static void encode(Writer& w, const std::map<std::string, T, C, A>& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      Codec<T>::encode(w, e);
    }
    w.end_object();
  }
};

template <HasRecord T>
struct Codec<T> {
  static bool decode(Reader& r, T& out) {
    out = T();
    return detail::decode_record(r, &out, json_record(Tag<T>{}).info());
  }
  static void encode(Writer& w, const T& v) {
    w.begin_object();
    detail::encode_fields(w, &v, json_record(Tag<T>{}).info());
    w.end_object();
  }
};

template <HasEnum E>
struct Codec<E> {
  static const std::vector<std::string_view>& names() {
    static const std::vector<std::string_view> n = [] {
      std::vector<std::string_view> v;
      for (const auto& [name, e] : json_enum(Tag<E>{}).variants) v.push_back(name);
      return v;
    }();
    return n;
  }
  static bool decode(Reader& r, E& out) {
    size_t index = 0;
    if (!detail::decode_external(r, detail::ExternalChoice{&names(), nullptr, nullptr, nullptr}, index)) return false;
    out = json_enum(Tag<E>{}).variants[index].second;
    return true;
  }
  static void encode(Writer& w, E v) {
    for (const auto& [name, e] : json_enum(Tag<E>{}).variants) {
      if (e == v) {
        w.string(name);
        return;
      }
    }
    w.null();
  }
};

namespace detail {
template <class V, size_t I = 0>
bool decode_alternative(Reader& r, V& out, size_t index, std::string_view ignored_key) {
  if constexpr (I < std::variant_size_v<V>) {
    if (index == I) {
      using Alt = std::variant_alternative_t<I, V>;
      Alt& alt = out.template emplace<I>();
      return decode_record(r, &alt, json_record(Tag<Alt>{}).info(), ignored_key);
    }
    return decode_alternative<V, I + 1>(r, out, index, ignored_key);
  }
  return false;
}
template <class V, size_t I = 0>
bool try_alternatives(Reader& r, V& out) {
  if constexpr (I < std::variant_size_v<V>) {
    using Alt = std::variant_alternative_t<I, V>;
    Reader::Mark m = r.mark();
    Alt alt{};
    if (Codec<Alt>::decode(r, alt)) {
      out.template emplace<I>(std::move(alt));
      return true;
    }
    r.reset_to(m);
    return try_alternatives<V, I + 1>(r, out);
  }
  return false;
}
}  // namespace detail

namespace detail {
template <class V, size_t I = 0>
bool read_external_data(Reader& r, void* out, size_t index) {
  if constexpr (I < std::variant_size_v<V>) {
    if (index == I) {
      using Alt = std::variant_alternative_t<I, V>;
      if constexpr (std::is_same_v<Alt, std::monostate>) {
        static_cast<V*>(out)->template emplace<I>();
        return true;
      } else {
        return Codec<Alt>::decode(r, static_cast<V*>(out)->template emplace<I>());
      }
    }
    return read_external_data<V, I + 1>(r, out, index);
  }
  return false;
}
}  // namespace detail

template <HasExternal V>
struct Codec<V> {
  static bool decode(Reader& r, V& out) {
    const auto& t = json_external(Tag<V>{});
    static const std::vector<std::string_view> names(t.names.begin(), t.names.end());
    size_t index = 0;
    detail::ExternalChoice choice{&names, &expected(), &detail::read_external_data<V>, &out};
    if (!detail::decode_external(r, choice, index)) return false;
    if (expected()[index].empty()) set_unit(out, index);
    return true;
  }
  static void encode(Writer& w, const V& v) {
    const auto& t = json_external(Tag<V>{});
    std::visit(
        [&](const auto& alt) {
          using Alt = std::decay_t<decltype(alt)>;
          if constexpr (std::is_same_v<Alt, std::monostate>) {
            w.string(t.names[v.index()]);
          } else {
            w.begin_object();
            w.key(t.names[v.index()]);
            Codec<Alt>::encode(w, alt);
            w.end_object();
          }
        },
        v);
  }

 private:
  template <size_t... I>
  static std::vector<std::string_view> expected_list(std::index_sequence<I...>) {
    return {expected_of<std::variant_alternative_t<I, V>>()...};
  }
  static const std::vector<std::string_view>& expected() {
    static const std::vector<std::string_view> e = expected_list(std::make_index_sequence<std::variant_size_v<V>>{});
    return e;
  }
  template <class Alt>
  static constexpr std::string_view expected_of() {
    if constexpr (std::is_same_v<Alt, std::monostate>) {
      return {};
    } else if constexpr (HasRecord<Alt>) {
      return "struct variant";
    } else {
      return "newtype variant";
    }
  }
  template <size_t I = 0>
  static void set_unit(V& out, size_t index) {
    if constexpr (I < std::variant_size_v<V>) {
      if (index == I) {
        out.template emplace<I>();
        return;
      }
      set_unit<I + 1>(out, index);
    }
  }
};

template <class V>
  requires HasTagged<V> || HasUntagged<V>
struct Codec<V> {
  static bool decode(Reader& r, V& out) {
    if constexpr (HasTagged<V>) {
      const auto& t = json_tagged(Tag<V>{});
      static const std::vector<std::string_view> names(t.names.begin(), t.names.end());
      static const std::string expected = "internally tagged enum " + std::string(t.name);
      if (r.peek() != '{') return r.fail_invalid_type_here(expected);
      size_t index = 0;
      if (!detail::scan_tag(r, t.name, t.tag, names, t.index_tags, index)) return false;
      return detail::decode_alternative(r, out, index, t.tag);
    } else {
      const auto& t = json_untagged(Tag<V>{});
      Reader::Mark start = r.mark();
      if (!r.skip_value()) return false;
      Reader::Mark end = r.mark();
      r.rewind(start.offset);
      if (detail::try_alternatives(r, out)) return true;
      r.reset_to(end);
      return r.fail_custom("data did not match any variant of untagged enum " + std::string(t.name));
    }
  }
  static void encode(Writer& w, const V& v) {
    if constexpr (HasTagged<V>) {
      const auto& t = json_tagged(Tag<V>{});
      std::visit(
          [&](const auto& alt) {
            using Alt = std::decay_t<decltype(alt)>;
            w.begin_object();
            w.key(t.tag);
            w.string(t.names[v.index()]);
            detail::encode_fields(w, &alt, json_record(Tag<Alt>{}).info());
            w.end_object();
          },
          v);
    } else {
      std::visit([&](const auto& alt) { Codec<std::decay_t<decltype(alt)>>::encode(w, alt); }, v);
    }
  }
};

// ------------------------------------------------------------ entry points --

struct DecodeOptions {
  // See Reader::set_skip_at_any_depth.
  bool skip_unknown_at_any_depth = false;
};

// Decodes one whole document (whitespace around it allowed) as T.
template <class T>
Result<T> decode(std::string_view json, const DecodeOptions& options = {}) {
  Reader r(json);
  r.set_skip_at_any_depth(options.skip_unknown_at_any_depth);
  Result<T> result{T{}};
  T& out = result.value();
  bool ok;
  if constexpr (HasRecord<T>) {
    ok = detail::decode_record(r, &out, json_record(Tag<T>{}).info());
  } else {
    ok = Codec<T>::decode(r, out);
  }
  if (!ok || !r.finish()) return Result<T>(r.error());
  return result;
}

// Appends the compact JSON of v.
template <class T>
void write(std::string& out, const T& v) {
  Writer w(out);
  Codec<T>::encode(w, v);
}

template <class T>
std::string to_json(const T& v) {
  std::string out;
  write(out, v);
  return out;
}

}  // namespace kovo::json

#endif  // KOVO_COMMON_JSON_RECORD_H_
