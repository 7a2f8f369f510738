#include "doc_similarity/source_path.h"

#include <algorithm>
#include <array>

#include "kovo_unicode/utf.h"
#include "orvane_core/text.h"

namespace doc_similarity {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr std::array<std::string_view, 12> kSystemExact = {"/etc", "/bin", "/sbin", "/usr", "/sys", "/proc",
                                                           "/System", "/Library", "/var/log", "/var/lib",
                                                           "/var/spool", "/var/db"};
constexpr std::array<std::string_view, 16> kSystemBelow = {
    "/etc", "/bin", "/sbin", "/usr", "/sys", "/proc", "/var/log", "/var/lib", "/var/spool", "/var/db",
    "/private/etc", "/private/var/log", "/private/var/lib", "/private/var/db", "/System", "/Library"};

}  // namespace

SourcePathVerdict validate_source_path(std::string_view raw) {
  using Kind = SourcePathVerdict::Kind;
  const std::string p = kovo::unicode::sanitize_utf8(raw);
  if (p.empty()) return {Kind::Rejected, kRelativePath};
  const bool unc = p.starts_with("\\\\") || p.starts_with("//");
  const bool drive = p.size() >= 3 && is_ascii_letter(p[0]) && p[1] == ':' && (p[2] == '/' || p[2] == '\\');
  if (!p.starts_with('/') && !unc && !drive) return {Kind::Rejected, kRelativePath};
  if (unc) return {Kind::Warning, kNetworkShare};
  std::string n = kovo::unicode::to_ascii_lower(p);
  std::replace(n.begin(), n.end(), '/', '\\');
  if (p.size() >= 10 && (n.starts_with("c:\\windows") || (p.size() >= 16 && n.starts_with("c:\\program files")) ||
                         (p.size() >= 14 && n.starts_with("c:\\programdata"))))
    return {Kind::Rejected, kSystemDirectory};
  if (p.size() < 5 && p != "/" && n.ends_with(":\\")) return {Kind::Rejected, kDriveRoot};
  for (std::string_view dir : kSystemExact)
    if (p == dir) return {Kind::Rejected, kSystemDirectory};
  for (std::string_view dir : kSystemBelow)
    if (p.size() > dir.size() && p.starts_with(dir) && p[dir.size()] == '/') return {Kind::Rejected, kSystemDirectory};
  return {Kind::Accepted, {}};
}

bool same_path_ignoring_case(const std::optional<std::filesystem::path>& a,
                             const std::optional<std::filesystem::path>& b) {
  if (!a || !b) return false;
  return orvane::to_lower_full(kovo::unicode::sanitize_utf8(a->native())) ==
         orvane::to_lower_full(kovo::unicode::sanitize_utf8(b->native()));
}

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
