/*
 * Pulls one regular file out of a gzip-compressed tar archive without holding the inflated archive
 * in memory. read_tgz_entry inflates into a 64 KiB buffer and passes each output piece to TarWalk.
 * TarWalk moves between three states across piece boundaries: filling a 512-byte header, taking
 * entry data and skipping padding. GNU long-name entries and pax headers supply the name of the
 * entry after them. The walk ends on a match, an all-zero block or a fault, and both the inflated
 * total and kept entry sizes are capped.
 */
#include "tar_gzip.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace orvane {
namespace {

constexpr std::size_t kBlock = 512;

// Stops at the first NUL or after n bytes, since a full tar field carries no terminator.
std::string_view field_text(const char* p, std::size_t n) {
  return std::string_view(p, static_cast<std::size_t>(std::find(p, p + n, '\0') - p));
}

// Leading spaces and NULs are skipped, and the first one after digits ends the number; 0000644
// gives 420 and an empty field gives 0. The overflow check runs before the multiply.
std::optional<std::uint64_t> octal(const char* p, std::size_t n) {
  std::uint64_t value = 0;
  bool digits = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c == '\0' || c == ' ') {
      if (digits) break;
      continue;
    }
    if (c < '0' || c > '7' || value > (UINT64_MAX >> 3)) return std::nullopt;
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
    digits = true;
  }
  return value;
}

std::string without_dot_slash(std::string name) {
  while (name.starts_with("./")) name.erase(0, 2);
  return name;
}

// The "path" record of a pax extended header ("<length> path=<value>\n").
std::optional<std::string> pax_path(std::string_view records) {
  // Each record's length counts the whole record, including digits, space and newline: 16
  // path=a/b/cde plus a newline is 16 bytes.
  while (!records.empty()) {
    const std::size_t space = records.find(' ');
    if (space == std::string_view::npos) break;
    std::uint64_t length = 0;
    for (char c : records.substr(0, space)) {
      if (c < '0' || c > '9' || length > records.size()) return std::nullopt;
      length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (length <= space + 1 || length > records.size()) return std::nullopt;
    std::string_view record = records.substr(space + 1, length - space - 1);
    if (record.ends_with('\n')) record.remove_suffix(1);
    if (record.starts_with("path=")) return std::string(record.substr(5));
    records.remove_prefix(length);
  }
  return std::nullopt;
}

// Consumes the inflated tar stream piece by piece.
class TarWalk {
 public:
  TarWalk(std::string_view wanted, const TgzLimits& limits) : wanted_(wanted), limits_(limits) {}

  // False once the walk has its answer or a fault.
  bool feed(std::string_view bytes) {
    // With no data or padding left, a header is being filled; header_fill_ carries a partial
    // header into the next call.
    while (!bytes.empty() && !done_) {
      if (remaining_ == 0 && padding_ == 0) {
        const std::size_t take = std::min(kBlock - header_fill_, bytes.size());
        std::memcpy(header_.data() + header_fill_, bytes.data(), take);
        header_fill_ += take;
        bytes.remove_prefix(take);
        if (header_fill_ == kBlock) {
          header_fill_ = 0;
          start_entry();
        }
        continue;
      }
      if (remaining_ > 0) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size()));
        // keep_ is set only for wanted, long-name and pax entries; other data is passed over.
        if (keep_) sink_->append(bytes.data(), take);
        remaining_ -= take;
        bytes.remove_prefix(take);
        if (remaining_ == 0) end_data();
        continue;
      }
      const std::size_t skip = static_cast<std::size_t>(std::min<std::uint64_t>(padding_, bytes.size()));
      padding_ -= skip;
      bytes.remove_prefix(skip);
    }
    return !done_;
  }

  bool done() const { return done_; }
  const std::string& fault() const { return fault_; }
  std::optional<std::string>& found() { return found_; }

 private:
  enum class Kind { Skip, Wanted, LongName, Pax };

  void fail(std::string why) {
    fault_ = std::move(why);
    done_ = true;
  }

  void start_entry() {
    const char* h = header_.data();
    // An all-zero block marks the end; the first of the two terminator blocks is enough.
    if (std::all_of(h, h + kBlock, [](char c) { return c == '\0'; })) {
      done_ = true;  // end of archive
      return;
    }
    unsigned sum = 0;
    // The checksum sums the header bytes as unsigned values, with the checksum field at 148..155
    // counted as eight spaces.
    for (std::size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(h[i]);
    auto recorded = octal(h + 148, 8);
    if (!recorded || *recorded != sum) return fail("bad tar header checksum");
    auto size = octal(h + 124, 12);
    if (!size) return fail("bad tar entry size");
    std::string name;
    // A name left by a previous long-name or pax entry applies to this entry only and is then
    // cleared.
    if (next_name_) {
      name = std::move(*next_name_);
      next_name_.reset();
    } else {
      name = std::string(field_text(h, 100));
      if (std::string_view(h + 257, 5) == "ustar") {
        std::string_view prefix = field_text(h + 345, 155);
        if (!prefix.empty()) name = std::string(prefix) + "/" + name;
      }
    }
    const char type = h[156];
    kind_ = Kind::Skip;
    if (type == 'L') kind_ = Kind::LongName;
    else if (type == 'x') kind_ = Kind::Pax;
    else if ((type == '0' || type == '\0') && without_dot_slash(name) == wanted_) kind_ = Kind::Wanted;
    // Metadata entries are capped at 1 MiB; skipped entries have no cap, since their bytes are not
    // kept.
    const std::uint64_t cap = kind_ == Kind::Wanted ? limits_.max_entry_bytes : std::uint64_t{1} << 20;
    keep_ = kind_ != Kind::Skip;
    if (keep_ && *size > cap) return fail("entry " + without_dot_slash(name) + " is too large");
    scratch_.clear();
    sink_ = &scratch_;
    remaining_ = *size;
    // Rounds up to the next 512 bytes: a size of 1000 leaves 24 bytes of padding, and 1024 leaves
    // none.
    padding_ = (kBlock - *size % kBlock) % kBlock;
    // An empty entry ends at once, so an empty wanted file yields an empty found string.
    if (remaining_ == 0) end_data();
  }

  void end_data() {
    switch (kind_) {
      case Kind::Wanted:
        found_ = std::move(scratch_);
        done_ = true;
        break;
      case Kind::LongName:
        next_name_ = std::string(field_text(scratch_.data(), scratch_.size()));
        break;
      case Kind::Pax:
        if (auto path = pax_path(scratch_)) next_name_ = std::move(*path);
        break;
      case Kind::Skip:
        break;
    }
    keep_ = false;
  }

  std::string wanted_;
  TgzLimits limits_;
  std::array<char, kBlock> header_{};
  std::size_t header_fill_ = 0;
  std::uint64_t remaining_ = 0, padding_ = 0;
  Kind kind_ = Kind::Skip;
  bool keep_ = false, done_ = false;
  std::string scratch_;
  std::string* sink_ = &scratch_;
  std::optional<std::string> next_name_, found_;
  std::string fault_;
};

}  // namespace

