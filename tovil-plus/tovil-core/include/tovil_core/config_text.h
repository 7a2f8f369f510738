// The packed configuration text of the law-link init parameters: base64
// (standard alphabet, "=" padding) of either a zstd stream or a ZIP archive
// with exactly one entry, holding the `Config` JSON document.
//
//   auto json = tovil_core::unpack_config_text(text);   // ConfigTextResult
//   if (!json) fail(json.error());
//
// Pure functions; output is capped (kMaxConfigBytes) so that a small text
// cannot expand without bound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result/result.h"

namespace tovil_core {

inline constexpr uint64_t kMaxConfigBytes = uint64_t{512} << 20;

// The unpacked bytes, or the text that says why they could not be had.
using ConfigTextResult = kovo::Result<std::string, std::string>;

std::optional<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);
// zstd stream (magic 28 B5 2F FD) or one-entry ZIP archive → its content.
ConfigTextResult unpack_config_bytes(std::string_view bytes);
// base64 → unpacked JSON text.
ConfigTextResult unpack_config_text(std::string_view text);
// JSON → base64 of a zstd stream (what vxq_pack writes).
std::string pack_config_text(std::string_view json, int level = 19);

}  // namespace tovil_core
