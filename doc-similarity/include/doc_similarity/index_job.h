// The body of an index run: local folders first, then the Box sources
// through the Box indexer (supplied by the caller), reporting only through
// the job registry. Per-folder failures are recorded, never fatal.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "doc_similarity/config.h"
#include "doc_similarity/engine.h"
#include "doc_similarity/jobs.h"

namespace doc_similarity {

// docx, xlsx, pptx, md, txt.
std::vector<std::string> default_index_extensions();

// False when the run was cancelled (the job is then already cancelled).
bool index_local_folders(const std::vector<std::string>& folders, DocSimilarityEngine& engine, JobRegistry& jobs,
                         const std::string& job_id, const std::vector<std::string>& extensions);

// One Box source through the Box indexer: nothing on success, else the error.
using BoxSourceIndexer = std::function<std::optional<BoxIndexError>(const BoxSource&)>;

struct IndexRunInputs {
  std::string job_id;
  std::vector<std::string> local_folders;
  std::vector<BoxSource> box_sources;
  std::vector<std::string> extensions;
  bool box_phase = false;    // credentials present and Box sources configured
  bool box_skipped = false;  // Box sources configured, no credentials
  bool catalog_available = true;
};

// Runs the job to its end; `box_auth_required` is set when Box refuses the tokens.
void run_index_job(const IndexRunInputs& in, DocSimilarityEngine& engine, JobRegistry& jobs,
                   const BoxSourceIndexer& index_box_source, bool& box_auth_required);

}  // namespace doc_similarity
