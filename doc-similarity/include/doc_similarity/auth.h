// The bearer token of the similarity and notebook routes: 32 bytes from the
// kernel's random source as 64 lower-case hexadecimal digits, made once per
// start and kept only in memory.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace doc_similarity {

// Stops the process with "getrandom: OS entropy source unavailable" and the
// error code when the kernel cannot give randomness: the routes would be
// unprotected otherwise.
std::shared_ptr<const std::string> generate_doc_similarity_nonce();
std::string nonce_text(const std::array<std::uint8_t, 32>& bytes);

}  // namespace doc_similarity
