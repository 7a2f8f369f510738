// Build-time tool: compiles the raw IPADIC sources with the engine's own
// builder and compresses the image as the program embeds it.
//
//   vescor_dict_builder LEXICON MATRIX CHAR_DEF UNK_DEF OUT.dic OUT.dic.zst
//
// Beside OUT.dic.zst it writes OUT.dic.zst.meta: the image's byte length and
// SipHash-1-3 in hexadecimal, which the program checks its cache file against.
#include <zstd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dictionary_model.h"
#include "kovo_hash/siphash.h"
#include "vescor/analyser.h"

namespace {

// One frame with an 8 MiB window and neither content size nor checksum: the
// reader streams it into the cache file and needs neither.
bool compress_file(const std::string& in_path, const std::string& out_path) {
  std::string in;
  if (vescor::read_file_fully(in_path, in) != vescor::Err::Ok) {
    std::fprintf(stderr, "cannot read %s\n", in_path.c_str());
    return false;
  }
  const std::string meta = out_path + ".meta";
  FILE* m = std::fopen(meta.c_str(), "w");
  if (m == nullptr ||
      std::fprintf(m, "%zu %016llx\n", in.size(),
                   static_cast<unsigned long long>(kovo::hash::siphash13(0, 0, in))) < 0 ||
      std::fclose(m) != 0) {
    std::fprintf(stderr, "cannot write %s\n", meta.c_str());
    return false;
  }
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 19);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 23);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 0);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_nbWorkers, 4);  // ignored by single-threaded builds
  std::vector<char> out(ZSTD_compressBound(in.size()));
  ZSTD_inBuffer ib{in.data(), in.size(), 0};
  ZSTD_outBuffer ob{out.data(), out.size(), 0};
  size_t rc;
  do {
    rc = ZSTD_compressStream2(cctx, &ob, &ib, ZSTD_e_end);
    if (ZSTD_isError(rc)) {
      std::fprintf(stderr, "zstd: %s\n", ZSTD_getErrorName(rc));
      ZSTD_freeCCtx(cctx);
      return false;
    }
  } while (rc != 0);
  ZSTD_freeCCtx(cctx);
  const std::string tmp = out_path + ".part";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr || std::fwrite(out.data(), 1, ob.pos, f) != ob.pos || std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", tmp.c_str());
    return false;
  }
  return std::rename(tmp.c_str(), out_path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s LEXICON MATRIX CHAR_DEF UNK_DEF OUT.dic OUT.dic.zst\n", argv[0]);
    return 2;
  }
  const auto built = vescor::build_dictionary(vescor::SourcePaths{argv[1], argv[2], argv[3], argv[4]}, argv[5]);
  if (!built) {
    std::fprintf(stderr, "%s\n", built.error().text().c_str());
    return 1;
  }
  return compress_file(argv[5], argv[6]) ? 0 : 1;
}
