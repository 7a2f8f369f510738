// Result records of the law-link engine: links to laws and provisions, the
// law-text tokens they were built from, abbreviation scopes and the
// paragraph records that carry links.
//
// Every record is a plain value that owns all its parts: copying is a deep
// copy (the nested link of a token, its same-law entry, position detail and
// connective-word entry each live in an allocation of their own) and nothing
// is shared with the source. Releasing is by destruction.
//
//   tovil_core::Link link;
//   link.link_type = tovil_core::LinkType::HouNm;
//   tovil_core::push_comp_token(link, tovil_core::JbnTextToken{});
//   tovil_core::Link copy = tovil_core::clone_link(link);
//   tovil_core::link_eq(link, copy);   // true
//
// Thread safety: values; one owner at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "halvren/poskey.h"
#include "tovil_core/box.h"
#include "tovil_core/config.h"

namespace tovil_core {

enum class LinkType : uint8_t {
  None = 0,
  HouNm = 1,
  HouNmHatsurei = 2,
  HouNmHaishi = 3,
  HouNmKaisei = 4,
  HouNmRyaku = 5,
  Hatsurei = 6,
  HouNmOther = 7,
};

enum class FutekikakuKind : uint8_t { OtherWord = 0, LinkDel = 1, None = 2 };

enum class TokenType : uint8_t {
  EMPTY = 0,
  LINK_PARSED_TEXT = 1,
  POS_KEY = 2,
  OTHER_TEXT = 3,
  CONN_WORD = 4,
  PAREN_START = 5,
  PAREN_END = 6,
  RELATE_POS_KEY_PREV = 7,
  RELATE_POS_KEY_NEXT = 8,
  RELATE_POS_KEY_CURR = 9,
  RELATE_POS_KEY_DOU_HOU = 10,
  RELATE_POS_KEY_DOU_HOU_KANKEI = 11,
  RELATE_POS_KEY_DOU_JOU = 12,
  CONN_WORD_FROM = 13,
  CONN_WORD_TO = 14,
  TADASHIGAKI = 15,
  FUSOKU = 16,
};

enum class ProcessType : uint8_t {
  EMPTY = 0,
  LINK_PARSED_TEXT = 1,
  POS_KEY = 2,
  RELATE_POS_KEY_PREV = 3,
  RELATE_POS_KEY_NEXT = 4,
  RELATE_POS_KEY_CURR = 5,
  RELATE_POS_KEY_DOU_HOU = 6,
  RELATE_POS_KEY_DOU_JOU = 7,
  CONN_WORD_TO = 8,
  TADASHIGAKI = 9,
  NONE = 10,
};

enum class PosKeyUseKbn : uint8_t { None = 0, Hss = 1, Jkg = 2, Sento = 3, Unknown = 4 };

enum class JkgLevel : uint8_t {
  Jou = 0,
  Kou = 1,
  Gou = 2,
  GouSaibun1 = 3,
  GouSaibun2 = 4,
  GouSaibun3 = 5,
  GouSaibun4 = 6,
  None = 7,
};

enum class HssLevel : uint8_t { Hen = 0, Syou = 1, Setsu = 2, Kan = 3, Moku = 4, None = 5 };

enum class ScopeType : uint8_t { All = 0, From = 1, Single = 2, Multiple = 3, None = 4 };

// Number of values of each enumeration (the cache reader's bound).
inline constexpr uint32_t kLinkTypeCount = 8;
inline constexpr uint32_t kFutekikakuKindCount = 3;
inline constexpr uint32_t kTokenTypeCount = 17;
inline constexpr uint32_t kProcessTypeCount = 11;
inline constexpr uint32_t kPosKeyUseKbnCount = 5;
inline constexpr uint32_t kJkgLevelCount = 8;
inline constexpr uint32_t kHssLevelCount = 6;
inline constexpr uint32_t kScopeTypeCount = 5;

// Names as written in JSON (token and process type 0 as the empty text).
std::string_view link_type_name(LinkType v);
std::string_view futekikaku_kind_name(FutekikakuKind v);
std::string_view token_type_json(TokenType v);
std::string_view process_type_json(ProcessType v);
// Debug names (value 0 as EMPTY).
std::string_view token_type_name(TokenType v);
std::string_view process_type_name(ProcessType v);
std::string_view pos_key_use_kbn_name(PosKeyUseKbn v);
std::string_view jkg_level_name(JkgLevel v);
std::string_view hss_level_name(HssLevel v);
std::string_view scope_type_name(ScopeType v);

struct ErrorInfo {
  std::string error_cd;
  std::string error_message;
  bool operator==(const ErrorInfo&) const = default;
};

struct Link;

struct JbnTextToken {
  uint64_t offset = 0;
  uint64_t length = 0;
  uint64_t linked_length = 0;
  TokenType token_type = TokenType::EMPTY;
  ProcessType process_type = ProcessType::EMPTY;
  uint64_t relative_pos_count = 0;
  Box<Link> hou_link;
  Box<Douhou> douhou;
  Box<halvren::TibboPosKeyDetail> poskey_detail;
  std::optional<PosKeyUseKbn> poskey_use_kbn;
  std::optional<halvren::DanrakuInfo> poskey_soz_bunrui;
  std::optional<JkgLevel> jkg_level;
  std::optional<HssLevel> hss_level;
  uint64_t index = 0;
  int32_t keisyou_token_index = -1;
  Box<Setsuzokugo> setsuzokugo_conf;
};

struct Link {
  LinkType link_type = LinkType::None;
  uint64_t offset = 0;
  uint64_t length = 0;
  std::string jtt_cd;
  std::string hou_cd;
  std::string hou_sbt_name;
  std::string hou_name;
  std::string poskey_from;
  std::string poskey_to;
  bool delete_flg = false;
  FutekikakuKind futekikaku = FutekikakuKind::None;
  bool hyo_keisyo = false;
  uint64_t index = 0;
  std::optional<uint64_t> keisyo_link_index;
  std::vector<JbnTextToken> comp_token_list;
  std::string inyou_sys_kbn;
  std::optional<ErrorInfo> error_info;
};

// All seventeen fields equal, tokens compared field by field, nested links
// recursively.
bool link_eq(const Link& a, const Link& b);
bool token_eq(const JbnTextToken& a, const JbnTextToken& b);
inline bool operator==(const Link& a, const Link& b) { return link_eq(a, b); }
inline bool operator==(const JbnTextToken& a, const JbnTextToken& b) { return token_eq(a, b); }

void push_comp_token(Link& link, JbnTextToken token);

struct Scope {
  std::string scope_text;
  std::string scope_text_from;
  std::string scope_text_to;
  std::string pos;
  std::string pos_from;
  std::string pos_to;
  JkgLevel jkg_level = JkgLevel::None;
  HssLevel hss_level = HssLevel::None;
  JkgLevel jkg_level_from = JkgLevel::None;
  JkgLevel jkg_level_to = JkgLevel::None;
  HssLevel hss_level_from = HssLevel::None;
  HssLevel hss_level_to = HssLevel::None;
  std::vector<Scope> exclude_list;
  bool operator==(const Scope&) const = default;
};

struct ScopeInfo {
  ScopeType scope_type = ScopeType::None;
  std::vector<Scope> scope_list;
  std::string error_message;
  bool operator==(const ScopeInfo&) const = default;
};

// ------------------------------------------------------------ paragraphs --

struct TextParagraph {
  std::string poskey;
  std::string text;
  std::vector<Link> link_info_list;
  uint64_t offset = 0;
};

struct Cell {
  std::string text;
  std::vector<Link> link_info_list;
  uint64_t offset = 0;
  uint64_t column_no = 0;
  uint64_t rowspan = 0;
  uint64_t colspan = 0;
};

enum class CellType : uint8_t { Th = 0, Td = 1 };

struct Tr {
  CellType cell_type = CellType::Td;
  std::vector<Cell> cell_list;
};

struct CellGroup {
  std::string poskey;
  std::vector<Tr> tr_list;
};

using ParagraphContent = std::variant<TextParagraph, CellGroup>;

// The text a tokenizer works on: a text paragraph or a table cell.
class TextBlock {
 public:
  virtual ~TextBlock() = default;
  virtual std::string_view text() const = 0;
  virtual uint64_t offset() const = 0;
  // Replaces the links; the old ones are dropped.
  virtual void set_links(std::vector<Link> links) = 0;
  virtual const std::vector<Link>& links() const = 0;
  virtual std::vector<Link>& links_mut() = 0;
};

// REQUIRES: the record outlives the block.
template <class R>
class RecordTextBlock final : public TextBlock {
 public:
  explicit RecordTextBlock(R& record) : r_(record) {}
  std::string_view text() const override { return r_.text; }
  uint64_t offset() const override { return r_.offset; }
  void set_links(std::vector<Link> links) override { r_.link_info_list = std::move(links); }
  const std::vector<Link>& links() const override { return r_.link_info_list; }
  std::vector<Link>& links_mut() override { return r_.link_info_list; }

