// The document readers on arbitrary file contents: the first byte picks the
// kind, the rest is the file. Every input must give a text or a
// DocumentReadError.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "rgo/document_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kNames[] = {"f.docx", "f.xlsx", "f.pptx", "f.txt"};
  static const std::filesystem::path dir = [] {
    auto p = std::filesystem::temp_directory_path() / ("rgo-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  const auto path = dir / kNames[data[0] % 4];
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  auto result = rgo::read_document_text(path);
  (void)result;
  return 0;
}
