/*
 * Searches the files under a set of folders for a literal pattern. The requested extensions become
 * include globs and the lock-file patterns plus excluded folders become exclude globs;
 * `collect_files` gathers the files, an optional time bound trims them, and the pattern is
 * compiled. Each file is then read and searched in parallel with TBB, and the results are gathered
 * in walk order into a `SearchOutcome` of matches and read errors. The cancel flag is checked
 * during the walk, in every worker iteration and once more after the parallel loop, so a cancel at
 * any point ends in a Cancelled error rather than partial results.
 */
#include "rgo/search.h"

#include <sys/stat.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <system_error>

#include "literal_pattern.h"
#include "lower_case.h"
#include "walk.h"

namespace rgo {
namespace {

// Office programs leave these lock and owner files beside open documents.
const std::vector<std::string> kLockFileGlobs = {"**/~$*", "**/.~*"};

// Negative seconds (before 1970) give nullopt because the unsigned cast would wrap, turning -1
// into 2^64-1; nanoseconds are dropped.
std::optional<std::uint64_t> seconds_since_epoch(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec);
}

// Files last written before `bound` are dropped; files whose time cannot be
// read or lies before 1970 stay.
void keep_modified_since(std::vector<std::filesystem::path>& files, std::int64_t bound) {
  // Only `tv_sec < bound` removes a file, so with bound 1000 a file at second 1000 stays and one
  // at 999.9 (second 999) goes; a failed stat returns false and keeps the file.
  std::erase_if(files, [bound](const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    return st.st_mtim.tv_sec >= 0 && st.st_mtim.tv_sec < bound;
  });
}

// When `case_insensitive` is set, `lowered_text` must hold a value; `search_file` fills it only in
// that case. The keyword is lowered on every call.
bool contains_keyword(const std::string& text, const std::optional<std::string>& lowered_text,
                      const std::string& keyword, bool case_insensitive) {
  if (!case_insensitive) return text.find(keyword) != std::string::npos;
  return lowered_text->find(utf8_to_lower(keyword)) != std::string::npos;
}

// What one file contributes: a match, a read error, or nothing.
using FileResult = std::variant<std::monostate, FileMatch, DocumentReadError>;

// A file that passes the keyword filter always becomes a `FileMatch`, whether or not the pattern
// is found; `first_match` stays empty when it is not. A file holding any exclude keyword yields
// monostate, whatever the pattern does.
FileResult search_file(const std::filesystem::path& file, const LiteralPattern& pattern,
                       const SearchOptions& options) {
  struct stat st {};
  // `errno` is read straight after the failed stat, before another call can overwrite it.
  if (::stat(file.c_str(), &st) != 0) {
    return DocumentReadError{DocumentReadErrorKind::Metadata, file,
                             std::error_code(errno, std::generic_category()).message()};
  }
  auto read = read_document_text(file);
  if (auto* error = std::get_if<DocumentReadError>(&read)) return std::move(*error);
  const std::string& text = std::get<std::string>(read);

  if (!options.exclude_keywords.empty()) {
    // The whole text is lowered at most once per file, and only when there are keywords to test.
    std::optional<std::string> lowered;
    if (options.case_insensitive) lowered = utf8_to_lower(text);
    for (const std::string& keyword : options.exclude_keywords) {
      if (contains_keyword(text, lowered, keyword, options.case_insensitive)) return std::monostate{};
    }
  }

  // The time comes from the stat above, taken before the read.
  FileMatch match{seconds_since_epoch(st), file, std::nullopt};
  if (const auto span = pattern.find(text)) match.first_match = FirstMatch{lines_of_match(text, *span)};
  return match;
}

}  // namespace

