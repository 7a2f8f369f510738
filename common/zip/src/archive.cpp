/*
 * Implements Archive over a libzip handle kept in Impl, opened from a regular file's descriptor or
 * from bytes that Impl itself holds. Both open paths end in the private constructor. read, stream
 * and read_at all end in Impl::inflate_at, which checks the entry, opens it and copies inflated
 * chunks into the entry or the sink. Impl::inflated is the running total that all reads of one
 * Archive share, so each read sees a smaller budget than the one before.
 */
#include "kovo_zip/archive.h"

#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>

#include "kovo_fs/regular_file.h"

namespace kovo::zip {

struct Archive::Impl {
  // The buffer source is told not to free these bytes and reads them in place, so they must live
  // as long as za does.
  std::string bytes;  // the archive itself when it was opened from memory
  zip_t* za = nullptr;
  Limits limits;
  // Bytes already charged against limits.max_total_inflated by earlier reads of this archive.
  uint64_t inflated = 0;
  ~Impl() {
    // The archive is read-only, so it is discarded rather than written back on close.
    if (za != nullptr) zip_discard(za);
  }
  Entry inflate_at(std::size_t index, const std::function<bool(std::string_view)>* sink);
};

Archive::Archive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Archive::~Archive() = default;
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;

OpenResult Archive::open(const std::filesystem::path& path, const Limits& limits) {
  auto opened = kovo::fs::open_regular_file(path, limits.max_archive_size);
  if (auto* error = std::get_if<kovo::fs::OpenError>(&opened)) {
    return OpenError{OpenErrorKind::Io, std::move(error->message)};
  }
  return open(std::get<kovo::fs::File>(std::move(opened)), limits);
}

OpenResult Archive::open(kovo::fs::File file, const Limits& limits) {
  // The size is checked again here because callers may hand in a File that open(path) never saw.
  if (auto error = kovo::fs::check_open_file_size(file, limits.max_archive_size))
    return OpenError{OpenErrorKind::Io, std::move(error->message)};
  // The reader starts where the descriptor stands; a shared descriptor may
  // have been moved by an earlier reader.
  if (::lseek(file.get(), 0, SEEK_SET) != 0) return OpenError{OpenErrorKind::Io, std::strerror(errno)};
  // From here the raw descriptor is owned by this code, so each path below must either give it to
  // libzip or close it.
  const int fd = file.release();

  int error_code = 0;
  zip_t* za = zip_fdopen(fd, ZIP_RDONLY, &error_code);
  if (za == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, error_code);
    OpenError failed{OpenErrorKind::Archive, zip_error_strerror(&error)};
    zip_error_fini(&error);
    ::close(fd);  // zip_fdopen takes the descriptor only on success
    return failed;
  }
  auto impl = std::make_unique<Impl>();
  impl->za = za;
  impl->limits = limits;
  return Archive(std::move(impl));
}

OpenResult Archive::open_memory(std::string bytes, const Limits& limits) {
  // Checked before anything is copied into Impl; with a 4-byte cap any real archive is refused,
  // and the kind is Io even though no disk is involved.
  if (bytes.size() > limits.max_archive_size) return OpenError{OpenErrorKind::Io, "file too large"};
  auto impl = std::make_unique<Impl>();
  impl->bytes = std::move(bytes);
  impl->limits = limits;
  zip_error_t error;
  zip_error_init(&error);
  // Moving impl into the Archive moves only the pointer, so the address of this string's data
  // stays valid for the source.
  zip_source_t* src = zip_source_buffer_create(impl->bytes.data(), impl->bytes.size(), 0, &error);
  zip_t* za = src == nullptr ? nullptr : zip_open_from_source(src, ZIP_RDONLY, &error);
  if (za == nullptr) {
    // A source that zip_open_from_source rejected still belongs to the caller, so it is freed
    // here.
    if (src != nullptr) zip_source_free(src);
    OpenError failed{OpenErrorKind::Archive, zip_error_strerror(&error)};
    zip_error_fini(&error);
    return failed;
  }
  zip_error_fini(&error);
  impl->za = za;
  return Archive(std::move(impl));
}

