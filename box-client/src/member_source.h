// The two member sources that the record decoders (record_decoders.h) are
// written over. Both offer the same calls at "the current value"; what a
// caller can see differ between them comes only from here:
//   - StreamSource reads the response text in one pass: members in document
//     order, a listed member met twice is a duplicate, and every error ends
//     with the reader's line and column;
//   - ValueSource walks a parsed value that it uses up: members come in
//     ascending byte order of their names, each name once, and errors carry
//     no position.
// Internal to box-client.
#ifndef KOVO_BOX_CLIENT_MEMBER_SOURCE_H_
#define KOVO_BOX_CLIENT_MEMBER_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json/error.h"
#include "common/json/reader.h"
#include "common/json/value.h"

namespace kovo::box::internal {

class StreamSource {
 public:
  explicit StreamSource(json::Reader& r) : r_(r) {}

  // The value must be an object; enters it (one nesting level).
  bool begin_object(std::string_view expected) {
    if (r_.peek() != '{') return r_.fail_invalid_type_here(expected);
    return r_.enter_object();
  }
  // The next member's name; more=false once '}' is next. The name view lives
  // until the next name is read.
  bool next_member(bool first, std::string_view& name, bool& more) { return r_.object_next_key(first, name, more); }
  // Between a member's name and its value.
  bool member_value() { return r_.object_colon(); }
  // Consumes '}' and gives the level back, so that a later missing-member
  // error stands just after the closing brace.
  bool end_object() { return r_.leave_object(); }

  bool begin_array(std::string_view expected) {
    if (r_.peek() != '[') return r_.fail_invalid_type_here(expected);
    return r_.enter_array();
  }
  bool next_element(bool first, bool& more) { return r_.array_next(first, more); }
  bool end_array() { return r_.leave_array(); }
  // The text road cannot know a container's size before reading it.
  size_t size_hint() const { return 0; }

  bool take_null(bool& is_null) {
    is_null = r_.peek() == 'n';
    return !is_null || r_.read_null();
  }
  bool string(std::string& out) { return r_.read_string(out); }
  bool boolean(bool& out) { return r_.read_bool(out); }
  bool u64(uint64_t& out) {
    json::Number n;
    if (!r_.read_integer(0, std::numeric_limits<uint64_t>::max(), n, "u64")) return false;
    out = n.u;
    return true;
  }
  // An integer from 0 to `max`; `width` names it in errors ("u32").
  bool bounded(uint64_t max, std::string_view width, uint64_t& out) {
    json::Number n;
    if (!r_.read_integer(0, max, n, width)) return false;
    out = n.u;
    return true;
  }
  bool any(json::Value& out) { return r_.read_value(out); }

  bool fail_missing(std::string_view name) { return r_.fail_missing_field(name); }
  bool fail_duplicate(std::string_view name) { return r_.fail_duplicate_field(name); }

  // The message with its position; the reader's path is not part of these
  // errors. REQUIRES: a call above failed.
  json::Error error() {
    json::Error e = r_.error();
    e.path.clear();
    return e;
  }

 private:
  json::Reader& r_;
};

class ValueSource {
 public:
  // REQUIRES: `root` outlives the source; it is used up (moved from).
  explicit ValueSource(json::Value& root) : cur_(&root) {}
  ValueSource(const ValueSource&) = delete;
  ValueSource& operator=(const ValueSource&) = delete;

  bool begin_object(std::string_view expected) {
    if (!cur_->is_object()) return fail_type(expected);
    json::Value::Object& obj = cur_->as_object();
    frames_.push_back(Frame{&obj, obj.begin(), nullptr, 0});
    return true;
  }
  bool next_member(bool /*first*/, std::string_view& name, bool& more) {
    Frame& f = frames_.back();
    more = f.member != f.object->end();
    if (!more) return true;
    name = f.member->first;
    cur_ = &f.member->second;
    ++f.member;
    return true;
  }
  bool member_value() { return true; }
  bool end_object() {
    frames_.pop_back();
    return true;
  }

  bool begin_array(std::string_view expected) {
    if (!cur_->is_array()) return fail_type(expected);
    frames_.push_back(Frame{nullptr, {}, &cur_->as_array(), 0});
    return true;
  }
  bool next_element(bool /*first*/, bool& more) {
    Frame& f = frames_.back();
    more = f.index < f.array->size();
    if (more) cur_ = &(*f.array)[f.index++];
    return true;
  }
  bool end_array() {
    frames_.pop_back();
    return true;
  }
  // Members or elements of the container just entered.
  size_t size_hint() const {
    const Frame& f = frames_.back();
    return f.array != nullptr ? f.array->size() : f.object->size();
  }

  bool take_null(bool& is_null) {
    is_null = cur_->is_null();
    return true;
  }
  bool string(std::string& out) {
    if (!cur_->is_string()) return fail_type("a string");
    out = std::move(cur_->as_string());
    return true;
  }
  bool boolean(bool& out) {
    if (!cur_->is_bool()) return fail_type("a boolean");
    out = cur_->as_bool();
    return true;
  }
  bool u64(uint64_t& out) {
    switch (cur_->kind()) {
      case json::Value::Kind::kUnsigned:
        out = cur_->as_unsigned();
        return true;
      case json::Value::Kind::kSigned:
        return fail("invalid value: " + json::found_value(*cur_) + ", expected u64");
      default:
        return fail_type("u64");
    }
  }
  bool bounded(uint64_t max, std::string_view width, uint64_t& out) {
    if (cur_->kind() == json::Value::Kind::kUnsigned && cur_->as_unsigned() > max) {
      return fail("invalid value: " + json::found_value(*cur_) + ", expected " + std::string(width));
    }
    if (cur_->kind() == json::Value::Kind::kSigned) {
      return fail("invalid value: " + json::found_value(*cur_) + ", expected " + std::string(width));
    }
    if (cur_->kind() != json::Value::Kind::kUnsigned) return fail_type(width);
    out = cur_->as_unsigned();
    return true;
  }
  bool any(json::Value& out) {
    out = std::move(*cur_);
    return true;
  }

  bool fail_missing(std::string_view name) { return fail("missing field `" + std::string(name) + "`"); }
  // A parsed object holds each name once.
  bool fail_duplicate(std::string_view name) { return fail("duplicate field `" + std::string(name) + "`"); }

  json::Error error() const { return error_; }

 private:
  struct Frame {
    json::Value::Object* object;
    json::Value::Object::iterator member;
    json::Value::Array* array;
    size_t index;
  };

  bool fail_type(std::string_view expected) {
    return fail("invalid type: " + json::found_value(*cur_) + ", expected " + std::string(expected));
  }
  bool fail(std::string message) {
    error_ = json::Error{};
    error_.category = json::ErrorCategory::kData;
    error_.message = std::move(message);
    return false;
  }

  json::Value* cur_;
  std::vector<Frame> frames_;
  json::Error error_;
};

}  // namespace kovo::box::internal

#endif  // KOVO_BOX_CLIENT_MEMBER_SOURCE_H_
