// Test support: gzip-compressed tar archives built in memory, with ustar
// headers (long names through the name prefix) and the end-of-archive
// blocks.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace orvane::testing {

// A type of '0' marks a regular file; tests can pass other type flags to build entries that are
// not regular files.
struct TarEntry {
  std::string name;
  std::string data;
  char type = '0';
};

inline std::string tar_archive(const std::vector<TarEntry>& entries, bool end_blocks = true) {
  std::string out;
  for (const TarEntry& e : entries) {
    char h[512] = {};
    std::string name = e.name, prefix;
    // Names over 100 bytes are split at the last '/' at or before index 155, so the prefix fits
    // its 155-byte field and the rest goes in the name field.
    if (name.size() > 100) {
      const std::size_t slash = name.rfind('/', 155);
      prefix = name.substr(0, slash);
      name = name.substr(slash + 1);
    }
    std::memcpy(h, name.data(), name.size());
    std::snprintf(h + 100, 8, "%07o", 0644);
    std::snprintf(h + 108, 8, "%07o", 0);
    std::snprintf(h + 116, 8, "%07o", 0);
    // The size is written as 11 octal digits plus a NUL, filling the 12-byte field.
    std::snprintf(h + 124, 12, "%011o", static_cast<unsigned>(e.data.size()));
    std::snprintf(h + 136, 12, "%011o", 0);
    h[156] = e.type;
    std::memcpy(h + 257, "ustar\0" "00", 8);
    std::memcpy(h + 345, prefix.data(), prefix.size());
    // The checksum is summed with its own eight bytes set to spaces, then stored as six octal
    // digits and a NUL, so the eighth byte stays a space.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::snprintf(h + 148, 8, "%06o", sum);
    out.append(h, 512);
    out += e.data;
    // Pads the data to a 512-byte boundary: 700 bytes get 324 zero bytes, and 0 or 512 bytes get
    // none.
    out.append((512 - e.data.size() % 512) % 512, '\0');
  }
  // Two zero blocks end the archive; passing false builds one that stops without them.
  if (end_blocks) out.append(1024, '\0');
  return out;
}

inline std::string gzip(const std::string& bytes) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of a zlib
  // wrapper.
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound plus some spare room lets a single Z_FINISH call write all of the output.
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace orvane::testing
