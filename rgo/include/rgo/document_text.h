// Plain text of the files that the folder search looks into: Word, Excel and
// PowerPoint packages and UTF-8 text files.
//
//   auto text = rgo::read_document_text("/data/contract.docx");
//   if (auto* err = std::get_if<rgo::DocumentReadError>(&text))
//     log(rgo::document_read_error_message(*err));
//
// Thread safety: every function is reentrant; read_document_text may run on
// many threads at once for different files (each call opens its own file and
// archive). Nothing here keeps state between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace rgo {

enum class DocumentKind { Docx, Xlsx, Pptx, Txt };

// Canonical extension name: "docx", "xlsx", "pptx" or "txt".
std::string_view document_kind_extension(DocumentKind kind);

// The kind whose extension name equals `name` after Unicode lower-casing;
// none for any other name (the search turns that into its own error).
std::optional<DocumentKind> document_kind_from_extension(std::string_view name);

enum class DocumentReadErrorKind { UnsupportedFormat, ExtensionUnreadable, Load, Metadata };

struct DocumentReadError {
  DocumentReadErrorKind kind;
  std::filesystem::path path;
  // Why the file failed (I/O, archive or XML failure). Kept for logs and
  // tests only: it is never part of the display text.
  std::string cause;
};

// "Unsupported file format: ", "Failed to parse extension : ",
// "Failed to load file: " or "Failed to get metadata: " followed by the path.
std::string document_read_error_message(const DocumentReadError& error);

// Path bytes as UTF-8 text; parts that are not valid UTF-8 become U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

// Bounds that keep one hostile file from exhausting memory. Exceeding one is
// a Load error for that file only.
inline constexpr std::uint64_t kMaxDocumentFileBytes = 256ull << 20;   // file on disk
inline constexpr std::uint64_t kMaxArchiveEntryBytes = 256ull << 20;   // one inflated entry
inline constexpr std::uint64_t kMaxArchiveInflatedBytes = 512ull << 20;  // all selected entries

using DocumentTextResult = std::variant<std::string, DocumentReadError>;

// Reads the text of one file, choosing the reader by the extension of the
// final path component. Only regular files are opened (a FIFO, device or
// folder is a Load error). Blocks the calling thread on file I/O.
DocumentTextResult read_document_text(const std::filesystem::path& path);

}  // namespace rgo
