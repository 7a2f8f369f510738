// Folder search: finds the Office and text files under given paths whose text
// contains a literal pattern, allowing line breaks between any two of its
// characters, and reports the lines of the first occurrence.
//
//   rgo::SearchOptions options;
//   options.max_depth = 1;
//   options.extensions = {"docx", "txt"};
//   options.skip_hidden = true;
//   std::atomic<bool> cancel{false};
//   auto result = rgo::search_folders("契約", {"/data/contracts"}, options, cancel);
//   if (auto* outcome = std::get_if<rgo::SearchOutcome>(&result)) { ... }
//
// The call blocks the calling thread until the search is done. The walk runs
// on the calling thread; the per-file reading and matching runs on the
// process-wide oneTBB pool, and results keep the order in which the walk
// collected the files. `cancel` may be set by any thread at any time; the
// search then stops reading files and returns Cancelled. `cancel` must stay
// alive for the duration of the call.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rgo/document_text.h"

namespace rgo {

// The library applies no defaults: the caller fills every field.
struct SearchOptions {
  bool case_insensitive = false;
  std::uint64_t max_depth = 0;                // the given path is level 0
  std::vector<std::string> extensions;        // extension names, any case
  std::optional<std::int64_t> modified_after;  // seconds since 1970, inclusive bound
  std::vector<std::string> exclude_keywords;
  std::vector<std::string> exclude_folders;   // globs, see rgo/glob.h
  bool skip_hidden = false;                   // hidden = name beginning with "."
};

struct FirstMatch {
  // Whole lines touched by the first occurrence, without their line feeds
  // (a carriage return before the line feed stays). Never empty.
  std::vector<std::string> lines;
};

struct FileMatch {
  std::optional<std::uint64_t> modified_at;  // absent for times before 1970
  std::filesystem::path path;
  std::optional<FirstMatch> first_match;     // absent when the pattern does not occur
};

struct SearchOutcome {
  std::vector<FileMatch> matches;
  std::vector<DocumentReadError> read_errors;
};

enum class SearchErrorKind { Cancelled, UnsupportedExtension, CollectFiles, Regex };

struct SearchError {
  SearchErrorKind kind;
  std::string extension;  // UnsupportedExtension: the entry exactly as given
  std::string cause;      // CollectFiles / Regex: never shown to the client
};

// "Operation cancelled", "Unsupported extension: <name>",
// "Failed to collect files" or "Failed to build regex".
std::string search_error_message(const SearchError& error);

using SearchResult = std::variant<SearchOutcome, SearchError>;

SearchResult search_folders(std::string_view pattern,
                            const std::vector<std::filesystem::path>& paths,
                            const SearchOptions& options,
                            const std::atomic<bool>& cancel);

}  // namespace rgo
