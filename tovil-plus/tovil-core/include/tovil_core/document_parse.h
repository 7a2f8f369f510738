// One document's parse: the per-document state, the abbreviation pass that
// prepares each paragraph (its key, its law names, the abbreviations it
// defines, its place in the heading chain) and the paragraph pass that turns
// every prepared paragraph into its final links.
//
//   tovil_core::DocumentParseState state(engine);
//   tovil_core::reset_document_parse_state(state, own_hou_cd, date_code, style);
//   for (auto& p : paragraphs) if (auto stop = tovil_core::prepare_ryaku_definitions(state, std::move(p))) ...;
//   auto parsed = tovil_core::parse_document_paragraphs(std::move(state));
//
// A state belongs to one request and one thread and borrows the engine,
// which must outlive it (and the stop flag, when it has one). A broken internal invariant (a key text without a
// detail part, a law the engine does not have, a document of 2^32 - 1
// paragraphs) stops the request with a fixed text; nothing is thrown.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "halvren/poskey.h"
#include "tovil_core/config.h"
#include "tovil_core/engine.h"
#include "tovil_core/hou_nm_parser.h"
#include "tovil_core/jbn_text_parser.h"
#include "tovil_core/link.h"
#include "tovil_core/paragraph_keys.h"
#include "tovil_core/pos_key_tries.h"
#include "tovil_core/ryaku_mapping.h"
#include "tovil_core/ryaku_parser.h"

namespace tovil_core {

// Why a request stopped: an internal invariant did not hold, or the caller
// set its stop flag (`cancelled`, with kParseCancelled as the message).
struct ParseStopped {
  std::string message;
  bool cancelled = false;
};

inline constexpr std::string_view kParseCancelled = "the parse was cancelled";
inline ParseStopped parse_cancelled() { return ParseStopped{std::string(kParseCancelled), true}; }

inline constexpr std::string_view kTooManyParagraphs =
    "a prepared document cannot contain u32::MAX or more paragraphs";
inline constexpr uint32_t kNoChainIndex = 0xFFFFFFFFu;

// What the incremental parse kept of a paragraph's earlier preparation.
struct CachedPreparation {
  std::vector<RyakuDefinition> definitions;  // those with an abbreviation name
  uint32_t hss_index = kNoChainIndex;
  uint32_t prev_hss_index = kNoChainIndex;
  uint32_t next_hss_index = kNoChainIndex;
  // kPrepared* bits
  uint8_t flags = 0;
};

// The bits of CachedPreparation::flags: the paragraph's own flags.
inline constexpr uint8_t kPreparedRyakuDefine1 = 0x01;
inline constexpr uint8_t kPreparedRyakuDefine2 = 0x02;
inline constexpr uint8_t kPreparedRyakuDefine3 = 0x04;
inline constexpr uint8_t kPreparedExclude = 0x08;
inline constexpr uint8_t kPreparedDeletedShell = 0x10;

struct DocumentParseState {
  explicit DocumentParseState(const EngineState& engine);

  std::vector<ParagraphInfo> paragraph_infos;
  std::vector<halvren::TibboPosKey> pos_keys;
  std::vector<RyakuDefinition> ryaku_definitions;
  LawNameContext law_name_context;
  std::vector<uint64_t> fresh_paragraphs;
  std::optional<std::string> own_hou_cd;
  std::optional<uint32_t> pending_next_hss;
  std::optional<uint64_t> last_hss_index;
  const Config* config;
  PosKeyTries pos_key_tries;
  std::shared_ptr<const HouSbtNameMap> hou_sbt_name_map;
  uint64_t naiyo_gz_ymd = 0;
  bool context_unchanged = false;
  uint8_t jkg_style = 0;
  // The caller's stop flag, polled between paragraphs and tokens; none: the
  // parse always runs to its end.
  const std::atomic<bool>* stop = nullptr;

  bool stop_requested() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }
};

void reset_document_parse_state(DocumentParseState& state, const std::optional<std::string>& own_hou_cd,
                                uint64_t naiyo_gz_ymd, uint8_t jkg_style);

// The abbreviation pass of the next paragraph; `cached` and `previous` (the
// paragraph at the same place of the cached chunk) come together or not at all.
std::optional<ParseStopped> prepare_ryaku_definitions(DocumentParseState& state, ParagraphContent content,
                                                      const CachedPreparation* cached = nullptr,
                                                      const ParagraphContent* previous = nullptr);
// The heading chain, the context check and the key list of paragraph i.
std::optional<ParseStopped> prepare_paragraph(DocumentParseState& state, uint64_t i, bool reused,
                                              const CachedPreparation* cached, const ParagraphContent* previous);
// `offsets`: futekikaku_offsets of the text, when the caller has them.
std::variant<Link, ParseStopped> link_from_law_name_match(const Config& config, const HouSbtNameMap& kinds,
                                                          const RyakuNmDef& match, std::string_view text,
                                                          const std::vector<uint64_t>* offsets = nullptr);
void push_ryaku_definition(DocumentParseState& state, uint64_t i, const RyakuNmDef& match, const Link& link);
// BLAKE3 of "[" + the definitions' JSON forms joined by "," + "]".
std::array<uint8_t, 32> ryaku_definitions_fingerprint(const std::vector<const RyakuDefinition*>& definitions);

inline constexpr std::string_view kCachedAbbreviationsBroken = "cached abbreviations must deserialize";

// The cached form of a paragraph's definitions (those with an abbreviation
// name): u32 byte length B, then B bytes (u64 count and the records). The
// prepared links follow it in the entry's data. Stops when B would not fit
// in 32 bits.
// `room_after` is the number of bytes the caller appends afterwards, so the
// buffer is allocated once at its final size.
std::variant<std::vector<uint8_t>, ParseStopped> write_cached_ryaku_definitions(
    const std::vector<const RyakuDefinition*>& definitions, uint64_t room_after = 0);
// Bytes of one definition's record in the block.
uint64_t ryaku_definition_cache_size(const RyakuDefinition& definition);
// The definitions of an entry's data; empty when it has none. Bytes that do
// not decode were not written by write_cached_ryaku_definitions: the request
// stops with kCachedAbbreviationsBroken.
std::variant<std::vector<RyakuDefinition>, ParseStopped> load_cached_ryaku_definitions(
    std::span<const uint8_t> data, bool has_abbreviations);

// The paragraph pass over a prepared state (consumed).
std::variant<std::vector<ParagraphContent>, ParseStopped> parse_document_paragraphs(DocumentParseState state);
// The paragraph pass over the paragraphs [first, first + count) of each
// range, in order, with the whole prepared document as context; the state
// is left as it was. No table link is carried into a range.
std::variant<std::vector<ParagraphContent>, ParseStopped> parse_selected_paragraphs(
    const DocumentParseState& state, const std::vector<std::pair<size_t, size_t>>& ranges);
// The statute-text parse of one paragraph: abbreviation links, then the
// token walk that builds law and position links, then their clean-up.
// The token walk gives up once `stop` is set.
std::optional<ParseStopped> parse_jbn_text(uint64_t naiyo_gz_ymd, ParagraphInfo& paragraph, JbnTextParser& parser,
                                           RyakuNmMappingList& mapping, const JititaiEntryRef& entry,
                                           const std::atomic<bool>* stop = nullptr);
void apply_futekikaku_checks(const Config& config, ParagraphInfo& paragraph);
void set_links_inyou_sys_kbn(const Config& config, ParagraphInfo& paragraph);

}  // namespace tovil_core
