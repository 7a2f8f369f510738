/*
 * Draws bytes from getrandom(2), falling back to reading /dev/urandom when the call is not
 * implemented, and builds seeds and version-4 UUIDs on top of fill(). Both fill_seed and
 * fill_uuid_v4 start with fill(). Only fill_seed has a second source: on failure it fills the
 * words with a mixed generator seeded from the clock, the thread id and the buffer address.
 */
#include "common/random/random.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <sys/random.h>
#include <unistd.h>

namespace kovo::random {
namespace {

int fill_from_urandom(std::uint8_t* out, std::size_t size) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  std::size_t got = 0;
  int error = 0;
  while (got < size) {
    ssize_t n = ::read(fd, out + got, size - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // An end of file before the buffer is full maps to EIO. The descriptor is closed on every
      // path after a successful open.
      error = n == 0 ? EIO : errno;
      break;
    }
  }
  ::close(fd);
  return error;
}

// splitmix64's finaliser: spreads a weak seed over all 64 bits.
std::uint64_t mix(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Bytes 6 and 8 carry the version and the variant of a UUID.
constexpr std::size_t kUuidVersionByte = 6;
constexpr std::size_t kUuidVariantByte = 8;

}  // namespace

int fill(std::span<std::uint8_t> out) {
  std::uint8_t* const data = out.data();
  const std::size_t size = out.size();
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::getrandom(data + got, size - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The fallback starts again at the beginning of the buffer and refills all size bytes.
    if (n < 0 && errno == ENOSYS) return fill_from_urandom(data, size);
    // A getrandom that returns 0 for a non-empty request is reported as EIO.
    return n < 0 ? errno : EIO;
  }
  return 0;
}

void fill_seed(std::span<std::uint64_t> out) {
  std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(out.data()), out.size_bytes());
  if (fill(bytes) == 0) return;
  std::uint64_t state = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                        static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id())) ^
                        reinterpret_cast<std::uintptr_t>(out.data());
  // Each word gets its own state, advanced by the constant before mixing, so the words differ even
  // from a weak seed.
  for (std::uint64_t& word : out) {
    state += 0x9E3779B97F4A7C15ull;
    word = mix(state);
  }
}

int fill_uuid_v4(Uuid& out) {
  if (int err = fill(out); err != 0) return err;
  // This keeps the low nibble and forces the high nibble to 4, so 0xd2 becomes 0x42. The next line
  // keeps the low six bits and sets the top two to binary 10, so 0xff becomes 0xbf.
  out[kUuidVersionByte] = static_cast<std::uint8_t>((out[kUuidVersionByte] & 0x0F) | 0x40);
  out[kUuidVariantByte] = static_cast<std::uint8_t>((out[kUuidVariantByte] & 0x3F) | 0x80);
  return 0;
}

std::string format_uuid(const Uuid& id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < id.size(); ++i) {
    // Groups of 4, 2, 2, 2 and 6 bytes.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    // The high nibble comes first, so byte 0x1b prints as "1b". Sixteen bytes give 32 digits, and
    // with four hyphens the text is 36 characters.
    out.push_back(kHex[id[i] >> 4]);
    out.push_back(kHex[id[i] & 0x0F]);
  }
  return out;
}

}  // namespace kovo::random
