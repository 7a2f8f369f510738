// Files built in code for the rgo tests: a private temporary folder and
// Office packages written with libzip.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace rgo_test {

// A fresh folder under the system temporary directory, removed on
// destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `bytes` to `relative` (parent folders created) and returns the
  // full path.
  std::filesystem::path write(const std::string& relative, const std::string& bytes) const;
  std::filesystem::path mkdir(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

using ZipEntries = std::vector<std::pair<std::string, std::string>>;  // name, contents

// A ZIP archive with the entries in the given order.
std::string make_zip(const ZipEntries& entries);

// Minimal packages whose main part holds the given XML body.
std::string docx_with_body(const std::string& body_xml);
std::string docx_with_paragraphs(const std::vector<std::string>& paragraphs);
std::string xlsx_with_shared_strings(const std::vector<std::string>& strings);
std::string pptx_with_paragraphs(const std::vector<std::string>& paragraphs);

void set_mtime(const std::filesystem::path& path, long long seconds);

}  // namespace rgo_test
