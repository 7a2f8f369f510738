/*
 * Builds every proofreading checker of the server and runs the youjiyougo stores. build_lint_state
 * loads the base MeCab tokenizer first, since every later Japanese tokenizer shares its
 * dictionary, then builds the /lint/check pool, both youjiyougo stores and the notation-unify
 * facade, and leaves the passive-voice, law-name and prh holders empty. Each step throws
 * std::runtime_error with its own prefix, which aborts the whole build. run_youjiyougo_store
 * memoises its last successful run inside the store, so the caller must hold that store's lock.
 */
#include "lint_state.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "common/log/log.h"
#include "common/random/random.h"
#include "dravik_lint/linter_factories.h"
#include "dravik_lint_core/token_cache.h"
#include "english_tokenizer/english_tokenizer.h"
#include "mecab_dict/mecab_dict.h"
#include "youjiyougo_prebuilt/prebuilt_linter.h"

namespace kovo_server {

namespace {

using dravik_lint::LintResults;
using dravik_lint::LinterConfig;
using dravik_lint_core::LintError;
using dravik_lint_core::LintItem;
using dravik_lint_core::LintResult;

void info(std::string_view message) { kovo::log::event(kovo::log::Level::Info, kLintStateTarget, message); }

std::unique_ptr<dravik_shared::Tokenizer> new_english_tokenizer() {
  // No part-of-speech tagger: its weight table is never loaded by the lint state.
  return std::make_unique<english_tokenizer::EnglishTokenizer>(false, true);
}

// The /lint/check configuration, used for every copy in the dravik pool.
LinterConfig dravik_linter_config() {
  LinterConfig config;
  config.ng_word = true;
  config.unamiously = true;
  config.oversight_ja = true;
  config.oversight_en = true;
  config.reference_resolver_ja = true;
  config.reference_resolver_en = true;
  config.reference_resolver_suppress_generic_ja = true;
  return config;
}

// Used once, for the notation-unify facade of build_lint_state.
LinterConfig notation_unify_config() {
  LinterConfig config;
  config.notation_unify_ja = true;
  config.reference_resolver_suppress_generic_ja = true;
  return config;
}

// Used only when passive_voice_linter first builds its facade.
LinterConfig passive_voice_config() {
  LinterConfig config;
  config.passive_voice = true;
  config.reference_resolver_suppress_generic_ja = true;
  return config;
}

// A nonzero result is an errno value, turned into text by strerror; the throw fails
// build_lint_state.
Uuid new_v4_uuid() {
  Uuid bytes{};
  if (int err = kovo::random::fill_uuid_v4(bytes); err != 0)
    throw std::runtime_error(std::string("could not retrieve random bytes for uuid: ") + std::strerror(err));
  return bytes;
}

}  // namespace

LintFacade build_dravik_linter(const vescor::SharedDictionary& dictionary) {
  return create_dravik_linter(share_tokenizer(dictionary), dravik_linter_config());
}

// hardware_concurrency may report 0, which the clamp lifts to 1; 16 reported cores give 8 copies.
std::size_t dravik_linter_capacity() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores, 1, kMaxDravikLinters);
}

// The lanes are stored b first, then a, and the length stays separate: "abc" gets length 3
// whatever its lanes hold.
TextKey text_key(std::string_view text) {
  // The framework's two-lane word hash is the same mixing the key asks for.
  const dravik_lint_core::Fingerprint128 lanes = dravik_lint_core::fingerprint128(text);
  return TextKey{lanes.b, lanes.a, static_cast<std::uint64_t>(text.size())};
}

std::string format_uuid(const Uuid& uuid) { return kovo::random::format_uuid(uuid); }

// Each call gives a new tokenizer over the same dictionary, so stores and facades never share an
// analyser.
std::unique_ptr<vescor::MecabTokenizer> share_tokenizer(const vescor::SharedDictionary& dictionary) {
  auto made = vescor::MecabTokenizer::from_dictionary(dictionary);
  if (!made.ok()) throw std::runtime_error("Failed to share MeCab tokenizer: " + made.error().debug_text());
  return std::move(made.value());
}

// Every known factory is offered; the config decides which linters the facade gets.
LintFacade create_dravik_linter(std::unique_ptr<vescor::MecabTokenizer> ja_tokenizer, const LinterConfig& config) {
  auto built = dravik_lint::create(std::move(ja_tokenizer), new_english_tokenizer(), config,
                                   dravik_lint::all_linter_factories());
  if (!built.ok()) throw std::runtime_error("Failed to create linter: " + built.error().display_text());
  return std::move(built).value();
}

// The last two fields are left empty because a store pair never uses them.
LintStorePair new_store_pair(const vescor::SharedDictionary& dictionary) {
  return LintStorePair{
      dravik_lint_core::LintStore(share_tokenizer(dictionary), dravik_lint_core::Language::Ja, false),
      dravik_lint_core::LintStore(new_english_tokenizer(), dravik_lint_core::Language::En, false),
      std::nullopt,
      {}};
}

// The youjiyougo linter goes only into the Japanese store, so the English store stays empty.
YoujiyougoStore build_youjiyougo_store(const vescor::SharedDictionary& dictionary, YoujiyougoVariant variant) {
  YoujiyougoStore store{new_store_pair(dictionary), std::nullopt};
  auto linter = youjiyougo_prebuilt::new_prebuilt_youjiyougo_linter(
      variant == YoujiyougoVariant::Jbn ? youjiyougo_prebuilt::RuleVariant::JBN : youjiyougo_prebuilt::RuleVariant::KEIHYO);
  if (!linter.ok()) {
    throw std::runtime_error("Failed to create prebuilt youjiyougo linter: " + linter.error().display_text());
  }
  store.stores.ja_store.add_linter(std::move(linter).value());
  return store;
}

