#include "prh_lint/rules.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "common/json/record.h"
#include "kovo_unicode/utf.h"

namespace prh_lint {

// "pattern" holds one text or a list of texts.
struct PatternTexts {
  std::vector<std::string> texts;
};

}  // namespace prh_lint

template <>
struct kovo::json::Codec<prh_lint::PatternTexts> {
  static bool decode(Reader& r, prh_lint::PatternTexts& out) {
    out.texts.clear();
    if (r.peek() == '[') return Codec<std::vector<std::string>>::decode(r, out.texts);
    return r.read_string(out.texts.emplace_back(), "a string or a sequence of strings");
  }
  static void encode(Writer& w, const prh_lint::PatternTexts& v) { Codec<std::vector<std::string>>::encode(w, v.texts); }
};

namespace prh_lint {

const kovo::json::Record<ProofreadItemOptions>& json_record(kovo::json::Tag<ProofreadItemOptions>) {
  using kovo::json::field;
  static const kovo::json::Record<ProofreadItemOptions> r("ProofreadItemOptions", {
      field<&ProofreadItemOptions::word_boundary>("wordBoundary"),
  });
  return r;
}

namespace {

struct RawItem {
  std::string expected;
  std::optional<PatternTexts> pattern;
  std::vector<std::string> patterns;
  std::optional<std::string> regexp_must_empty;
  ProofreadItemOptions options;
  std::optional<std::string> message;
};

struct RawRules {
  std::vector<RawItem> rules;
};

const kovo::json::Record<RawItem>& json_record(kovo::json::Tag<RawItem>) {
  using kovo::json::field;
  static const kovo::json::Record<RawItem> r("ProofreadItem", {
      field<&RawItem::expected>("expected").defaulted(),
      field<&RawItem::pattern>("pattern").defaulted(),
      field<&RawItem::patterns>("patterns").defaulted(),
      field<&RawItem::regexp_must_empty>("regexpMustEmpty").defaulted(),
      field<&RawItem::options>("options").defaulted(),
      field<&RawItem::message>("message").alias("prh").defaulted(),
  });
  return r;
}

const kovo::json::Record<RawRules>& json_record(kovo::json::Tag<RawRules>) {
  using kovo::json::field;
  static const kovo::json::Record<RawRules> r("ProofreadRules", {
      field<&RawRules::rules>("rules"),
  });
  return r;
}

}  // namespace

std::optional<ProofreadRules> parse_prh_rules(std::string_view json, kovo::json::Error* error) {
  kovo::json::Result<RawRules> raw = kovo::json::decode<RawRules>(json);
  if (!raw.ok()) {
    if (error != nullptr) *error = raw.error();
    return std::nullopt;
  }
  ProofreadRules out;
  out.rules.reserve(raw->rules.size());
  for (RawItem& r : raw->rules) {
    ProofreadItem item;
    item.expected = std::move(r.expected);
    if (r.pattern) item.pattern = std::move(r.pattern->texts);
    item.patterns = std::move(r.patterns);
    item.regexp_must_empty = std::move(r.regexp_must_empty);
    item.options = r.options;
    item.message = std::move(r.message);
    out.rules.push_back(std::move(item));
  }
  return out;
}

namespace {

std::string read_failure(int error) { return "Failed to read file: " + std::string(std::strerror(error)); }

// Closes the descriptor on every path out.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

LoadedRules load_prh_rules_file(const std::string& path) {
  LoadedRules out;
  // O_NONBLOCK: opening a FIFO named here must not wait for a writer. Only a
  // regular file is read, and never more than the cap, so a device, a pipe or
  // a directory cannot stall or exhaust the server.
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) {
    out.error = read_failure(errno);
    return out;
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) {
    out.error = read_failure(errno);
    return out;
  }
  if (S_ISDIR(info.st_mode)) {
    out.error = read_failure(EISDIR);
    return out;
  }
  if (!S_ISREG(info.st_mode)) {
    out.error = "Failed to read file: not a regular file";
    return out;
  }
  if (static_cast<std::uint64_t>(info.st_size) > MAX_RULE_FILE_BYTES) {
    out.error = "Failed to read file: file is larger than " + std::to_string(MAX_RULE_FILE_BYTES) + " bytes";
    return out;
  }
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.error = read_failure(errno);
      return out;
    }
    if (n == 0) break;
    // The file may grow after fstat: the cap holds for what is read.
    if (text.size() + static_cast<std::size_t>(n) > MAX_RULE_FILE_BYTES) {
      out.error = "Failed to read file: file is larger than " + std::to_string(MAX_RULE_FILE_BYTES) + " bytes";
      return out;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (!kovo::unicode::is_valid_utf8(text)) {
    out.error = "Failed to read file: stream did not contain valid UTF-8";
    return out;
  }
  std::optional<ProofreadRules> rules = parse_prh_rules(text);
  if (!rules) {
    out.error = "Failed to parse rules from " + path;
    return out;
  }
  out.rules = std::move(rules->rules);
  return out;
}

}  // namespace prh_lint
