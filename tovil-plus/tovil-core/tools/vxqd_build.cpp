// Writes a law dictionary (.vxqd) from a jurisdiction's law list: either a
// JSON array of `Hourei` records or the bundled Japanese law list folder.
//
//   vxqd_build --hourei laws.json OUT.vxqd [--name-index none|v1|v2] [--no-code-index]
//   vxqd_build --law-list data/japanese-law-list OUT.vxqd [--config-out JP.json
//              --jurisdiction data/jp-law-link/jurisdiction.json] [...]
//
// With --config-out, the law-list mode also writes the configuration
// document: the jurisdiction record of --jurisdiction (its code, connective
// words, same-law phrases, exclusion words and rules) with the law kinds met
// in the law list, and without the law list, which the dictionary carries.
//
// The result is opened with the reader's full validation before it is
// written, so a file this tool leaves behind always loads.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <variant>

#include "kovo_fs/regular_file.h"
#include "tovil_core/config.h"
#include "tovil_core/dictionary_builder.h"
#include "tovil_core/law_list.h"

namespace {

constexpr uint64_t kMaxInput = 512ull << 20;

int usage() {
  std::fprintf(stderr,
               "usage: vxqd_build (--hourei FILE.json | --law-list DIR) OUT.vxqd [--name-index none|v1|v2] "
               "[--no-code-index] [--config-out FILE.json --jurisdiction FILE.json]\n");
  return 2;
}

// Written beside the target and renamed, so a reader never sees half a file.
bool write_file(const std::filesystem::path& path, const std::string& bytes) {
  const std::filesystem::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "vxqd_build: cannot write %s\n", tmp.c_str());
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::fprintf(stderr, "vxqd_build: cannot write %s: %s\n", path.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}

std::optional<std::string> read_input(const std::filesystem::path& path) {
  auto read = kovo::fs::read_regular_file(path, kMaxInput);
  if (auto* err = std::get_if<kovo::fs::OpenError>(&read)) {
    std::fprintf(stderr, "vxqd_build: %s: %s\n", path.c_str(), err->message.c_str());
    return std::nullopt;
  }
  return std::get<std::string>(std::move(read));
}

// The jurisdiction record written for the law list. Its law kinds are those
// the list's numbers name, so the record must leave them to the list: codes
// given by hand would not match the ones the dictionary was built with.
std::optional<tovil_core::Jititai> read_jurisdiction(const std::filesystem::path& path) {
  std::optional<std::string> text = read_input(path);
  if (!text) return std::nullopt;
  auto j = tovil_core::read_config_record<tovil_core::Jititai>(*text);
  if (!j.ok()) {
    std::fprintf(stderr, "vxqd_build: %s: %s\n", path.c_str(), j.error().message_with_position().c_str());
    return std::nullopt;
  }
  if (j.value().jtt_cd.empty() || !j.value().hou_sbt_list.empty() || j.value().hourei_list) {
    std::fprintf(stderr, "vxqd_build: %s: needs a jurisdiction code and no law kinds or laws of its own\n",
                 path.c_str());
    return std::nullopt;
  }
  return std::move(j).value();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string mode = argv[1];
  const std::filesystem::path input = argv[2];
  const std::filesystem::path output = argv[3];
  tovil_core::DictionaryBuildOptions options;
  std::filesystem::path config_out;
  std::filesystem::path jurisdiction;
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--config-out") == 0 && i + 1 < argc) {
      config_out = argv[++i];
    } else if (std::strcmp(argv[i], "--jurisdiction") == 0 && i + 1 < argc) {
      jurisdiction = argv[++i];
    } else if (std::strcmp(argv[i], "--no-code-index") == 0) {
      options.law_code_index = false;
    } else if (std::strcmp(argv[i], "--name-index") == 0 && i + 1 < argc) {
      const std::string v = argv[++i];
      if (v == "none") {
        options.name_index = tovil_core::NameIndexMode::None;
      } else if (v == "v1") {
        options.name_index = tovil_core::NameIndexMode::V1;
      } else if (v == "v2") {
        options.name_index = tovil_core::NameIndexMode::V2;
      } else {
        return usage();
      }
    } else {
      return usage();
    }
  }

  if (config_out.empty() != jurisdiction.empty() || (!config_out.empty() && mode != "--law-list")) return usage();

  std::vector<tovil_core::Hourei> laws;
  if (mode == "--hourei") {
    std::optional<std::string> text = read_input(input);
    if (!text) return 1;
    auto list = tovil_core::read_hourei_list(*text);
    if (!list.ok()) {
      std::fprintf(stderr, "vxqd_build: %s: %s\n", input.c_str(), list.error().message_with_position().c_str());
      return 1;
    }
    laws = std::move(*list);
  } else if (mode == "--law-list") {
    tovil_core::LawListRead list = tovil_core::read_japanese_law_list(input);
    if (!list.error.empty()) {
      std::fprintf(stderr, "vxqd_build: %s\n", list.error.c_str());
      return 1;
    }
    laws = std::move(list.laws);
    if (!config_out.empty()) {
      std::optional<tovil_core::Jititai> j = read_jurisdiction(jurisdiction);
      if (!j) return 1;
      tovil_core::Config config;
      config.jtt_cd = j->jtt_cd;
      j->hou_sbt_list = std::move(list.hou_sbt_list);
      config.jititai_list.push_back(std::move(*j));
      if (!write_file(config_out, tovil_core::write_config(config))) return 1;
    }
  } else {
    return usage();
  }

  auto bytes = tovil_core::build_dictionary(laws, options);
  if (!bytes.ok()) {
    std::fprintf(stderr, "vxqd_build: %s\n", bytes.error().text().c_str());
    return 1;
  }
  auto check = tovil_core::DictionaryV2::open_bytes(bytes.value());
  if (!check.ok()) {
    std::fprintf(stderr, "vxqd_build: built file does not load: %s\n", check.error().text().c_str());
    return 1;
  }
  if (!write_file(output, bytes.value())) return 1;
  std::fprintf(stderr, "vxqd_build: %zu laws, %zu bytes\n", laws.size(), bytes.value().size());
  return 0;
}
