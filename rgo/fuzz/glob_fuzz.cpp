// Glob compiling and matching: any glob and path text must give an answer or
// a GlobError, never a crash or a hang. Input: glob, a line feed, the path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "rgo/glob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\n');
  const std::string glob(input.substr(0, split));
  const std::string_view path = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  auto set = rgo::build_glob_set({glob});
  if (auto* compiled = std::get_if<rgo::GlobSet>(&set)) compiled->is_match(path);
  return 0;
}
