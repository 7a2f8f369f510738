#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <variant>

#include "kovo_fs/regular_file.h"
#include "kovo_unicode/utf.h"
#include "orvane_parsers/text_parsers.h"

namespace orvane {
namespace {

using kovo::unicode::append_utf8;
using kovo::unicode::kReplacementCharacter;

enum class Encoding { Utf8, Utf8Bom, Utf16Le, Utf16Be, ShiftJis };

constexpr std::size_t kReadPiece = std::size_t{1} << 20;

// How many bytes at the end of `bytes` begin a UTF-8 sequence that the
// bytes do not complete; pieces are cut before them, so that every piece
// is judged and decoded exactly as the whole would be.
std::size_t incomplete_utf8_tail(std::string_view bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto c = static_cast<unsigned char>(bytes[n - back]);
    if ((c & 0xC0) == 0x80) continue;
    const std::size_t want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return want > back ? back : 0;
  }
  return 0;
}

// Cuts decoded text into blocks at "\n\n" as it arrives, holding only the
// block still open. Leading white space of the open block is dropped at
// once: it would be trimmed, and a cut inside it only yields empty pieces.
class BlockSplitter {
 public:
  BlockSplitter(TextBudget& budget, std::vector<ParsedBlock>& out) : budget_(budget), out_(out) {}

  bool push(std::string_view text) {
    open_ += text;
    std::size_t start = 0;
    for (std::size_t cut; (cut = open_.find("\n\n", start)) != std::string::npos; start = cut + 2)
      if (!emit(std::string_view(open_).substr(start, cut - start))) return false;
    const std::string_view rest = kovo::unicode::trim_leading_white_space(std::string_view(open_).substr(start));
    open_.erase(0, open_.size() - rest.size());
    return budget_.fits(open_.size());
  }

  bool finish() {
    const bool ok = emit(open_);
    open_.clear();
    return ok;
  }

 private:
  bool emit(std::string_view piece) {
    piece = kovo::unicode::trim_white_space(piece);
    if (piece.empty()) return true;
    if (!budget_.take(piece.size())) return false;
    out_.push_back({std::string(piece), {}, std::nullopt, std::nullopt});
    return true;
  }

  TextBudget& budget_;
  std::vector<ParsedBlock>& out_;
  std::string open_;
};

void decode_utf16(std::string_view bytes, bool little_endian, std::string& out) {
  auto unit = [&](std::size_t i) -> char16_t {
    const auto lo = static_cast<unsigned char>(bytes[little_endian ? i : i + 1]);
    const auto hi = static_cast<unsigned char>(bytes[little_endian ? i + 1 : i]);
    return static_cast<char16_t>(hi << 8 | lo);
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      char16_t v = unit(i + 2);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (v - 0xDC00));
        i += 2;
        continue;
      }
    }
    append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacementCharacter : char32_t{u});
  }
  if (i < bytes.size()) append_utf8(out, kReplacementCharacter);
}

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// Decodes one encoding piece by piece; the bytes a piece leaves incomplete
// wait for the next.
class Decoder {
 public:
  explicit Decoder(Encoding encoding) : encoding_(encoding) {
    if (encoding_ == Encoding::ShiftJis) {
      iconv_t cd = iconv_open("UTF-8", "CP932");
      if (cd != reinterpret_cast<iconv_t>(-1)) cd_.reset(cd);
    }
  }

  // The text of `bytes` (after what was held back), last = no more follow.
  std::string decode(std::string_view bytes, bool last) {
    held_ += bytes;
    std::string_view in = held_;
    std::string out;
    std::size_t keep = 0;
    switch (encoding_) {
      case Encoding::Utf8:
      case Encoding::Utf8Bom:
        keep = last ? 0 : incomplete_utf8_tail(in);
        out = kovo::unicode::sanitize_utf8(in.substr(0, in.size() - keep));
        break;
      case Encoding::Utf16Le:
      case Encoding::Utf16Be: {
        const bool le = encoding_ == Encoding::Utf16Le;
        if (!last) {
          keep = in.size() % 2;
          if (in.size() - keep >= 2) {
            const std::size_t at = in.size() - keep - 2;
            const auto hi = static_cast<unsigned char>(in[le ? at + 1 : at]);
            if (hi >= 0xD8 && hi <= 0xDB) keep += 2;
          }
        }
        decode_utf16(in.substr(0, in.size() - keep), le, out);
        break;
      }
      case Encoding::ShiftJis:
        keep = decode_shift_jis(in, last, out);
        break;
    }
    held_.erase(0, held_.size() - keep);
    return out;
  }

 private:
  // Shift_JIS as code page 932, each malformed sequence becoming U+FFFD;
  // returns how many bytes at the end wait for the next piece.
  std::size_t decode_shift_jis(std::string_view bytes, bool last, std::string& out) {
    if (!cd_) {
      out = kovo::unicode::sanitize_utf8(bytes);
      return 0;
    }
    std::string buffer(bytes.size() * 3 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
      char* dst = buffer.data();
      std::size_t dst_left = buffer.size();
      std::size_t rc = iconv(static_cast<iconv_t>(cd_.get()), &in, &in_left, &dst, &dst_left);
      out.append(buffer.data(), buffer.size() - dst_left);
      if (rc != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG) continue;
      if (errno == EINVAL && !last) return in_left;
      // EILSEQ or a sequence cut off at the end: one byte becomes U+FFFD.
      append_utf8(out, kReplacementCharacter);
      ++in;
      --in_left;
    }
    return 0;
  }

