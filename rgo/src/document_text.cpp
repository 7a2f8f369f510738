/*
 * Maps file names to document kinds by extension and turns a file into its searchable text. Plain
 * text files are read whole and must be valid UTF-8, while Office packages are handed to
 * read_office_text. Every failure becomes a DocumentReadError whose kind tells which step failed;
 * its message shows only a prefix and the path.
 */
#include "rgo/document_text.h"

#include <array>

#include "kovo_fs/regular_file.h"
#include "office_text.h"
#include "kovo_unicode/utf.h"
#include "lower_case.h"

namespace rgo {
namespace {

// Both kind lookups walk this one table, so a kind missing from it has no extension and is never
// recognised.
constexpr std::array<std::pair<DocumentKind, std::string_view>, 4> kKinds{{
    {DocumentKind::Docx, "docx"},
    {DocumentKind::Xlsx, "xlsx"},
    {DocumentKind::Pptx, "pptx"},
    {DocumentKind::Txt, "txt"},
}};

// The extension of the final path component, following the usual rules: a
// name without ".", a name whose only "." is its first character, and ".."
// have none. "name." has the empty extension.
std::optional<std::string_view> extension_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Trailing slashes are gone by now, so for "dir/report.DOCX" the name is "report.DOCX" and the
  // result is "DOCX"; ".bashrc" yields nothing because its only dot is at 0.
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

DocumentReadError error(DocumentReadErrorKind kind, const std::filesystem::path& path,
                        std::string cause = {}) {
  return DocumentReadError{kind, path, std::move(cause)};
}

}  // namespace

std::string_view document_kind_extension(DocumentKind kind) {
  for (const auto& [k, name] : kKinds) {
    if (k == kind) return name;
  }
  return {};
}

std::optional<DocumentKind> document_kind_from_extension(std::string_view name) {
  // Lower-casing requires valid UTF-8, so invalid names are rejected first; "DOCX" then lowers to
  // "docx" and matches.
  if (!kovo::unicode::is_valid_utf8(name)) return std::nullopt;
  const std::string lowered = utf8_to_lower(name);
  for (const auto& [kind, extension] : kKinds) {
    if (lowered == extension) return kind;
  }
  return std::nullopt;
}

std::string path_to_text(const std::filesystem::path& path) {
  // The native path bytes need not be UTF-8, so they go through sanitize_utf8 before being used as
  // text.
  return kovo::unicode::sanitize_utf8(path.native());
}

std::string document_read_error_message(const DocumentReadError& error) {
  std::string_view prefix;
  switch (error.kind) {
    case DocumentReadErrorKind::UnsupportedFormat: prefix = "Unsupported file format: "; break;
    case DocumentReadErrorKind::ExtensionUnreadable: prefix = "Failed to parse extension : "; break;
    case DocumentReadErrorKind::Load: prefix = "Failed to load file: "; break;
    case DocumentReadErrorKind::Metadata: prefix = "Failed to get metadata: "; break;
  }
  // The cause is not part of the message; only the prefix and the path text are.
  return std::string(prefix) + path_to_text(error.path);
}

DocumentTextResult read_document_text(const std::filesystem::path& path) {
  const auto extension = extension_of(path.native());
  if (!extension || !kovo::unicode::is_valid_utf8(*extension)) {
    return error(DocumentReadErrorKind::ExtensionUnreadable, path);
  }
  const auto kind = document_kind_from_extension(*extension);
  // An empty extension, as in "name.", ends up here because no table entry is empty.
  if (!kind) return error(DocumentReadErrorKind::UnsupportedFormat, path);

  if (*kind == DocumentKind::Txt) {
    auto bytes = kovo::fs::read_regular_file(path, kMaxDocumentFileBytes);
    if (auto* failure = std::get_if<kovo::fs::OpenError>(&bytes)) {
      return error(DocumentReadErrorKind::Load, path, std::move(failure->message));
    }
    auto& text = std::get<std::string>(bytes);
    // The whole file is checked because the pattern search takes valid UTF-8 text only.
    if (!kovo::unicode::is_valid_utf8(text)) {
      return error(DocumentReadErrorKind::Load, path, "stream did not contain valid UTF-8");
    }
    return std::move(text);
  }

  auto text = read_office_text(path, *kind);
  if (auto* failure = std::get_if<LoadFailure>(&text)) {
    return error(DocumentReadErrorKind::Load, path, std::move(failure->cause));
  }
  return std::move(std::get<std::string>(text));
}

}  // namespace rgo
