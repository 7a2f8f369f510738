// UTF-8 validation with a vector path where the CPU has one.
#ifndef KOVO_COMMON_JSON_SRC_UTF8_VALIDATE_H_
#define KOVO_COMMON_JSON_SRC_UTF8_VALIDATE_H_

#include <cstddef>

namespace kovo::json::internal {

// Same answer as valid_utf8() in text_scan.h, faster on long texts.
bool valid_utf8_fast(const unsigned char* s, size_t n);

}  // namespace kovo::json::internal

#endif  // KOVO_COMMON_JSON_SRC_UTF8_VALIDATE_H_
