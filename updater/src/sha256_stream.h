#pragma once
// SHA-256 over bytes fed in chunks, for checking the installer package. The
// updater links nothing of the server, so it talks to libcrypto itself.
#include <optional>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace kovo_updater {

class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::string_view bytes);
  // 64 lowercase hexadecimal characters; nullopt when libcrypto failed at
  // any step, so an unverifiable package is never taken for a verified one.
  std::optional<std::string> hex_digest();

 private:
  evp_md_ctx_st* ctx_;
  bool failed_ = false;
};

}  // namespace kovo_updater