Entry Archive::read(std::string_view name) { return inflate(name, nullptr); }

Entry Archive::stream(std::string_view name, const std::function<bool(std::string_view)>& sink) {
  return inflate(name, &sink);
}

Entry Archive::inflate(std::string_view name, const std::function<bool(std::string_view)>* sink) {
  const std::string key(name);
  // With raw encoding and no case-folding flag, names match byte for byte, so "Word/Document.xml"
  // does not find "word/document.xml".
  const zip_int64_t index = zip_name_locate(impl_->za, key.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return Entry{};
  return impl_->inflate_at(static_cast<std::size_t>(index), sink);
}

std::size_t Archive::entry_count() const {
  const zip_int64_t count = zip_get_num_entries(impl_->za, 0);
  return count < 0 ? 0 : static_cast<std::size_t>(count);
}

std::string Archive::entry_name(std::size_t index) const {
  const char* name = zip_get_name(impl_->za, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW);
  return name ? std::string(name) : std::string();
}

// No name lookup happens here; an out-of-range index yields NotFound through inflate_at.
Entry Archive::read_at(std::size_t index) { return impl_->inflate_at(index, nullptr); }

// Into entry.data without a sink, else piece by piece into the sink.
Entry Archive::Impl::inflate_at(std::size_t index, const std::function<bool(std::string_view)>* sink) {
  Entry entry;
  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0 || index >= static_cast<std::size_t>(count)) return entry;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
    entry.status = EntryStatus::OpenFailed;
    entry.message = zip_strerror(za);
    return entry;
  }
  // Encryption is refused only when the stat reports an encryption method.
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
    entry.status = EntryStatus::OpenFailed;
    entry.message = "encrypted entry";
    return entry;
  }
  zip_file_t* file = zip_fopen_index(za, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) {
    entry.status = EntryStatus::OpenFailed;
    entry.message = zip_strerror(za);
    return entry;
  }
  // The remaining total, with min guarding against underflow; e.g. a total of 8 with 5 already
  // inflated leaves a budget of 3.
  const uint64_t budget = limits.max_total_inflated - std::min(inflated, limits.max_total_inflated);
  const uint64_t cap = std::min(limits.max_entry_size, budget);
  // The declared size lets an oversize entry fail before any inflating. The size may be false, so
  // the loop below counts real bytes too.
  if ((st.valid & ZIP_STAT_SIZE) != 0) {
    if (st.size > cap) {
      zip_fclose(file);
      entry.status = EntryStatus::ReadFailed;
      entry.message = "entry larger than the allowed " + std::to_string(cap) + " bytes";
      entry.too_large = true;
      return entry;
    }
    if (sink == nullptr) entry.data.reserve(static_cast<size_t>(st.size));
  }
  // A 64 KiB chunk, so a 300000-byte entry arrives in at least five pieces.
  char buffer[1 << 16];
  uint64_t taken = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
    if (n < 0) {
      entry.status = EntryStatus::ReadFailed;
      entry.message = zip_file_strerror(file);
      // Partial data is dropped so a failed entry never carries truncated content.
      entry.data.clear();
      zip_fclose(file);
      return entry;
    }
    if (n == 0) break;
    if (taken + static_cast<uint64_t>(n) > cap) {
      entry.status = EntryStatus::ReadFailed;
      entry.message = "entry larger than the allowed " + std::to_string(cap) + " bytes";
      entry.too_large = true;
      entry.data.clear();
      zip_fclose(file);
      // The whole cap is charged, not the bytes taken, so when the cap was the remaining budget,
      // later reads of this archive get none.
      inflated += cap;
      return entry;
    }
    taken += static_cast<uint64_t>(n);
    if (sink == nullptr) {
      entry.data.append(buffer, static_cast<size_t>(n));
    } else if (!(*sink)(std::string_view(buffer, static_cast<size_t>(n)))) {
      // A stopping sink leaves through the normal close below: status Ok, with only the bytes
      // handed over counted.
      break;
    }
  }
  zip_fclose(file);
  inflated += taken;
  entry.status = EntryStatus::Ok;
  return entry;
}

}  // namespace kovo::zip