LintResult<LintResults> run_youjiyougo_store(YoujiyougoStore& store, const std::vector<std::string>& texts,
                                             const CancelToken& cancel) {
  // Checked before the cache, so a cancelled request never gets cached results.
  if (cancel.is_cancelled()) return LintError::cancelled();
  std::vector<TextKey> keys;
  keys.reserve(texts.size());
  for (const std::string& text : texts) keys.push_back(text_key(text));
  // Keys are compared first as the cheap test. Equal keys alone are not enough, so the texts are
  // compared too. The same texts in another order give different key vectors and run again.
  if (store.cache && store.cache->keys == keys && store.cache->texts == texts) return store.cache->results;

  // The predicate is polled during the run, so a set flag stops it partway.
  auto entries = dravik_lint::run_linters_on_paragraphs(store.stores, texts, std::nullopt,
                                                        [&cancel] { return cancel.is_cancelled(); });
  if (!entries.ok()) return std::move(entries).error();
  std::vector<LintItem> found;
  for (dravik_lint::RunEntry& entry : entries.value()) {
    std::optional<std::vector<LintItem>>& items = entry.output.outputs.youjiyougo;
    // Only the youjiyougo category of each paragraph is gathered; any other output is ignored.
    if (items) std::move(items->begin(), items->end(), std::back_inserter(found));
  }
  LintResults results;
  // When nothing is found the category stays unset, not an empty list.
  if (!found.empty()) results.youjiyougo = std::move(found);
  // Reached only on success, so an error or a cancellation leaves the earlier cache in place.
  store.cache = YoujiyougoCache{std::move(keys), texts, results};
  return results;
}

std::shared_ptr<Guarded<LintFacade>> passive_voice_linter(const LintState& state) {
  // The slot runs this lambda only while it is empty. The lambda captures the state by reference,
  // which holds because the call blocks until the build ends.
  auto got = state.passive_voice_slot->get_or_build([&state]() -> BuildOnceSlot<Guarded<LintFacade>>::BuildResult {
    info("initializing passive-voice (debug) linter...");
    LintFacade facade = create_dravik_linter(share_tokenizer(state.dictionary()), passive_voice_config());
    return std::make_shared<Guarded<LintFacade>>(kPassiveVoiceLabel, std::move(facade));
  });
  // The string alternative is the build's failure text; the slot stays empty and the next call
  // tries again.
  if (auto* failure = std::get_if<std::string>(&got)) throw std::runtime_error(*failure);
  return std::get<0>(std::move(got));
}

LintState build_lint_state() {
  LintState state;
  info("building base MeCab tokenizer...");
  mecab_dict::LoadedTokenizer base = mecab_dict::load_mecab_tokenizer();
  if (!base.ok()) throw std::runtime_error(base.failure);
  // Must come first: dictionary() dereferences base_tokenizer.
  state.base_tokenizer = std::move(base.tokenizer);
  // A copy, so the law-name slot's build does not reach back into the state.
  const vescor::SharedDictionary dictionary = state.dictionary();

  info("initializing dravik linter...");
  // The first copy is built now, so a broken configuration fails start-up. The lambda, holding the
  // dictionary by value, builds the further copies.
  state.dravik_linter = std::make_unique<FacadePool<LintFacade>>(
      kDravikLinterLabel, dravik_linter_capacity(), build_dravik_linter(dictionary),
      [dictionary] { return build_dravik_linter(dictionary); });

  info("initializing youjiyougo (JBN) linter...");
  state.youjiyougo_jbn = std::make_unique<Guarded<YoujiyougoStore>>(
      kYoujiyougoJbnLabel, build_youjiyougo_store(dictionary, YoujiyougoVariant::Jbn));

  info("initializing youjiyougo (KEIHYO) linter...");
  state.youjiyougo_keihyo = std::make_unique<Guarded<YoujiyougoStore>>(
      kYoujiyougoKeihyoLabel, build_youjiyougo_store(dictionary, YoujiyougoVariant::Keihyo));

  info("initializing notation-unify linter...");
  LintFacade notation = create_dravik_linter(share_tokenizer(dictionary), notation_unify_config());
  // Drawn once per build, so a rebuilt state gets a new session id.
  const Uuid session = new_v4_uuid();
  const std::string session_text = format_uuid(session);
  kovo::log::event(kovo::log::Level::Info, kLintStateTarget, "notation-unify server session initialized",
                   {{"server_session_id", session_text}});
  state.notation_unify_state = std::make_unique<Guarded<NotationUnifyState>>(
      kNotationUnifyLabel, NotationUnifyState{std::move(notation), session});

  info("linters initialized");
  // The lazy holders come last and start empty; prh holds an empty optional until its first
  // initialisation.
  state.passive_voice_slot = std::make_unique<BuildOnceSlot<Guarded<LintFacade>>>();
  state.law_name_slot =
      std::make_unique<LawNameSlot>([dictionary] { return build_law_name_linter(dictionary); });
  state.prh_linter =
      std::make_unique<Guarded<std::optional<LintStorePair>>>(kPrhLinterLabel, std::optional<LintStorePair>());
  return state;
}

}  // namespace kovo_server
