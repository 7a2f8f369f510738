#include "orvane_parsers/package.h"

#include "orvane_parsers/parsed.h"

namespace orvane {

Result<std::unique_ptr<kovo::zip::Archive>> open_office_package(const std::string& path) {
  kovo::zip::Limits limits;
  limits.max_archive_size = kMaxPackageBytes;
  limits.max_entry_size = kMaxPartBytes;
  limits.max_total_inflated = kMaxInflatedBytes;
  auto opened = kovo::zip::Archive::open(path, limits);
  if (opened) return std::make_unique<kovo::zip::Archive>(std::move(*opened));
  if (opened.error().kind == kovo::zip::OpenErrorKind::Io) return CoreError::io(opened.error().message);
  return CoreError::parse("zip: " + opened.error().message);
}

std::string entry_failure_text(const kovo::zip::Entry& entry) {
  if (entry.status == kovo::zip::EntryStatus::NotFound) return "specified file not found in archive";
  return entry.message;
}

}  // namespace orvane
