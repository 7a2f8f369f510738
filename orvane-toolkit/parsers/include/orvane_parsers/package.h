// Office packages (ZIP) opened with the project's size caps, shared by the
// DOCX and PPTX parsers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kovo_zip/archive.h"
#include "orvane_core/error.h"
#include "orvane_parsers/parsed.h"

namespace orvane {

// Io with the system's text when the file cannot be read; Parse "zip: " +
// the reader's description when it is not a ZIP archive. No entry read
// from it inflates beyond `max_part` bytes.
Result<std::unique_ptr<kovo::zip::Archive>> open_office_package(const std::string& path,
                                                                std::uint64_t max_part = kMaxPartBytes);
// The same over a file already open; the package reads through its own
// copy of the descriptor, so `file` stays open for the caller.
Result<std::unique_ptr<kovo::zip::Archive>> open_office_package(const kovo::fs::File& file,
                                                                std::uint64_t max_part = kMaxPartBytes);
// The same over a package held in memory.
Result<std::unique_ptr<kovo::zip::Archive>> open_office_package_bytes(std::string bytes,
                                                                      std::uint64_t max_part = kMaxPartBytes);

// The reader's description of a failed entry ("specified file not found in
// archive" for a missing one).
std::string entry_failure_text(const kovo::zip::Entry& entry);
// For an entry refused by the part cap: "<name> inflates to more than
// <cap> MiB, the limit for one part".
std::string part_too_large_text(std::string_view name, std::uint64_t max_part);

}  // namespace orvane
