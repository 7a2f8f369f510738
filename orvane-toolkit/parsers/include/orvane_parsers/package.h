// Office packages (ZIP) opened with the project's size caps, shared by the
// DOCX and PPTX parsers.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "kovo_zip/archive.h"
#include "orvane_core/error.h"

namespace orvane {

// Io with the system's text when the file cannot be read; Parse "zip: " +
// the reader's description when it is not a ZIP archive.
Result<std::unique_ptr<kovo::zip::Archive>> open_office_package(const std::string& path);

// The reader's description of a failed entry ("specified file not found in
// archive" for a missing one).
std::string entry_failure_text(const kovo::zip::Entry& entry);

}  // namespace orvane
