// The position keys of one document's paragraphs, kept so that a link to a
// provision of the document's own law is kept only when that provision
// exists in the document.
//
//   tovil_core::PosKeyTries tries;
//   tries.register_pos_key(key, key_text);
//   auto found = tries.pos_key_exists(target);   // true, false, or the internal error
//
// Belongs to one request; one thread at a time.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "halvren/poskey.h"

namespace tovil_core {

// A key text without its detail part breaks what every caller guarantees;
// the request that meets it stops with this text.
inline constexpr std::string_view kPosKeyDetailMissing = "position key must contain a detail part";

struct PosKeyTrieNode {
  std::map<std::string, std::unique_ptr<PosKeyTrieNode>> children;
};

// A detail text, dash-separated components: stores the path up to the last
// component that is not all zeros (at least the first).
void trie_insert_path(PosKeyTrieNode& node, std::string_view detail);
// Whether the first d + 1 components of the key's detail form a path.
bool trie_contains_path(const PosKeyTrieNode& node, std::string_view detail, size_t d);

struct PosKeyInternalError {
  std::string message;
};
using PosKeyExists = std::variant<bool, PosKeyInternalError>;

class PosKeyTries {
 public:
  // Nothing, or the internal error when the key text has no detail part.
  std::optional<PosKeyInternalError> register_pos_key(const halvren::TibboPosKey& key, std::string_view key_text);
  PosKeyExists pos_key_exists(const halvren::TibboPosKey& key) const;

 private:
  PosKeyTrieNode main_;
  PosKeyTrieNode supplementary_;
  PosKeyTrieNode amendment_;
  PosKeyTrieNode part_chapter_;
  std::map<std::string, std::set<std::string>> free_text_;
};

}  // namespace tovil_core