 private:
  R& r_;
};
using TextParagraphBlock = RecordTextBlock<TextParagraph>;
using CellBlock = RecordTextBlock<Cell>;

// --------------------------------------------------------------- copying --

inline Link clone_link(const Link& l) { return l; }
inline JbnTextToken clone_jbn_text_token(const JbnTextToken& t) { return t; }
inline std::vector<JbnTextToken> clone_jbn_text_token_slice(const std::vector<JbnTextToken>& t) { return t; }
inline Box<Setsuzokugo> clone_setsuzokugo_box(const Box<Setsuzokugo>& s) { return s; }
inline Scope clone_scope(const Scope& s) { return s; }
inline std::vector<Scope> clone_scope_vec(const std::vector<Scope>& s) { return s; }
inline TextParagraph clone_text_paragraph(const TextParagraph& p) { return p; }
inline CellGroup clone_cell_group(const CellGroup& g) { return g; }
inline std::vector<ParagraphContent> clone_paragraph_contents(const std::vector<ParagraphContent>& p) { return p; }

// Takes the link at `index` out of a list of link slots; the later slots move
// forward. None (and the list unchanged) when the index is past the end or
// the slot is empty.
std::optional<Link> link_slot_vec_remove(std::vector<std::optional<Link>>& slots, size_t index);

// ------------------------------------------------------------ diagnostics --

// "Name { field: value, ... }" in declared order, for logs.
std::string debug_string(const Link& l);
std::string debug_string(const JbnTextToken& t);
std::string debug_string(const Scope& s);
std::string debug_string(const ScopeInfo& s);
std::string debug_string(const ErrorInfo& e);
// The indented multi-line form of a debug text: one field per line, each
// followed by a comma, nested values indented by four spaces.
std::string pretty_debug(std::string_view compact);

}  // namespace tovil_core