  Encoding encoding_;
  std::unique_ptr<void, IconvCloser> cd_;
  std::string held_;
};

// The byte-order mark decides; without one, UTF-8 when the whole input is
// valid UTF-8, else Shift_JIS.
Encoding encoding_of(std::string_view head, std::size_t& skip) {
  skip = 0;
  if (head.starts_with("\xEF\xBB\xBF")) {
    skip = 3;
    return Encoding::Utf8Bom;
  }
  if (head.starts_with("\xFF\xFE")) {
    skip = 2;
    return Encoding::Utf16Le;
  }
  if (head.starts_with("\xFE\xFF")) {
    skip = 2;
    return Encoding::Utf16Be;
  }
  return Encoding::Utf8;
}

// One pass over the file's bytes from `from` in pieces: `each` gets every
// piece and whether it is the last; false from it stops the pass.
class FilePieces {
 public:
  explicit FilePieces(int fd) : fd_(fd) {}
  template <class Each>
  Result<bool> pass(std::uint64_t from, Each&& each) const {
    std::string piece(kReadPiece, '\0');
    std::uint64_t at = from;
    for (;;) {
      ssize_t n = ::pread(fd_, piece.data(), piece.size(), static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return CoreError::io_errno(errno);
      at += static_cast<std::uint64_t>(n);
      // The file may have grown since its size was checked.
      if (at > kMaxTextFileBytes) return CoreError::io("file too large");
      if (!each(std::string_view(piece.data(), static_cast<std::size_t>(n)), n == 0)) return false;
      if (n == 0) return true;
    }
  }

 private:
  int fd_;
};

// The same over bytes in memory, in pieces of a given size.
class MemoryPieces {
 public:
  MemoryPieces(std::string_view bytes, std::size_t size) : bytes_(bytes), size_(size == 0 ? 1 : size) {}
  template <class Each>
  Result<bool> pass(std::uint64_t from, Each&& each) const {
    for (std::size_t at = from;; at += size_) {
      const std::string_view piece = at < bytes_.size() ? bytes_.substr(at, size_) : std::string_view();
      if (!each(piece, piece.empty())) return false;
      if (piece.empty()) return true;
    }
  }

 private:
  std::string_view bytes_;
  std::size_t size_;
};

// Blocks of the text that `pieces` hold, `head` being their first bytes.
template <class Pieces>
Result<std::vector<ParsedBlock>> decode_pieces(const Pieces& pieces, std::string_view head, TextBudget& budget) {
  std::size_t skip = 0;
  Encoding encoding = encoding_of(head, skip);
  if (encoding == Encoding::Utf8) {
    // A first pass only judges the bytes, so that the choice between UTF-8
    // and Shift_JIS is made on the whole input without holding it.
    bool valid = true;
    std::string carry;
    auto judged = pieces.pass(0, [&](std::string_view piece, bool last) {
      carry += piece;
      const std::size_t keep = last ? 0 : incomplete_utf8_tail(carry);
      valid = kovo::unicode::is_valid_utf8(std::string_view(carry).substr(0, carry.size() - keep));
      carry.erase(0, carry.size() - keep);
      return valid;
    });
    if (!judged) return judged.error();
    if (!valid) encoding = Encoding::ShiftJis;
  }
  std::vector<ParsedBlock> blocks;
  BlockSplitter splitter(budget, blocks);
  Decoder decoder(encoding);
  auto read = pieces.pass(skip, [&](std::string_view piece, bool last) {
    if (!splitter.push(decoder.decode(piece, last))) return false;
    return !last || splitter.finish();
  });
  if (!read) return read.error();
  if (budget.exceeded() || !read.value()) return text_budget_exceeded();
  return blocks;
}

}  // namespace

std::vector<ParsedBlock> parse_plain_text_file(std::string_view bytes) {
  return parse_plain_text_pieces(bytes, bytes.size());
}

std::vector<ParsedBlock> parse_plain_text_pieces(std::string_view bytes, std::size_t piece) {
  TextBudget unlimited(UINT64_MAX);
  auto blocks = decode_pieces(MemoryPieces(bytes, piece), bytes.substr(0, 3), unlimited);
  return blocks ? std::move(blocks).value() : std::vector<ParsedBlock>{};
}

Result<std::vector<ParsedBlock>> parse_plain_text_path(const std::string& path) {
  auto opened = kovo::fs::open_regular_file(path, kMaxTextFileBytes);
  if (auto* error = std::get_if<kovo::fs::OpenError>(&opened)) return CoreError::io(error->message);
  return parse_plain_text(std::get<kovo::fs::File>(opened));
}

Result<std::vector<ParsedBlock>> parse_plain_text(const kovo::fs::File& file) {
  if (auto error = kovo::fs::check_open_file_size(file, kMaxTextFileBytes)) return CoreError::io(error->message);
  const int fd = file.get();
  char head[3] = {};
  ssize_t got;
  do {
    got = ::pread(fd, head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return CoreError::io_errno(errno);
  TextBudget budget;
  return decode_pieces(FilePieces(fd), std::string_view(head, static_cast<std::size_t>(got)), budget);
}

}  // namespace orvane
