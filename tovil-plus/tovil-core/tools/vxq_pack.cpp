// Packs a law-link configuration JSON document into the init text the engine
// decodes at start-up (base64 of a zstd stream). The document is read back
// as a `Config` first, so a text this tool prints always loads.
//
//   vxq_pack config.json > config.txt
#include <cstdio>
#include <string>
#include <variant>

#include "kovo_fs/regular_file.h"
#include "tovil_core/config.h"
#include "tovil_core/config_text.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vxq_pack CONFIG.json\n");
    return 2;
  }
  auto read = kovo::fs::read_regular_file(argv[1], tovil_core::kMaxConfigBytes);
  if (auto* err = std::get_if<kovo::fs::OpenError>(&read)) {
    std::fprintf(stderr, "vxq_pack: %s: %s\n", argv[1], err->message.c_str());
    return 1;
  }
  const std::string& json = std::get<std::string>(read);
  auto config = tovil_core::read_config(json);
  if (!config.ok()) {
    std::fprintf(stderr, "vxq_pack: %s: %s\n", argv[1], config.error().message_with_position().c_str());
    return 1;
  }
  std::string text = tovil_core::pack_config_text(json);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
