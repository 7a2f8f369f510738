// Field access for tokenizer.json: the format writes absent settings as
// null, so a null field counts as missing everywhere.
#pragma once

#include <string>
#include <string_view>

#include "common/json/value.h"

namespace orvane::tokenizer_json {

using kovo::json::Value;

inline const Value* field(const Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.as_object().find(key);
  return it == v.as_object().end() || it->second.is_null() ? nullptr : &it->second;
}
inline std::string str_field(const Value& v, std::string_view key, std::string fallback = "") {
  const Value* f = field(v, key);
  return f && f->is_string() ? f->as_string() : fallback;
}
inline bool bool_field(const Value& v, std::string_view key, bool fallback) {
  const Value* f = field(v, key);
  return f && f->is_bool() ? f->as_bool() : fallback;
}

}  // namespace orvane::tokenizer_json