kovo::Result<std::optional<std::string>, std::string> read_tgz_entry(std::string_view archive, std::string_view name,
                                                                     const TgzLimits& limits) {
  z_stream z{};
  // Adding 16 to MAX_WBITS makes zlib expect a gzip wrapper.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return kovo::Err<std::string>{"gzip: cannot start the decoder"};
  TarWalk walk(name, limits);
  std::array<unsigned char, 64 * 1024> out{};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(archive.data()));
  // avail_in is a uInt, so input is given in pieces of at most UINT32_MAX bytes, and unread tracks
  // the rest.
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(archive.size(), UINT32_MAX));
  std::size_t unread = archive.size() - z.avail_in;
  std::uint64_t inflated = 0;
  std::string fault;
  bool ended = false;
  while (!walk.done()) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = out.size() - z.avail_out;
    inflated += produced;
    // Checked before feeding, so bytes past the limit never reach the walk.
    if (inflated > limits.max_inflated_bytes) {
      fault = "archive inflates past its limit";
      break;
    }
    walk.feed(std::string_view(reinterpret_cast<const char*>(out.data()), produced));
    if (rc == Z_STREAM_END) {
      // The archive ends only when this member's end coincides with the last input byte.
      if (z.avail_in == 0 && unread == 0) {
        ended = true;
        break;
      }
      inflateReset(&z);  // another gzip member follows
      continue;
    }
    // inflate has used all of the current piece, and next_in already points past it, so only the
    // count needs setting.
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && unread > 0) {
      const std::size_t more = std::min<std::size_t>(unread, UINT32_MAX);
      z.avail_in = static_cast<uInt>(more);
      unread -= more;
      continue;
    }
    if (rc != Z_OK) {
      fault = rc == Z_BUF_ERROR ? "gzip: unexpected end of data"
                                : std::string("gzip: ") + (z.msg ? z.msg : "damaged data");
      break;
    }
  }
  inflateEnd(&z);
  // Precedence: a walk fault, then a found entry, then a gzip fault, then a stream that stopped
  // early; otherwise the entry is absent.
  if (!walk.fault().empty()) return kovo::Err<std::string>{walk.fault()};
  if (walk.found()) return std::move(walk.found());
  if (!fault.empty()) return kovo::Err<std::string>{fault};
  if (!walk.done() && !ended) return kovo::Err<std::string>{"gzip: unexpected end of data"};
  return std::optional<std::string>{};
}

}  // namespace orvane
