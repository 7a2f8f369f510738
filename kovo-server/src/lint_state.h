#pragma once
// LintState: every proofreading checker of the server, built once in the
// background at start-up and shared read-only by the lint and prh routes.
//
// Each checker sits behind its own CheckerMutex (checker_lock.h), taken by a
// route's blocking task for the whole check: requests of one route run one
// after another, different routes run in parallel, each with its own
// analyser worker over the one dictionary that `base_tokenizer` loaded. The
// /lint/check facade is the exception: a pool of copies (facade_pool.h), so
// that checks of different clients run at once.
//
//   auto ready = co_await app.lint_state.ready(ctx.blocking_pool());   // LintStateHolder
//   std::shared_ptr<const LintState> state = ready.value();
//   {
//     auto facade = state->youjiyougo_jbn->lock_or_recover();        // "youjiyougo linter"
//     auto results = run_youjiyougo_store(*facade, texts, cancel);
//   }
//
// Ownership: the state owns every checker; routes hold it through
// std::shared_ptr<const LintState>. Members are reached through unique_ptr so
// that the state itself can be moved out of its build.
// Thread safety: all mutation goes through a member's lock or one of the two
// once-filled slots. Never lock two members at once. Every function here that
// builds or runs a checker blocks: call it on the blocking pool only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "background_init.h"
#include "build_once_slot.h"
#include "checker_lock.h"
#include "facade_pool.h"
#include "dravik_lint/dravik_linter.h"
#include "dravik_lint/linter_config.h"
#include "kovo_server/cancel_token.h"
#include "vescor/mecab_tokenizer.h"

namespace kovo_server {

inline constexpr std::string_view kLintStateTarget = "kovo_server::lint_state";

// Copies of the /lint/check facade at most: one per logical processor up to
// this many. Each copy beyond the first costs its own analyser worker and
// linters (see bench/kovo_server_lint_bench, BM_DravikLinterCopy).
inline constexpr std::size_t kMaxDravikLinters = 8;
std::size_t dravik_linter_capacity();

// The labels that the poisoned-lock warning names.
inline constexpr std::string_view kDravikLinterLabel = "dravik linter";
inline constexpr std::string_view kYoujiyougoJbnLabel = "youjiyougo linter";
inline constexpr std::string_view kYoujiyougoKeihyoLabel = "youjiyougo (KEIHYO) linter";
inline constexpr std::string_view kNotationUnifyLabel = "notation-unify state";
inline constexpr std::string_view kPassiveVoiceLabel = "passive-voice linter";
inline constexpr std::string_view kLawNameLabel = "law-name linter";
inline constexpr std::string_view kPrhLinterLabel = "prh linter";

// A lint facade: the Japanese and English stores that a LinterConfig fills,
// with the memo of its last check.
using LintFacade = dravik_lint::DravikLinter;
// A Japanese store and an English store run directly (youjiyougo stores, the
// prh holder). The facade type serves, so that run_linters_on_paragraphs
// takes it; its memo and factories stay unused.
using LintStorePair = dravik_lint::DravikLinter;

// The three 64-bit values that identify a text in a youjiyougo store's cache.
struct TextKey {
  std::uint64_t b = 0;
  std::uint64_t a = 0;
  std::uint64_t length = 0;
  friend bool operator==(const TextKey&, const TextKey&) = default;
};

// Lanes over the UTF-8 bytes in 8-byte little-endian words (the last partial
// word zero-padded); the byte length is kept beside them, not mixed in.
TextKey text_key(std::string_view text);

// The last successful run of a youjiyougo store.
struct YoujiyougoCache {
  std::vector<TextKey> keys;
  // The texts themselves: the keys are a cheap first test only, since texts
  // with equal keys can be made on purpose.
  std::vector<std::string> texts;
  dravik_lint::LintResults results;
};

struct YoujiyougoStore {
  LintStorePair stores;
  std::optional<YoujiyougoCache> cache;
};

enum class YoujiyougoVariant : std::uint8_t { Jbn = 0, Keihyo = 1 };

using Uuid = std::array<std::uint8_t, 16>;

// 36 characters: lowercase hex digits in groups of 8-4-4-4-12.
std::string format_uuid(const Uuid& uuid);

struct NotationUnifyState {
  LintFacade facade;
  // Drawn once per build of the lint state; a caller whose rules name
  // another session registered them with an earlier server process.
  Uuid server_session_id{};
};

// The law-name facade, shared between the slot and running checks.
using LawNameLinter = std::shared_ptr<Guarded<LintFacade>>;
// Filled once, asynchronously: one build at a time, waiters do not block a
// runtime thread, and a failed build leaves it empty for the next caller.
using LawNameSlot = BackgroundInit<LawNameLinter>;

struct LintState {
  // Owns the loaded dictionary; never analyses text itself.
  std::unique_ptr<vescor::MecabTokenizer> base_tokenizer;
  // The /lint/check facade, one copy per check running at once (at most
  // kMaxDravikLinters), each with its own analyser worker and memo.
  std::unique_ptr<FacadePool<LintFacade>> dravik_linter;
  std::unique_ptr<Guarded<YoujiyougoStore>> youjiyougo_jbn;
  std::unique_ptr<Guarded<YoujiyougoStore>> youjiyougo_keihyo;
  std::unique_ptr<Guarded<NotationUnifyState>> notation_unify_state;
  // Built by the first passive-voice check (build_passive_voice_linter).
  std::unique_ptr<BuildOnceSlot<Guarded<LintFacade>>> passive_voice_slot;
  std::unique_ptr<LawNameSlot> law_name_slot;
  // Empty until the first successful prh initialisation; replaced by each
  // later one.
  std::unique_ptr<Guarded<std::optional<LintStorePair>>> prh_linter;

