// The per-user cache file of the built-in dictionary: decompressed once from
// the program's embedded zstd frame, then only memory-mapped.
//
// Folder: $LOCALAPPDATA (when set and non-empty), else $XDG_CACHE_HOME (when
// set and non-empty), else ~/.cache; then "Kovo/dict-cache", kept private
// (mode 0700). File: "ipadic-" + 16 hex digits of SipHash-1-3 of the
// compressed frame + ".dic". It is written to a temporary file created with
// O_EXCL|O_NOFOLLOW and renamed into place, so no reader sees a partial file.
//
// Thread safety: all functions may run concurrently, in several processes
// too; racing writers each use their own temporary file.
//
//   vescor::EmbeddedDictionary blob{bytes, size, image_size, image_hash};
//   auto tok = vescor::load_cached_tokenizer(blob, vescor::dictionary_cache_dir());
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "vescor/mecab_tokenizer.h"

namespace vescor {

struct EmbeddedDictionary {
  const unsigned char* compressed = nullptr;
  std::size_t compressed_size = 0;
  // Byte length and SipHash-1-3 of the decompressed image: a new cache file
  // must match both, and an existing one must have this length.
  std::uint64_t image_size = 0;
  std::uint64_t image_hash = 0;
};

// Base folder + "Kovo/dict-cache" (not created here).
std::filesystem::path dictionary_cache_dir();

// "ipadic-" + H + ".dic" for this frame.
std::string dictionary_cache_file_name(const EmbeddedDictionary& blob);

// Creates the private folder and the cache file when missing; the file's path.
// With `replace` set the file is written again even when one exists.
VescorResult<std::filesystem::path> materialize_dictionary(const EmbeddedDictionary& blob,
                                                           const std::filesystem::path& dir,
                                                           bool replace = false);

// Maps the cache file (materialising it first) after checking that it is a
// regular file of this user with the image's length; the engine then checks
// every index in it. A file that fails any check or does not load is
// rewritten once; a second failure is returned.
//
// The loaded dictionary reads the file in place (a read-only private
// mapping; only the pages analyses touch stay resident). A change to the file
// after the checks needs this user's rights (folder 0700, file 0600) and can
// change tokens, but not make the analysis read outside its lists: every
// node index, record id and edge child taken from the mapping is checked
// again where it is used. Shortening the file under the mapping would still
// fault the process, like any other damage this user can do to it.
VescorResult<SharedDictionary> load_cached_dictionary(const EmbeddedDictionary& blob,
                                                      const std::filesystem::path& dir);

}  // namespace vescor
