/*
 * Turns packed configuration text back into JSON bytes, and builds such text. unpack_config_text
 * decodes base64 and hands the bytes to unpack_config_bytes. That function inflates either a
 * single zstd stream or a zip archive holding exactly one file, both capped at kMaxConfigBytes.
 * pack_config_text goes the other way: zstd, then base64.
 */
#include "tovil_core/config_text.h"

#include <zstd.h>

#include <memory>

#include "kovo_zip/archive.h"

namespace tovil_core {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUnpackFailed = "辞書を展開できません: ";

// Gives the value of one base64 character, from 0 to 63, or -1 for anything outside the alphabet,
// including '='.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

ConfigTextResult unpack_failed(std::string_view why) {
  return kovo::Err<std::string>{std::string(kUnpackFailed) + std::string(why)};
}

// Streams the input through the decoder one output chunk at a time and checks the running total
// before each append, so a stream that inflates past kMaxConfigBytes fails before it is held in
// full. last starts at 1 so that the flush loop below runs at least once.
ConfigTextResult unzstd(std::string_view in) {
  std::string bytes;
  std::unique_ptr<ZSTD_DStream, size_t (*)(ZSTD_DStream*)> ds(ZSTD_createDStream(), ZSTD_freeDStream);
  ZSTD_initDStream(ds.get());
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  std::string chunk(ZSTD_DStreamOutSize(), '\0');
  size_t last = 1;
  while (input.pos < input.size) {
    ZSTD_outBuffer output{chunk.data(), chunk.size(), 0};
    last = ZSTD_decompressStream(ds.get(), &output, &input);
    if (ZSTD_isError(last)) {
      return unpack_failed(ZSTD_getErrorName(last));
    }
    if (bytes.size() + output.pos > kMaxConfigBytes) {
      return unpack_failed("configuration is too large");
    }
    bytes.append(chunk.data(), output.pos);
  }
  // Flush what the decoder still holds; a frame that is not finished by the
  // end of the input is cut short.
  while (last != 0) {
    ZSTD_outBuffer output{chunk.data(), chunk.size(), 0};
    last = ZSTD_decompressStream(ds.get(), &output, &input);
    if (ZSTD_isError(last)) {
      return unpack_failed(ZSTD_getErrorName(last));
    }
    // The decoder still expects more input but produced nothing from the exhausted input, so
    // looping again would make no progress.
    if (output.pos == 0 && last != 0) {
      return unpack_failed("incomplete frame");
    }
    if (bytes.size() + output.pos > kMaxConfigBytes) {
      return unpack_failed("configuration is too large");
    }
    bytes.append(chunk.data(), output.pos);
  }
  return bytes;
}

}  // namespace

// Accepts only padded text whose length is a multiple of four, with '=' only in the third or
// fourth place of the last group. Each group gives 24 bits: "TWFu" gives 19, 22, 5, 46, packed to
// 0x4D616E and written as the bytes "Man". "TWE=" packs to 0x4D6100 and, with one pad, writes only
// "Ma". Empty text gives an empty result.
std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      v[k] = sextet(c);
      if (v[k] < 0) return std::nullopt;
    }
    const uint32_t n = static_cast<uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>(n >> 8 & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xFF));
  }
  return out;
}

// Reads three bytes at a time, treating missing trailing bytes as zero and writing '=' for each
// one, so "Ma" encodes as "TWE=".
std::string encode_base64(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
    out.push_back(kAlphabet[n >> 18]);
    out.push_back(kAlphabet[n >> 12 & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[n >> 6 & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kAlphabet[n & 63] : '=');
  }
  return out;
}

// Input longer than three bytes that starts with these four bytes goes to the zstd stream decoder.
// Anything else is opened as a zip archive, with per-entry and total inflation limits of
// kMaxConfigBytes. The archive must hold exactly one entry, whose data is returned; any other
// count fails with the count appended to the message.
ConfigTextResult unpack_config_bytes(std::string_view bytes) {
  if (bytes.size() > 3 && static_cast<uint8_t>(bytes[0]) == 0x28 && static_cast<uint8_t>(bytes[1]) == 0xB5 &&
      static_cast<uint8_t>(bytes[2]) == 0x2F && static_cast<uint8_t>(bytes[3]) == 0xFD) {
    return unzstd(bytes);
  }
  kovo::zip::Limits limits;
  limits.max_entry_size = kMaxConfigBytes;
  limits.max_total_inflated = kMaxConfigBytes;
  auto opened = kovo::zip::Archive::open_memory(std::string(bytes), limits);
  if (!opened) {
    return unpack_failed(opened.error().message);
  }
  const size_t count = opened->entry_count();
  if (count != 1) {
    return kovo::Err<std::string>{"zip辞書内のファイル数は1件である必要があります: " + std::to_string(count)};
  }
  kovo::zip::Entry e = opened->read_at(0);
  if (e.status != kovo::zip::EntryStatus::Ok) {
    return unpack_failed(e.message);
  }
  return std::move(e.data);
}

ConfigTextResult unpack_config_text(std::string_view text) {
  std::optional<std::string> raw = decode_base64(text);
  if (!raw) return kovo::Err<std::string>{"configuration text is not valid base64"};
  return unpack_config_bytes(*raw);
}

// The buffer is sized by ZSTD_compressBound, then cut to the compressed length. If compression
// fails it is cut to zero, and the returned text is empty.
std::string pack_config_text(std::string_view json, int level) {
  std::string out(ZSTD_compressBound(json.size()), '\0');
  const size_t n = ZSTD_compress(out.data(), out.size(), json.data(), json.size(), level);
  out.resize(ZSTD_isError(n) ? 0 : n);
  return encode_base64(out);
}

}  // namespace tovil_core
