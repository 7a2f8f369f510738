#include "variable_extractor/ginza_setup.h"

#include <array>
#include <cstdlib>

#include "common/log/log.h"
#include "plimb/ginza.h"
#include "plimb/japanese_tokenizer.h"
#include "plimb/regex_tokenizer.h"
#include "variable_extractor/vescor_analyser.h"

namespace variable_extractor {

namespace {

constexpr std::string_view kTarget = "kovo_server::routes::variable_extractor";

constexpr std::array<std::string_view, 12> kBundleErrorNames = {
    "i/o error",       "manifest refused",       "missing file",        "invalid weights file",
    "missing tensor",  "tensor key used twice",  "tensor shape differs", "tensor dtype differs",
    "F32 data length", "U64 data length",        "size limit exceeded", "file outside the bundle"};

constexpr std::array<std::string_view, 16> kPipelineErrorNames = {
    "tokenizer build",       "tokenizer run",         "tok2vec",              "parser",
    "ner",                   "sentencizer",           "senter",               "entity ruler",
    "senter and sentencizer", "duplicate component",  "missing component",    "invalid upstream",
    "conflicting upstream",  "ruler before ner",      "language mismatch",    "unsupported language"};

// What went wrong, told without the bundle's path (the path names a folder
// of the user's and stays out of the log).
std::string bundle_cause(const kovo::plimb::BundleError& e) {
  return "bundle load failed: " + std::string(kBundleErrorNames[static_cast<std::size_t>(e.kind)]);
}

std::string ginza_cause(const kovo::plimb::GinzaError& e) {
  using Kind = kovo::plimb::GinzaError::Kind;
  if (e.kind != Kind::PipelineFailure) return "bundle check failed: " + e.describe();
  const kovo::plimb::PipelineError& p = e.pipeline;
  if (p.kind == kovo::plimb::PipelineError::Kind::TokenizerBuild &&
      p.tokenizer.kind == kovo::plimb::TokenizerError::Kind::BackendDisabled) {
    return "pipeline build failed: " + p.tokenizer.text();
  }
  return "pipeline build failed: " + std::string(kPipelineErrorNames[static_cast<std::size_t>(p.kind)]);
}

}  // namespace

// The runtime's default limits are the fixed limits of this set-up.
kovo::plimb::BundleLimits ginza_bundle_limits() { return kovo::plimb::BundleLimits{}; }

GinzaPipelineSetup::GinzaPipelineSetup(GinzaSetupOptions options) : options_(std::move(options)) {}

int GinzaPipelineSetup::attempts() const { return attempts_.load(); }

GinzaSetupOutcome GinzaPipelineSetup::get() {
  auto filled = [this]() -> std::optional<GinzaSetupOutcome> {
    switch (filled_.load(std::memory_order_acquire)) {
      case 1: return GinzaSetupOutcome{GinzaSetupState::NotConfigured, nullptr};
      case 2: return GinzaSetupOutcome{GinzaSetupState::Ready, pipeline_};
      default: return std::nullopt;
    }
  };
  if (auto done = filled()) return *done;
  std::lock_guard lock(setup_lock_);
  if (auto done = filled()) return *done;

  const std::optional<std::string> path = options_.bundle_path ? options_.bundle_path() : std::nullopt;
  // An empty value would name the working directory, which is never meant.
  if (!path || path->empty()) {
    filled_.store(1, std::memory_order_release);
    return {GinzaSetupState::NotConfigured, nullptr};
  }
  const auto now = std::chrono::steady_clock::now();
  if (now < retry_after_) return {GinzaSetupState::Failed, nullptr};

  attempts_.fetch_add(1);
  std::string cause;
  auto bundle = kovo::plimb::load_bundle(*path, ginza_bundle_limits());
  if (bundle) {
    auto pipeline = kovo::plimb::validate_ginza_bundle(*bundle, options_.backends);
    if (pipeline) {
      pipeline_ = std::make_shared<const kovo::plimb::LanguagePipeline>(std::move(pipeline).value());
      filled_.store(2, std::memory_order_release);
      return {GinzaSetupState::Ready, pipeline_};
    }
    cause = ginza_cause(pipeline.error());
  } else {
    cause = bundle_cause(bundle.error());
  }
  kovo::log::event(kovo::log::Level::Error, kTarget, "failed to initialize Plimb GiNZA extractor",
                   {{"bundle_path_configured", "true"}, {"cause", cause, true}});
  backoff_ = backoff_.count() == 0 ? options_.first_backoff : std::min(backoff_ * 2, options_.max_backoff);
  retry_after_ = std::chrono::steady_clock::now() + backoff_;
  return {GinzaSetupState::Failed, nullptr};
}

kovo::plimb::TokenizerBackends default_tokenizer_backends() {
  kovo::plimb::TokenizerBackends backends;
  backends.regex = kovo::plimb::regex_tokenizer_backend();
  backends.japanese = kovo::plimb::japanese_tokenizer_backend(std::make_shared<VescorAnalyser>());
  return backends;
}

GinzaSetupOutcome ginza_pipeline() {
  static GinzaPipelineSetup setup(GinzaSetupOptions{
      [] {
        const char* value = std::getenv("KOVO_GINZA_BUNDLE_PATH");
        return value == nullptr ? std::nullopt : std::optional<std::string>(value);
      },
      default_tokenizer_backends(), std::chrono::milliseconds(1000), std::chrono::milliseconds(60'000)});
  return setup.get();
}

}  // namespace variable_extractor
