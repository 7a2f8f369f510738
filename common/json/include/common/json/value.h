// JSON value tree.
//
// A Value holds any JSON value. Objects are maps ordered by the bytes of their
// keys (a shorter key before a longer key that it begins), so a tree assembled
// key by key is written in one fixed order whatever the order of insertion;
// arrays keep their order; inserting a key that is present replaces its value.
// Numbers keep their kind: unsigned integers (every non-negative integer read),
// negative integers, and floats.
//
//   kovo::json::Value v = kovo::json::Value::object();
//   v.set("text", "本文");
//   v.set("features", kovo::json::Value::array());
//   v["features"].push_back(1.5);
//   std::string out = kovo::json::to_json(v);  // {"features":[1.5],"text":"本文"}
//
// Thread safety: a value type; const use from many threads is safe.
#ifndef KOVO_COMMON_JSON_VALUE_H_
#define KOVO_COMMON_JSON_VALUE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kovo::json {

class Value {
 public:
  enum class Kind : uint8_t { kNull, kBool, kUnsigned, kSigned, kFloat, kString, kArray, kObject };
  using Array = std::vector<Value>;
  using Object = std::map<std::string, Value, std::less<>>;

  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
  Value(I i) {
    if constexpr (std::is_signed_v<I>) {
      if (i < 0) {
        v_ = static_cast<int64_t>(i);
        return;
      }
    }
    v_ = static_cast<uint64_t>(i);
  }
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  static Value array() { return Value(Array{}); }
  static Value object() { return Value(Object{}); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }
  bool is_bool() const { return kind() == Kind::kBool; }
  bool is_number() const { return kind() == Kind::kUnsigned || kind() == Kind::kSigned || kind() == Kind::kFloat; }
  bool is_string() const { return kind() == Kind::kString; }
  bool is_array() const { return kind() == Kind::kArray; }
  bool is_object() const { return kind() == Kind::kObject; }

  // REQUIRES: the matching kind (checked by std::get).
  bool as_bool() const { return std::get<bool>(v_); }
  uint64_t as_unsigned() const { return std::get<uint64_t>(v_); }
  int64_t as_signed() const { return std::get<int64_t>(v_); }
  // Any number as a double.
  double as_double() const;
  const std::string& as_string() const { return std::get<std::string>(v_); }
  std::string& as_string() { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // Object access. set() turns a null value into an empty object first and
  // replaces an existing key. find() gives nullptr when absent or not an object.
  Value& set(std::string_view key, Value v);
  const Value* find(std::string_view key) const;
  // Inserts null when the key is absent (turning null into an object first).
  Value& operator[](std::string_view key);
  // Array append; turns null into an empty array first.
  void push_back(Value v);

  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

 private:
  std::variant<std::nullptr_t, bool, uint64_t, int64_t, double, std::string, Array, Object> v_;
};

}  // namespace kovo::json

#endif  // KOVO_COMMON_JSON_VALUE_H_
