// Text runs of Office Open XML packages (.docx, .xlsx, .pptx).
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "rgo/document_text.h"

namespace rgo {

// Why a file could not be had; becomes the cause of a Load error.
struct LoadFailure {
  std::string cause;
};

// Reads the selected parts of the package at `path` (see the tables in
// office_text.cpp) and returns their text, or why the package could not be
// read. `kind` must not be Txt.
std::variant<std::string, LoadFailure> read_office_text(const std::filesystem::path& path,
                                                        DocumentKind kind);

}  // namespace rgo
