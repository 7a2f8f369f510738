// Case-insensitive glob sets over whole path texts, as used by the folder
// search for its include and exclude lists.
//
//   auto set = rgo::build_glob_set({"**/archive", "**/*.tmp"});
//   if (auto* s = std::get_if<rgo::GlobSet>(&set)) s->is_match("/a/Archive");
//
// Syntax: "?" one character, "*" any run of characters, "[...]" a class
// ("[!...]" or "[^...]" negated, "a-z" ranges), "{a,b}" alternatives (not
// nested), "**" as a whole path component. Separators are not special: "*"
// and "?" match "/" too. A backslash is an ordinary character.
//
// Thread safety: a built GlobSet is immutable; is_match may be called from
// any number of threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rgo {

struct GlobError {
  // The glob that failed to compile (empty when the set as a whole could not
  // be assembled) and what was wrong with it.
  std::string pattern;
  std::string message;
};

class CompiledGlob;

class GlobSet {
 public:
  GlobSet();
  ~GlobSet();
  GlobSet(GlobSet&&) noexcept;
  GlobSet& operator=(GlobSet&&) noexcept;
  GlobSet(const GlobSet&) = delete;
  GlobSet& operator=(const GlobSet&) = delete;

  // True when any glob of the set matches the whole of `path_text` (UTF-8,
  // separators written as "/"). An empty set matches nothing.
  bool is_match(std::string_view path_text) const;

 private:
  friend std::variant<GlobSet, GlobError> build_glob_set(const std::vector<std::string>& patterns);
  std::vector<std::unique_ptr<CompiledGlob>> globs_;
};

std::variant<GlobSet, GlobError> build_glob_set(const std::vector<std::string>& patterns);

}  // namespace rgo
