// The Japanese named-entity pipeline of the extractor, built at most once per
// process from the bundle directory named by KOVO_GINZA_BUNDLE_PATH.
//
//   auto got = variable_extractor::ginza_pipeline();
//   switch (got.state) {
//     case GinzaSetupState::Ready:         use(*got.pipeline); break;
//     case GinzaSetupState::NotConfigured: extract without entities; break;
//     case GinzaSetupState::Failed:        answer "ginza_unavailable"; break;
//   }
//
// The variable is read on first use. Missing: no pipeline for the rest of the
// process. Present, even empty (the current folder): the bundle is loaded
// under fixed limits, checked and built; the pipeline is then shared
// read-only by every later call. A failed set-up logs one event (neither the
// path nor the cause) and leaves the slot empty, so the next call reads the
// variable again and tries again.
//
// Thread safety: get() may be called from any number of threads; one set-up
// runs at a time; reading a filled slot takes no lock.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "plimb/bundle.h"
#include "plimb/pipeline.h"

namespace variable_extractor {

enum class GinzaSetupState { Ready, NotConfigured, Failed };

struct GinzaSetupOutcome {
  GinzaSetupState state = GinzaSetupState::Failed;
  std::shared_ptr<const kovo::plimb::LanguagePipeline> pipeline;  // Ready only
};

// The fixed limits of the set-up.
kovo::plimb::BundleLimits ginza_bundle_limits();

struct GinzaSetupOptions {
  // The configured bundle path; nothing when the variable is missing.
  std::function<std::optional<std::string>()> bundle_path;
  kovo::plimb::TokenizerBackends backends;
};

class GinzaPipelineSetup {
 public:
  explicit GinzaPipelineSetup(GinzaSetupOptions options);
  GinzaPipelineSetup(const GinzaPipelineSetup&) = delete;
  GinzaPipelineSetup& operator=(const GinzaPipelineSetup&) = delete;

  GinzaSetupOutcome get();
  // Number of set-ups that ran (loads attempted), for tests.
  int attempts() const;

 private:
  GinzaSetupOptions options_;
  std::atomic<int> filled_{0};  // 0 empty, 1 no pipeline, 2 pipeline
  std::shared_ptr<const kovo::plimb::LanguagePipeline> pipeline_;
  std::mutex setup_lock_;
  std::atomic<int> attempts_{0};
};

// The backends of the tokenizer kinds this program builds.
kovo::plimb::TokenizerBackends default_tokenizer_backends();

// The process-wide set-up over KOVO_GINZA_BUNDLE_PATH.
GinzaSetupOutcome ginza_pipeline();

}  // namespace variable_extractor
