/*
 * Table-driven checks of validate_source_path's verdicts for drive, UNC and POSIX paths, followed
 * by checks of case-insensitive path comparison, of extension filtering and of the display text of
 * the error types. Each row pairs a path with its expected Kind and message constant, and the
 * failing path is printed beside the assertion.
 */
#include "doc_similarity/source_path.h"

#include <gtest/gtest.h>

#include "doc_similarity/errors.h"

namespace doc_similarity {
namespace {

using Kind = SourcePathVerdict::Kind;

// The rows pin several boundaries. A drive letter without a separator counts as relative, and
// system directories match only whole components, so "/etcetera" passes. Only the C: drive's
// system folders are rejected. Drive paths ignore letter case while "/ETC/x" does not, and UNC
// paths in either slash style only warn.
TEST(SourcePath, Verdicts) {
  // message is compared as a string_view, so the accepted rows use an empty view ({}) and require
  // a verdict that carries no message.
  struct Case {
    const char* path;
    Kind kind;
    std::string_view message;
  } cases[] = {
      {"", Kind::Rejected, kRelativePath},
      {"docs", Kind::Rejected, kRelativePath},
      {"C:", Kind::Rejected, kRelativePath},
      {"C:docs", Kind::Rejected, kRelativePath},
      {"/", Kind::Accepted, {}},
      {"C:\\", Kind::Rejected, kDriveRoot},
      {"c:/", Kind::Rejected, kDriveRoot},
      {"C:\\Users\\me\\Documents", Kind::Accepted, {}},
      {"C:\\Windows\\System32", Kind::Rejected, kSystemDirectory},
      {"c:/WINDOWS", Kind::Rejected, kSystemDirectory},
      {"C:\\Program Files (x86)\\x", Kind::Rejected, kSystemDirectory},
      {"C:\\ProgramData", Kind::Rejected, kSystemDirectory},
      {"D:\\Windows", Kind::Accepted, {}},
      {"\\\\server\\share\\docs", Kind::Warning, kNetworkShare},
      {"//server/share", Kind::Warning, kNetworkShare},
      {"/etc", Kind::Rejected, kSystemDirectory},
      {"/etc/ssl", Kind::Rejected, kSystemDirectory},
      {"/Library/Fonts", Kind::Rejected, kSystemDirectory},
      {"/private/var/log/x", Kind::Rejected, kSystemDirectory},
      {"/etcetera", Kind::Accepted, {}},
      {"/ETC/x", Kind::Accepted, {}},
      {"/private/etc", Kind::Accepted, {}},
      {"/home/me", Kind::Accepted, {}},
  };
  // Streaming c.path into each assertion names the failing row, because every iteration fails at
  // the same source location.
  for (const Case& c : cases) {
    const SourcePathVerdict v = validate_source_path(c.path);
    EXPECT_EQ(v.kind, c.kind) << c.path;
    EXPECT_EQ(v.message, c.message) << c.path;
  }
  // Pins the exact byte length of the network-share message, so any edit to that text must update
  // this count.
  EXPECT_EQ(kNetworkShare.size(), 57u);
}

TEST(SourcePath, CaseAndExtensions) {
  using P = std::filesystem::path;
  // Letter case is ignored in directories and extensions alike, but separators are not: forward
  // and back slashes make the paths differ.
  EXPECT_TRUE(same_path_ignoring_case(P("C:\\Docs\\A.docx"), P("c:\\docs\\a.DOCX")));
  EXPECT_FALSE(same_path_ignoring_case(P("C:/docs/a.docx"), P("C:\\docs\\a.docx")));
  // An absent path never matches.
  EXPECT_FALSE(same_path_ignoring_case(std::nullopt, P("a")));
  const std::vector<std::string> docx_pdf{"docx", "pdf"};
  EXPECT_TRUE(has_allowed_extension("Report.DOCX", docx_pdf));
  // A name that is only ".docx" counts as having no extension. Only the last suffix is tested, and
  // it is compared without case.
  EXPECT_FALSE(has_allowed_extension(".docx", docx_pdf));
  EXPECT_TRUE(has_allowed_extension("archive.tar.GZ", std::vector<std::string>{"gz"}));
  // An empty allowed entry matches a trailing dot ("notes."), yet ".." is not taken as a name with
  // an empty extension, and an empty list allows nothing.
  EXPECT_TRUE(has_allowed_extension("notes.", std::vector<std::string>{""}));
  EXPECT_FALSE(has_allowed_extension("dir/..", std::vector<std::string>{""}));
  EXPECT_FALSE(has_allowed_extension("a.docx", {}));
}

// Each show() puts its layer's prefix in front of the wrapped error's own text, so these strings
// fix the whole chain from the outer wrapper down to the detail.
TEST(Errors, DisplayChains) {
  EXPECT_EQ((BoxIndexError{CatalogError{CatalogError::Kind::NotFound, "42"}}).show(),
            "catalog: record not found: box_file_id=42");
  EXPECT_EQ(EngineError::policy(std::string(kDriveRoot)).show(), "folder rejected by policy: drive root is too broad");
  EXPECT_EQ((BoxIndexError{BoxTokenError{BoxTokenError::Kind::RefreshFailed, "invalid_grant"}}).show(),
            "token: oauth refresh failed: invalid_grant");
  EXPECT_EQ((BoxIndexError{EngineError::sdk("store: locked")}).show(), "engine: orvane: store: locked");
  EXPECT_EQ((BoxIndexError{BoxIndexError::Cancelled{}}).show(), "box index cancelled");
  EXPECT_EQ((BoxIndexError{BoxIndexError::UnauthorizedAfterRefresh{}}).show(), "unauthorized even after token refresh");
  EXPECT_EQ((ConfigError{ConfigError::Kind::Io, "denied"}).show(), "io: denied");
}

}  // namespace
}  // namespace doc_similarity
