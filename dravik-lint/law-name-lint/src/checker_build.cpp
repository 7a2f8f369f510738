// Building a LawNameChecker: decompress, decode, read the lists.
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader: check the header before decoding
#include <zstd.h>

#include "law_name_lint/checker.h"
#include "utf8_text.h"

namespace law_name_lint {

namespace {

// The stored record is about 23 MB in the largest index we know of; anything
// far beyond is a damaged or hostile frame, not an index.
constexpr std::size_t kMaxDecompressed = std::size_t{512} << 20;

// Calls f on each line, split at LF, with one trailing CR removed and empty lines skipped. A last
// line with no newline is still passed. For "a\r\n\r\nb", f sees "a" and "b".
template <class F>
void for_each_line(std::string_view text, F&& f) {
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) f(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

}  // namespace

// Runs in a fixed order: check the zstd header, stream-decompress under a size cap, decode the
// record, then fill the lookup and the word sets. Each stage's failure maps to its own kError*
// text.
CheckerResult build_law_name_checker(const LawNameData& data) {
  ZSTD_frameHeader header{};
  const std::size_t h = ZSTD_getFrameHeader(&header, data.compressed_index.data(), data.compressed_index.size());
  // ZSTD_getFrameHeader returns 0 only for a complete header. A positive value means the input is
  // too short, and a skippable frame parses but has the wrong frameType. Neither is an error code,
  // hence the fixed detail text.
  if (h != 0 || header.frameType != ZSTD_frame) {
    return BuildError(kErrorZstdHeader, h != 0 && ZSTD_isError(h) ? ZSTD_getErrorName(h) : "incomplete or skippable frame header");
  }

  std::string record;
  {
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    ZSTD_inBuffer in{data.compressed_index.data(), data.compressed_index.size(), 0};
    // Starting at 1 keeps the loop going until the decoder reports the frame finished (0), even
    // after all input has been consumed, because output may still be buffered.
    std::size_t left = 1;
    std::string detail;
    while (in.pos < in.size || left != 0) {
      // The cap is checked before each growth, so a frame that inflates without end stops here
      // instead of exhausting memory.
      if (record.size() >= kMaxDecompressed) {
        detail = "output exceeds " + std::to_string(kMaxDecompressed) + " bytes";
        break;
      }
      const std::size_t before = record.size();
      // Each chunk is at least the recommended stream output size, or half the current size, so
      // growth is geometric. A 1 MiB buffer grows by 512 KiB. The resize after the call trims the
      // buffer to what was actually written.
      record.resize(before + std::max<std::size_t>(ZSTD_DStreamOutSize(), before / 2));
      ZSTD_outBuffer out{record.data() + before, record.size() - before, 0};
      const std::size_t in_before = in.pos;
      left = ZSTD_decompressStream(dctx, &out, &in);
      record.resize(before + out.pos);
      if (ZSTD_isError(left)) {
        detail = ZSTD_getErrorName(left);
        break;
      }
      // A return of 0 means the frame is complete. Any input left over is a second frame or junk
      // and is rejected.
      if (left == 0 && in.pos < in.size) {
        detail = "bytes after the frame";
        break;
      }
      // No input consumed, no output produced and the frame unfinished means a truncated frame.
      // Without this check the loop would spin forever.
      if (in.pos == in.size && out.pos == 0 && in.pos == in_before && left != 0) {
        detail = "frame ends early";
        break;
      }
    }
    // Every break leads here, so the context is freed on error paths too.
    ZSTD_freeDCtx(dctx);
    if (!detail.empty()) return BuildError(kErrorDecompress, detail);
  }

  DecodeResult decoded = decode_spelling_index(record);
  record = std::string();
  if (!decoded.ok()) return BuildError(kErrorRecord, decoded.error().detail());

  LawNameChecker c;
  c.lookup_ = std::make_unique<SpellingLookup>(std::move(decoded).value());
  for_each_line(data.suffix_chars, [&](std::string_view l) {
    // Keeps only the first character of each line. tail_bytes gives the bytes of the last
    // char_count - 1 characters, which are cut off.
    c.suffix_chars_.emplace(l.substr(0, l.size() - tail_bytes(l, char_count(l) - 1)));
  });
  for_each_line(data.suffix_pairs, [&](std::string_view l) { c.suffix_pairs_.emplace(l); });
  // Generic terms and abbreviations share one skip set; a phrase found in either is never looked
  // up.
  for_each_line(data.generic_terms, [&](std::string_view l) { c.skip_.emplace(l); });
  for_each_line(data.abbreviations, [&](std::string_view l) { c.skip_.emplace(l); });
  // The article-reference pattern is matched by hand (is_article_reference_run),
  // so there is nothing to compile and kErrorMiddlePattern cannot arise.
  return CheckerResult(std::move(c));
}

CheckerResult build_law_name_checker() { return build_law_name_checker(embedded_law_name_data()); }

}  // namespace law_name_lint
