/*
 * Implements the Value accessors and builders over the variant v_. set, operator[] and push_back
 * turn a null Value into an empty object or array before writing into it.
 */
#include "common/json/value.h"

namespace kovo::json {

double Value::as_double() const {
  switch (kind()) {
    case Kind::kUnsigned: return static_cast<double>(std::get<uint64_t>(v_));
    case Kind::kSigned: return static_cast<double>(std::get<int64_t>(v_));
    default: return std::get<double>(v_);
  }
}

// Overwrites an existing member or adds a new one, and returns a reference to the stored value. On
// a Value that is neither null nor an object, std::get throws.
Value& Value::set(std::string_view key, Value v) {
  if (is_null()) v_ = Object{};
  Object& o = std::get<Object>(v_);
  auto it = o.find(key);
  if (it != o.end()) {
    it->second = std::move(v);
    return it->second;
  }
  return o.emplace(std::string(key), std::move(v)).first->second;
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const Object& o = std::get<Object>(v_);
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

// A missing key is inserted as a null Value, which a later set or push_back can turn into an
// object or array.
Value& Value::operator[](std::string_view key) {
  if (is_null()) v_ = Object{};
  Object& o = std::get<Object>(v_);
  auto it = o.find(key);
  if (it != o.end()) return it->second;
  return o.emplace(std::string(key), Value()).first->second;
}

void Value::push_back(Value v) {
  if (is_null()) v_ = Array{};
  std::get<Array>(v_).push_back(std::move(v));
}

}  // namespace kovo::json