  // The dictionary every further Japanese tokenizer shares.
  const vescor::SharedDictionary& dictionary() const { return base_tokenizer->dictionary(); }
};

// The whole build, in order, with its INFO events (target
// kovo_server::lint_state). Throws std::runtime_error whose text is the
// failing step's text, ": " and the cause ("Failed to create linter: …"):
// the holder reports it as the failed build task and the next caller builds
// again.
LintState build_lint_state();

// A new Japanese tokenizer over `dictionary`. Throws std::runtime_error
// "Failed to share MeCab tokenizer: …".
std::unique_ptr<vescor::MecabTokenizer> share_tokenizer(const vescor::SharedDictionary& dictionary);

// A facade over `ja_tokenizer` and a new English tokenizer (no tagger). Throws
// std::runtime_error "Failed to create linter: …".
LintFacade create_dravik_linter(std::unique_ptr<vescor::MecabTokenizer> ja_tokenizer,
                                const dravik_lint::LinterConfig& config);

// One copy of the /lint/check facade over `dictionary`. Throws like
// share_tokenizer and create_dravik_linter.
LintFacade build_dravik_linter(const vescor::SharedDictionary& dictionary);

// Two empty stores: Japanese over a new tokenizer on `dictionary`, English
// without a tagger. Throws like share_tokenizer.
LintStorePair new_store_pair(const vescor::SharedDictionary& dictionary);

// A store pair holding only the built-in youjiyougo linter of `variant`,
// with an empty cache. Throws std::runtime_error "Failed to share MeCab
// tokenizer: …" or "Failed to create prebuilt youjiyougo linter: …".
YoujiyougoStore build_youjiyougo_store(const vescor::SharedDictionary& dictionary, YoujiyougoVariant variant);

// One youjiyougo run; the caller holds the store's lock. A set flag gives
// the cancelled error before anything runs. Texts byte-for-byte equal to
// those of the last successful run are answered from the cache. Only the
// youjiyougo category can be set, and only when something was found; a
// failed run leaves the cache as it was.
dravik_lint_core::LintResult<dravik_lint::LintResults> run_youjiyougo_store(YoujiyougoStore& store,
                                                                             const std::vector<std::string>& texts,
                                                                             const CancelToken& cancel);

// The passive-voice facade, built on first use with its INFO event. Throws
// (the calling task fails) when the build fails; the slot then stays empty.
std::shared_ptr<Guarded<LintFacade>> passive_voice_linter(const LintState& state);

// The lock helpers with their labels built in.
inline Guarded<NotationUnifyState>::Locked lock_notation_unify_state(const LintState& state) {
  return state.notation_unify_state->lock_or_recover();
}
inline Guarded<std::optional<LintStorePair>>::Locked lock_prh_linter(const LintState& state) {
  return state.prh_linter->lock_or_recover();
}

// The law-name facade's build, run by `law_name_slot` on the blocking pool.
// Throws std::runtime_error with the failure text when it cannot be built.
LawNameLinter build_law_name_linter(const vescor::SharedDictionary& dictionary);

// Starts the detached warm-up of the law-name slot (server flag
// --enable-law-name); returns at once.
void warm_up_law_name_linter(std::shared_ptr<const LintState> state, BlockingPool& pool,
                             boost::asio::any_io_executor executor);

}  // namespace kovo_server