// Only UnsupportedExtension puts its detail into the text; the glob and regex details carried by
// the third field are not included. The final return is reached only for a value outside the four
// kinds.
std::string search_error_message(const SearchError& error) {
  switch (error.kind) {
    case SearchErrorKind::Cancelled: return "Operation cancelled";
    case SearchErrorKind::UnsupportedExtension: return "Unsupported extension: " + error.extension;
    case SearchErrorKind::CollectFiles: return "Failed to collect files";
    case SearchErrorKind::Regex: return "Failed to build regex";
  }
  return {};
}

// Steps run in this order: extension check, glob sets, walk, time filter, pattern compile,
// parallel search. Any failure before the search returns a `SearchError` at once.
SearchResult search_folders(std::string_view pattern, const std::vector<std::filesystem::path>& paths,
                            const SearchOptions& options, const std::atomic<bool>& cancel) {
  std::vector<std::string> include_globs;
  for (const std::string& extension : options.extensions) {
    const auto kind = document_kind_from_extension(extension);
    if (!kind) return SearchError{SearchErrorKind::UnsupportedExtension, extension, {}};
    include_globs.push_back("**/*." + std::string(document_kind_extension(*kind)));
  }
  auto include = build_glob_set(include_globs);
  if (auto* error = std::get_if<GlobError>(&include)) {
    return SearchError{SearchErrorKind::CollectFiles, {}, error->pattern + ": " + error->message};
  }
  // Excluded folders are matched by the walk against each full path, together with the lock-file
  // globs.
  std::vector<std::string> exclude_globs = kLockFileGlobs;
  exclude_globs.insert(exclude_globs.end(), options.exclude_folders.begin(), options.exclude_folders.end());
  auto exclude = build_glob_set(exclude_globs);
  if (auto* error = std::get_if<GlobError>(&exclude)) {
    return SearchError{SearchErrorKind::CollectFiles, {}, error->pattern + ": " + error->message};
  }

  // The walk looks at the cancel flag too: a client that has gone away should
  // not keep a walk over a huge tree running to its end.
  std::vector<std::filesystem::path> files;
  // Both `get`s succeed because glob errors returned above. `WalkRules` holds references, and both
  // sets outlive the walk.
  const WalkRules rules{options.max_depth, std::get<GlobSet>(include), std::get<GlobSet>(exclude),
                        options.skip_hidden};
  if (collect_files(paths, rules, cancel, files) == WalkEnd::Cancelled) {
    return SearchError{SearchErrorKind::Cancelled, {}, {}};
  }
  if (options.modified_after) keep_modified_since(files, *options.modified_after);

  auto compiled = LiteralPattern::compile(pattern, options.case_insensitive);
  if (auto* message = std::get_if<std::string>(&compiled)) {
    return SearchError{SearchErrorKind::Regex, {}, *message};
  }
  const LiteralPattern& literal = std::get<LiteralPattern>(compiled);

  // One slot per collected file keeps the walk's order whatever worker
  // fills it.
  std::vector<FileResult> results(files.size());
  // A grain of 1 lets TBB split ranges down to single files. Each worker writes only its own
  // indices of `results`, so no lock is needed.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, files.size(), 1),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        // Returning ends only this range; the other ranges stop when they check
                        // the flag themselves.
                        if (cancel.load(std::memory_order_relaxed)) return;
                        results[i] = search_file(files[i], literal, options);
                      }
                    });
  // Slots skipped after a cancel stay monostate and would read as files with nothing to report, so
  // the outcome is discarded.
  if (cancel.load(std::memory_order_relaxed)) return SearchError{SearchErrorKind::Cancelled, {}, {}};

  SearchOutcome outcome;
  // Monostate slots, which are files dropped by an exclude keyword, add nothing.
  for (FileResult& result : results) {
    if (auto* match = std::get_if<FileMatch>(&result)) {
      outcome.matches.push_back(std::move(*match));
    } else if (auto* error = std::get_if<DocumentReadError>(&result)) {
      outcome.read_errors.push_back(std::move(*error));
    }
  }
  return outcome;
}

}  // namespace rgo
