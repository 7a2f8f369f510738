// The BPE model of tokenizer.json: a word starts as one symbol per
// character (with the continuing-subword prefix on all but the first and the
// end-of-word suffix on the last, when the file names them), characters
// missing from the vocabulary become their "<0xHH>" byte tokens (byte
// fallback) or the unknown token, and the adjacent pair with the lowest
// merge rank is merged until no listed pair is left.
//
// Dropout is ignored: the engine needs the same ids for the same text.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/json/value.h"
#include "orvane_core/error.h"

namespace orvane {

struct BpeModel {
  struct PairHash {
    std::size_t operator()(std::pair<std::uint32_t, std::uint32_t> p) const {
      return std::hash<std::uint64_t>()((std::uint64_t{p.first} << 32) | p.second);
    }
  };
  struct Merge {
    std::uint32_t rank;
    std::uint32_t id;
  };

  std::unordered_map<std::string, std::uint32_t> vocab;
  std::unordered_map<std::uint32_t, std::string> tokens_by_id;
  std::unordered_map<std::pair<std::uint32_t, std::uint32_t>, Merge, PairHash> merges;
  std::optional<std::string> unk_token;
  std::string prefix, suffix;
  bool byte_fallback = false, fuse_unk = false, ignore_merges = false;
};

Result<BpeModel> read_bpe_model(const kovo::json::Value& model);

// Appends the ids (and, when `toks` is given, the vocabulary entries) of one
// pre-tokenized word. Fails only when the word needs the unknown token and
// the file names one that its vocabulary lacks.
Status bpe_encode(const BpeModel& model, std::string_view word, std::vector<std::uint32_t>& ids,
                  std::vector<std::string>* toks);

}  // namespace orvane
