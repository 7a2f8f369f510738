/*
 * Keeps tries of position-key detail paths, one per use kind and section class, plus sets of
 * normalized free-text details, and answers whether a key was registered. register_pos_key takes
 * the sixth ':'-separated field of the key text, splits it on '-' and inserts it into the trie
 * chosen by key_use_kbn and soz_bunrui. pos_key_exists rebuilds that text from the key and walks
 * the same trie, but only down to the depth the key's detail variant reports. Amendment paths
 * start with kaisei_fsk_hou_cd, so each law's paths sit under their own first-level node.
 */
#include "tovil_core/pos_key_tries.h"

#include <vector>

#include "halvren/number_format.h"
#include "tovil_core/pos_key_ops.h"
#include "tovil_core/token_util.h"

namespace tovil_core {

namespace {

// Returns every field, empty ones included: "a--b" gives "a", "", "b", and an empty text gives one
// empty field.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(sep, start);
    out.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// The sixth ':'-separated part of a key text.
std::optional<std::string_view> detail_of(std::string_view key_text) {
  std::vector<std::string_view> parts = split(key_text, ':');
  // Fewer than six fields means there is no detail; an empty sixth field is still returned.
  if (parts.size() < 6) return std::nullopt;
  return parts[5];
}

std::string normalized(std::string_view detail) {
  return halvren::replace_japanese_numerals(detail, halvren::NumberKind::FullWidthDigits);
}

// Gives the depth of the deepest nonzero level, with kou_oya as 1 and gou_saibun4 as 6; it is zero
// when none of these is set, so a lookup then checks only the first path part.
size_t jkg_depth(const halvren::TibboPosKeyDetailJkgEx& d) {
  if (d.gou_saibun4 != 0) return 6;
  if (d.gou_saibun3 != 0) return 5;
  if (d.gou_saibun2 != 0) return 4;
  if (d.gou_saibun1 != 0) return 3;
  if (d.jkg.gou_oya != 0) return 2;
  if (d.jkg.kou_oya != 0) return 1;
  return 0;
}

size_t hss_depth(const halvren::TibboPosKeyDetailHss& d) { return hss_detail_depth(d); }

}  // namespace

// Trailing parts that all_parts_zero accepts are dropped, but the first part is always inserted:
// "3-2-0-0" sets m to 2 and adds "3" then "2", while "0-0" leaves m at 1. Existing nodes are
// reused, so inserting the same path twice changes nothing.
void trie_insert_path(PosKeyTrieNode& node, std::string_view detail) {
  std::vector<std::string_view> parts = split(detail, '-');
  size_t m = 1;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!all_parts_zero(parts[i])) m = i + 1;
  }
  PosKeyTrieNode* at = &node;
  for (size_t i = 0; i < m && i < parts.size(); ++i) {
    auto& child = at->children[std::string(parts[i])];
    if (!child) child = std::make_unique<PosKeyTrieNode>();
    at = child.get();
  }
}

// Checks parts 0 through d inclusive; a detail with fewer than d+1 parts succeeds once its parts
// run out, so a d beyond the path length does not fail the lookup.
bool trie_contains_path(const PosKeyTrieNode& node, std::string_view detail, size_t d) {
  std::vector<std::string_view> parts = split(detail, '-');
  const PosKeyTrieNode* at = &node;
  for (size_t i = 0; i <= d && i < parts.size(); ++i) {
    auto it = at->children.find(std::string(parts[i]));
    if (it == at->children.end()) return false;
    at = it->second.get();
  }
  return true;
}

// Only a missing detail is an error; a key whose use kind is not a single character, or is not 1,
// 2 or 3, is accepted without being stored.
std::optional<PosKeyInternalError> PosKeyTries::register_pos_key(const halvren::TibboPosKey& key,
                                                                std::string_view key_text) {
  std::optional<std::string_view> detail = detail_of(key_text);
  if (!detail) return PosKeyInternalError{std::string(kPosKeyDetailMissing)};
  if (key.key_use_kbn.size() != 1) return std::nullopt;
  switch (key.key_use_kbn[0]) {
    case '1':
      trie_insert_path(part_chapter_, *detail);
      break;
    case '2':
      // The law code as the first part lets pos_key_exists find the law directly among
      // amendment_'s children.
      if (key.soz_bunrui == "k") {
        trie_insert_path(amendment_, key.kaisei_fsk_hou_cd + "-" + std::string(*detail));
      } else if (key.soz_bunrui == "s") {
        trie_insert_path(supplementary_, *detail);
      } else {
        trie_insert_path(main_, *detail);
      }
      break;
    case '3': {
      std::string n = normalized(*detail);
      // Empty normalized details are not stored, so lookups of them answer false.
      if (!n.empty()) free_text_[key.soz_bunrui].insert(std::move(n));
      break;
    }
    default:
      break;
  }
  return std::nullopt;
}

// Answers false for anything not registered, and gives an internal error only when the rebuilt key
// text has no sixth field.
PosKeyExists PosKeyTries::pos_key_exists(const halvren::TibboPosKey& key) const {
  if (key.key_use_kbn.size() != 1) return false;
  const std::string text = halvren::pos_key_to_string(key);
  std::optional<std::string_view> detail = detail_of(text);
  if (!detail) return PosKeyInternalError{std::string(kPosKeyDetailMissing)};
  const auto* jkg = std::get_if<halvren::TibboPosKeyDetailJkgEx>(&key.key_info);
  switch (key.key_use_kbn[0]) {
    case '1': {
      const auto* hss = std::get_if<halvren::TibboPosKeyDetailHss>(&key.key_info);
      // Part/chapter lookups need an Hss detail; any other variant answers false.
      return hss != nullptr && trie_contains_path(part_chapter_, *detail, hss_depth(*hss));
    }
    case '2': {
      if (key.soz_bunrui == "k") {
        // An unknown law code answers false, even for an all-zero detail.
        auto law = amendment_.children.find(key.kaisei_fsk_hou_cd);
        if (law == amendment_.children.end()) return false;
        if (jkg != nullptr && trie_contains_path(*law->second, *detail, jkg_depth(*jkg))) return true;
        // Once the law code is known, a detail whose parts all count as zero matches even without
        // a JkgEx detail or a stored path.
        for (std::string_view part : split(*detail, '-')) {
          if (!all_parts_zero(part)) return false;
        }
        return true;
      }
      if (jkg == nullptr) return false;
      return trie_contains_path(key.soz_bunrui == "s" ? supplementary_ : main_, *detail, jkg_depth(*jkg));
    }
    case '3': {
      auto set = free_text_.find(key.soz_bunrui);
      // The detail is normalized the same way as at registration, so both sides are compared in
      // the same form.
      return set != free_text_.end() && set->second.count(normalized(*detail)) != 0;
    }
    default:
      return false;
  }
}

}  // namespace tovil_core
