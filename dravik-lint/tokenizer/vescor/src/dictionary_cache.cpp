#include "vescor/dictionary_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "kovo_hash/siphash.h"

namespace vescor {
namespace {

constexpr std::size_t WRITE_BUFFER = 8192;

std::atomic<std::uint64_t> g_temp_counter{0};

std::error_code last_errno() { return std::error_code(errno, std::generic_category()); }

std::string non_empty_env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

// Creates `dir` as a folder only this user can enter; an existing one must
// be a real folder (not a link) owned by this user, and is narrowed to 0700.
std::error_code make_private_dir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return last_errno();
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return last_errno();
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::make_error_code(std::errc::permission_denied);
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return last_errno();
  return {};
}

std::string hex16(std::uint64_t v) {
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
  return b;
}

class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::error_code write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return last_errno();
    }
    p += w;
    n -= std::size_t(w);
  }
  return {};
}

// Streams the frame into fd through the fixed write buffer; the whole image
// is never held in memory.
VescorResult<bool> decompress_into(const EmbeddedDictionary& blob, int fd) {
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  if (dctx == nullptr) return VescorError::io_invalid_data("zstd decoder could not be created");
  ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, 23);
  char out[WRITE_BUFFER];
  ZSTD_inBuffer in{blob.compressed, blob.compressed_size, 0};
  std::uint64_t written = 0;
  kovo::hash::SipHasher13 hash(0, 0);
  std::size_t rc = 1;
  while (rc != 0) {
    ZSTD_outBuffer ob{out, sizeof out, 0};
    rc = ZSTD_decompressStream(dctx, &ob, &in);
    if (ZSTD_isError(rc)) {
      std::string msg = ZSTD_getErrorName(rc);
      ZSTD_freeDCtx(dctx);
      return VescorError::io_invalid_data(msg);
    }
    if (std::error_code ec = write_all(fd, out, ob.pos)) {
      ZSTD_freeDCtx(dctx);
      return VescorError::io(ec);
    }
    written += ob.pos;
    hash.update(std::string_view(out, ob.pos));
    if (rc != 0 && in.pos == in.size && ob.pos == 0) {
      ZSTD_freeDCtx(dctx);
      return VescorError::io_invalid_data("truncated zstd frame");
    }
  }
  ZSTD_freeDCtx(dctx);
  if (written != blob.image_size || hash.finish() != blob.image_hash)
    return VescorError::io_invalid_data("decompressed dictionary differs from the one the build made");
  return true;
}

// The content was checked against the build's hash when it was written; at
// load the engine validates every index it will follow, so here only the
// file's kind, owner and length are checked.
bool file_plausible(const EmbeddedDictionary& blob, int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) != blob.image_size) return false;
  return st.st_uid == ::geteuid();
}

VescorResult<SharedDictionary> try_load(const EmbeddedDictionary& blob, const std::filesystem::path& file) {
  FdCloser fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return VescorError::io(last_errno());
  if (!file_plausible(blob, fd.get())) return VescorError::io_invalid_data("cached dictionary does not match the built-in one");
  return SharedDictionary::from_fd(fd.get());
}

}  // namespace

std::filesystem::path dictionary_cache_dir() {
  // An empty variable counts as unset: an empty base would put the cache
  // under whatever the working directory happens to be.
  std::string base = non_empty_env("LOCALAPPDATA");
  if (base.empty()) base = non_empty_env("XDG_CACHE_HOME");
  if (base.empty()) {
    const std::string home = non_empty_env("HOME");
    base = home.empty() ? std::filesystem::temp_directory_path().string() : home + "/.cache";
  }
  return std::filesystem::path(base) / "Kovo" / "dict-cache";
}

std::string dictionary_cache_file_name(const EmbeddedDictionary& blob) {
  // The embedded frame never changes while the program runs, so its 15 MB are
  // hashed once per frame rather than at every materialisation.
  static std::mutex mu;
  static const unsigned char* last_bytes = nullptr;
  static std::size_t last_size = 0;
  static std::string last_name;
  std::lock_guard<std::mutex> lock(mu);
  if (blob.compressed != last_bytes || blob.compressed_size != last_size || last_name.empty()) {
    const std::uint64_t h =
        kovo::hash::siphash13(0, 0, std::string_view(reinterpret_cast<const char*>(blob.compressed), blob.compressed_size));
    last_name = "ipadic-" + hex16(h) + ".dic";
    last_bytes = blob.compressed;
    last_size = blob.compressed_size;
  }
  return last_name;
}

VescorResult<std::filesystem::path> materialize_dictionary(const EmbeddedDictionary& blob,
                                                           const std::filesystem::path& dir, bool replace) {
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path().parent_path(), ec);
  if (ec) return VescorError::io(ec);
  // The "Kovo" level is made private when this creates it, but an existing
  // folder there belongs to someone else's plan: a caller's cache folder
  // straight under the temporary folder would otherwise narrow /tmp itself to
  // 0700 and lock every other user out of it.
  if (::mkdir(dir.parent_path().c_str(), 0700) != 0 && errno != EEXIST) return VescorError::io(last_errno());
  if ((ec = make_private_dir(dir))) return VescorError::io(ec);
  const std::string name = dictionary_cache_file_name(blob);
  const std::filesystem::path file = dir / name;
  struct stat st;
  if (!replace && ::lstat(file.c_str(), &st) == 0) return file;

  const std::string stem = name.substr(0, name.size() - 4);
  const std::filesystem::path tmp =
      dir / (stem + "." + std::to_string(::getpid()) + "." + std::to_string(g_temp_counter.fetch_add(1)) + ".tmp");
  FdCloser fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return VescorError::io(last_errno());
  auto fail = [&](VescorError e) -> VescorResult<std::filesystem::path> {
    ::unlink(tmp.c_str());
    return e;
  };
  if (auto r = decompress_into(blob, fd.get()); !r.ok()) return fail(r.error());
  if (::fsync(fd.get()) != 0) return fail(VescorError::io(last_errno()));
  if (::close(fd.release()) != 0) return fail(VescorError::io(last_errno()));
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    const std::error_code rename_error = last_errno();
    ::unlink(tmp.c_str());
    if (::lstat(file.c_str(), &st) == 0) return file;
    return VescorError::io(rename_error);
  }
  return file;
}

VescorResult<SharedDictionary> load_cached_dictionary(const EmbeddedDictionary& blob,
                                                      const std::filesystem::path& dir) {
  auto path = materialize_dictionary(blob, dir);
  if (!path.ok()) return path.error();
  auto loaded = try_load(blob, path.value());
  if (loaded.ok()) return loaded;
  // A damaged or foreign file is replaced once; a second failure is reported.
  path = materialize_dictionary(blob, dir, true);
  if (!path.ok()) return path.error();
  return try_load(blob, path.value());
}

}  // namespace vescor
