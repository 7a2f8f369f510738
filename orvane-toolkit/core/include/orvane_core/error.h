// The one error type of the toolkit and the result type that carries it.
//
// Every store, parser, engine and pipeline operation returns Result<T>:
// either its value or a CoreError. show() gives the fixed display text
// ("store: prep: ...", "parse: zip: ..."); there are no numeric codes.
//
//   orvane::Result<int> r = orvane::CoreError::store("count: " + text);
//   if (!r) log(r.error().show());
//
// Thread safety: plain values.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace orvane {

class CoreError {
 public:
  enum class Kind { Io, Parse, Ocr, Embed, Store, Llm, Other };

  CoreError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  static CoreError io(std::string system_text) { return {Kind::Io, std::move(system_text)}; }
  static CoreError parse(std::string m) { return {Kind::Parse, std::move(m)}; }
  static CoreError ocr(std::string m) { return {Kind::Ocr, std::move(m)}; }
  static CoreError embed(std::string m) { return {Kind::Embed, std::move(m)}; }
  static CoreError store(std::string m) { return {Kind::Store, std::move(m)}; }
  static CoreError llm(std::string m) { return {Kind::Llm, std::move(m)}; }
  static CoreError other(std::string m) { return {Kind::Other, std::move(m)}; }
  // Io from an errno value (the system's own text).
  static CoreError io_errno(int error_number);

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  // "io: ", "parse: ", "ocr: ", "embed: ", "store: ", "llm: " + message;
  // Other shows its message alone.
  std::string show() const;

 private:
  Kind kind_;
  std::string message_;
};

// A value or a CoreError. Deliberately small: ok(), value(), error().
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(CoreError error) : v_(std::in_place_index<1>, std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  // By value, so that `for (auto& x : f().value())` never dangles.
  T value() && { return std::get<0>(std::move(v_)); }
  const CoreError& error() const { return std::get<1>(v_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }

 private:
  std::variant<T, CoreError> v_;
};

struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace orvane
