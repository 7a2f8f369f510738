/*
 * Opens the ZIP package of an Office file from a path, from an already open file or from bytes in
 * memory, always with the same caps: kMaxPackageBytes for the package, the caller's `max_part` for
 * each inflated entry and kMaxInflatedBytes for all entries together. A failed open becomes an Io
 * error when the archive library reports Io, and a Parse error prefixed "zip: " otherwise. It also
 * words the failures of single entries for the parsers' own errors.
 */
#include "orvane_parsers/package.h"

#include <variant>

namespace orvane {
namespace {

kovo::zip::Limits package_limits(std::uint64_t max_part) {
  kovo::zip::Limits limits;
  limits.max_archive_size = kMaxPackageBytes;
  limits.max_entry_size = max_part;
  limits.max_total_inflated = kMaxInflatedBytes;
  return limits;
}

Result<std::unique_ptr<kovo::zip::Archive>> opened_package(kovo::zip::OpenResult opened) {
  if (opened) return std::make_unique<kovo::zip::Archive>(std::move(*opened));
  if (opened.error().kind == kovo::zip::OpenErrorKind::Io) return CoreError::io(opened.error().message);
  return CoreError::parse("zip: " + opened.error().message);
}

}  // namespace

Result<std::unique_ptr<kovo::zip::Archive>> open_office_package(const std::string& path, std::uint64_t max_part) {
  return opened_package(kovo::zip::Archive::open(path, package_limits(max_part)));
}

Result<std::unique_ptr<kovo::zip::Archive>> open_office_package(const kovo::fs::File& file, std::uint64_t max_part) {
  auto copy = kovo::fs::duplicate(file);
  // A failed duplicate of the handle is an Io error carrying its message, before any archive is
  // opened.
  if (auto* error = std::get_if<kovo::fs::OpenError>(&copy)) return CoreError::io(error->message);
  return opened_package(kovo::zip::Archive::open(std::get<kovo::fs::File>(std::move(copy)), package_limits(max_part)));
}

Result<std::unique_ptr<kovo::zip::Archive>> open_office_package_bytes(std::string bytes, std::uint64_t max_part) {
  return opened_package(kovo::zip::Archive::open_memory(std::move(bytes), package_limits(max_part)));
}

std::string entry_failure_text(const kovo::zip::Entry& entry) {
  // Only NotFound gets fixed text; any other failing status passes on the archive's own message.
  if (entry.status == kovo::zip::EntryStatus::NotFound) return "specified file not found in archive";
  return entry.message;
}

// The cap is shown in whole MiB: with kMaxSheetPartBytes (32 << 20) this reads
// "xl/worksheets/sheet1.xml inflates to more than 32 MiB, the limit for one part".
std::string part_too_large_text(std::string_view name, std::uint64_t max_part) {
  return std::string(name) + " inflates to more than " + std::to_string(max_part >> 20) +
         " MiB, the limit for one part";
}

}  // namespace orvane
