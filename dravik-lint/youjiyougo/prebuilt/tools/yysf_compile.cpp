// Build-time tool: compiles the rule texts into the two embedded blobs.
//   yysf_compile <standard.yy> <keihyo.yy> <base_definitions.yy> <main.yysf> <preprocess.yysf>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "youjiyougo_prebuilt/rule_compiler.h"

namespace {

// Returns false only when the file cannot be opened; read errors are not checked.
bool read_file(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// Truncates any old file. Success is the stream state after the write.
bool write_file(const char* path, const youjiyougo_prebuilt::Blob& blob) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly five paths are needed. Usage errors exit with 2 and every other failure exits with 1.
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s standard.yy keihyo.yy base_definitions.yy main.yysf preprocess.yysf\n",
                 argv[0]);
    return 2;
  }
  std::string standard, keihyo, base;
  // Pairs each input path with the string it fills and stops at the first file that cannot be
  // read.
  for (auto [path, text] : {std::pair{argv[1], &standard}, {argv[2], &keihyo}, {argv[3], &base}}) {
    if (!read_file(path, *text)) {
      std::fprintf(stderr, "cannot read %s\n", path);
      return 1;
    }
  }
  // The main blob is built from the standard and keihyo texts together. The preprocess blob is
  // built from the base definitions alone.
  auto main_blob = youjiyougo_prebuilt::compile_rule_text_to_blob(standard, keihyo);
  if (!main_blob.ok()) {
    std::fprintf(stderr, "main rules: %s\n", main_blob.error().c_str());
    return 1;
  }
  auto pre_blob = youjiyougo_prebuilt::compile_preprocess_text_to_blob(base);
  if (!pre_blob.ok()) {
    std::fprintf(stderr, "preprocess rules: %s\n", pre_blob.error().c_str());
    return 1;
  }
  // Validate with the reader the server uses, so a blob it would refuse
  // never gets embedded.
  for (auto [blob, pre] : {std::pair{&main_blob.value(), false}, {&pre_blob.value(), true}}) {
    // The second argument tells the decoder whether this is the preprocess blob.
    auto decoded = youjiyougo_prebuilt::decode_compiled_rules(*blob, pre);
    if (!decoded.ok()) {
      std::fprintf(stderr, "%s rules do not load: %s\n", pre ? "preprocess" : "main", decoded.error().c_str());
      return 1;
    }
  }
  // Nothing is written until both blobs decode. If the first write fails, short-circuiting skips
  // the second.
  if (!write_file(argv[4], main_blob.value()) || !write_file(argv[5], pre_blob.value())) {
    std::fprintf(stderr, "cannot write the blobs\n");
    return 1;
  }
  return 0;
}
