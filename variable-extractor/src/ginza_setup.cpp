#include "variable_extractor/ginza_setup.h"

#include <cstdlib>

#include "common/log/log.h"
#include "plimb/ginza.h"
#include "plimb/japanese_tokenizer.h"
#include "plimb/regex_tokenizer.h"
#include "variable_extractor/vescor_analyser.h"

namespace variable_extractor {

namespace {

constexpr std::string_view kTarget = "kovo_server::routes::variable_extractor";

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
  // Only a missing variable means "no pipeline": an empty one names the
  // current folder, like any other relative path.
  if (!path) {
    filled_.store(1, std::memory_order_release);
    return {GinzaSetupState::NotConfigured, nullptr};
  }

  attempts_.fetch_add(1);
  {
    // The bundle (weights of up to a gigabyte) goes as soon as the pipeline
    // is built or refused; only the pipeline is kept.
    auto bundle = kovo::plimb::load_bundle(*path, ginza_bundle_limits());
    if (bundle) {
      auto pipeline = kovo::plimb::validate_ginza_bundle(*bundle, options_.backends);
      if (pipeline) {
        pipeline_ = std::make_shared<const kovo::plimb::LanguagePipeline>(std::move(pipeline).value());
        filled_.store(2, std::memory_order_release);
        return {GinzaSetupState::Ready, pipeline_};
      }
    }
  }
  // The cause stays unlogged, like the path: the event says only that a
  // configured bundle could not be set up. The slot stays empty, so the next
  // request tries again.
  kovo::log::event(kovo::log::Level::Error, kTarget, "failed to initialize Plimb GiNZA extractor",
                   {{"bundle_path_configured", "true"}});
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
      default_tokenizer_backends()});
  return setup.get();
}

}  // namespace variable_extractor
