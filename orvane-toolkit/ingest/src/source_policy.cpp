/*
 * Judges whether a path may be ingested. validate_source_path rejects relative paths, drive roots
 * and listed system directories, warns on network shares and accepts the rest. resolve_source
 * makes a typed path absolute and follows links before judging it. open_source_file opens the file
 * first and judges the path its descriptor leads to, falling back to judging the name when the
 * file cannot be opened or located.
 */
#include "orvane_ingest/source_policy.h"

#include <algorithm>
#include <array>
#include <string>
#include <system_error>

#include "kovo_unicode/utf.h"

namespace orvane {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Exact matches only: these directories themselves are rejected.
constexpr std::array<std::string_view, 12> kSystemExact = {"/etc", "/bin", "/sbin", "/usr", "/sys", "/proc",
                                                           "/System", "/Library", "/var/log", "/var/lib",
                                                           "/var/spool", "/var/db"};
// Anything strictly below these, with a '/' right after the prefix, is rejected, so "/usr/x" is
// rejected but "/usrdata" is not.
constexpr std::array<std::string_view, 16> kSystemBelow = {
    "/etc", "/bin", "/sbin", "/usr", "/sys", "/proc", "/var/log", "/var/lib", "/var/spool", "/var/db",
    "/private/etc", "/private/var/log", "/private/var/lib", "/private/var/db", "/System", "/Library"};

}  // namespace

SourcePathVerdict validate_source_path(std::string_view raw) {
  using Kind = SourcePathVerdict::Kind;
  const std::string p = kovo::unicode::sanitize_utf8(raw);
  // An empty path counts as relative.
  if (p.empty()) return {Kind::Rejected, kRelativePath};
  // Both "\\\\host" and "//host" forms count as network shares and return a warning before any
  // system-directory check.
  const bool unc = p.starts_with("\\\\") || p.starts_with("//");
  const bool drive = p.size() >= 3 && is_ascii_letter(p[0]) && p[1] == ':' && (p[2] == '/' || p[2] == '\\');
  if (!p.starts_with('/') && !unc && !drive) return {Kind::Rejected, kRelativePath};
  if (unc) return {Kind::Warning, kNetworkShare};
  // n is lower case with backslash separators, so "C:/Windows/x" and "c:\\WINDOWS\\x" match alike.
  std::string n = kovo::unicode::to_ascii_lower(p);
  std::replace(n.begin(), n.end(), '/', '\\');
  if (p.size() >= 10 && (n.starts_with("c:\\windows") || (p.size() >= 16 && n.starts_with("c:\\program files")) ||
                         (p.size() >= 14 && n.starts_with("c:\\programdata"))))
    return {Kind::Rejected, kSystemDirectory};
  // Catches a bare drive root such as "C:\\" or "d:/"; the "/" exclusion keeps the Unix root out
  // of this check.
  if (p.size() < 5 && p != "/" && n.ends_with(":\\")) return {Kind::Rejected, kDriveRoot};
  for (std::string_view dir : kSystemExact)
    if (p == dir) return {Kind::Rejected, kSystemDirectory};
  for (std::string_view dir : kSystemBelow)
    if (p.size() > dir.size() && p.starts_with(dir) && p[dir.size()] == '/') return {Kind::Rejected, kSystemDirectory};
  return {Kind::Accepted, {}};
}

ResolvedSource resolve_source(const std::filesystem::path& typed, SourceEntry entry) {
  namespace fs = std::filesystem;
  // A relative folder is judged as typed, which rejects it as relative, without touching the
  // filesystem.
  if (entry == SourceEntry::Folder && !typed.is_absolute()) return {typed, validate_source_path(typed.native())};
  std::error_code ec;
  fs::path at = fs::absolute(typed, ec);
  // A last element that is a link whose target does not exist stays as
  // typed in weakly_canonical; follow such links by hand first (as the
  // system does, at most 40 of them).
  for (int hops = 0; hops < 40 && !ec && fs::is_symlink(fs::symlink_status(at, ec)); ++hops) {
    const fs::path target = fs::read_symlink(at, ec);
    // A relative link target is taken against the link's own directory.
    if (!ec) at = target.is_absolute() ? target : at.parent_path() / target;
  }
  // Errors from following links are dropped; weakly_canonical then works on however far at got.
  ec.clear();
  fs::path resolved = fs::weakly_canonical(at, ec);
  // Without a resolved form nothing will be read through this path either;
  // judge it as typed.
  if (ec || resolved.empty()) resolved = typed;
  return {resolved, validate_source_path(resolved.native())};
}

std::variant<OpenedSource, UnopenedSource> open_source_file(const std::filesystem::path& typed) {
  auto opened = kovo::fs::open_regular_file(typed);
  // On an open failure the name is resolved and judged instead, so the caller can still report a
  // policy verdict.
  if (auto* error = std::get_if<kovo::fs::OpenError>(&opened))
    return UnopenedSource{std::move(*error), resolve_source(typed, SourceEntry::File)};
  kovo::fs::File& file = std::get<kovo::fs::File>(opened);
  auto reached = kovo::fs::opened_path(file);
  // Where the descriptor leads cannot be told: nothing may be read from it.
  if (auto* error = std::get_if<kovo::fs::OpenError>(&reached)) {
    error->message = "cannot tell where the open file lies: " + error->message;
    return UnopenedSource{std::move(*error), resolve_source(typed, SourceEntry::File)};
  }
  std::filesystem::path path = std::get<std::filesystem::path>(std::move(reached));
  // The verdict is on the path actually reached, so a link from an accepted place to a system file
  // is still rejected.
  const SourcePathVerdict verdict = validate_source_path(path.native());
  return OpenedSource{std::move(file), std::move(path), verdict};
}

}  // namespace orvane
