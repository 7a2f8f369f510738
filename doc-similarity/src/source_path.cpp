/*
 * Compares optional paths case-insensitively and checks a file name's extension against an allowed
 * list, after repairing or rejecting invalid UTF-8.
 */
#include "doc_similarity/source_path.h"

#include <algorithm>

#include "kovo_unicode/utf.h"
#include "orvane_core/text.h"

namespace doc_similarity {

// Returns false when either path is absent, even when both are. Otherwise both native strings are
// sanitized to UTF-8 and fully lowercased before they are compared.
bool same_path_ignoring_case(const std::optional<std::filesystem::path>& a,
                             const std::optional<std::filesystem::path>& b) {
  if (!a || !b) return false;
  return orvane::to_lower_full(kovo::unicode::sanitize_utf8(a->native())) ==
         orvane::to_lower_full(kovo::unicode::sanitize_utf8(b->native()));
}

// Entries are compared with the lowercased extension, so only lowercase entries can match:
// "REPORT.DOCX" matches "docx", while ".gitignore" (dot at 0) and "README" never do.
bool has_allowed_extension(const std::filesystem::path& path, std::span<const std::string> extensions) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return false;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  if (!kovo::unicode::is_valid_utf8(ext)) return false;
  const std::string lower = orvane::to_lower_full(ext);
  return std::find(extensions.begin(), extensions.end(), lower) != extensions.end();
}

}  // namespace doc_similarity
