/*
 * Runs one indexing job: each local folder is indexed in turn, then the Box sources if the Box
 * phase is on, with progress, capped error lists and the final state recorded in a shared job
 * registry. Cancellation is checked before each local folder and once at the end.
 */
#include "doc_similarity/index_job.h"

namespace doc_similarity {

std::vector<std::string> default_index_extensions() { return {"docx", "xlsx", "pptx", "md", "txt"}; }

// Returns false only when a cancel request is found, after marking the job cancelled; the folder
// in progress when the request arrives still completes.
bool index_local_folders(const std::vector<std::string>& folders, DocSimilarityEngine& engine, JobRegistry& jobs,
                         const std::string& job_id, const std::vector<std::string>& extensions) {
  for (const std::string& folder : folders) {
    if (jobs.is_cancel_requested(job_id)) {
      jobs.cancel_job(job_id);
      return false;
    }
    // A file that fails is named in the job with its reason (a file beyond
    // the per-file budget, a damaged package), as the Box phase does.
    std::vector<std::string> failures;
    auto result = engine.index_folder(folder, std::nullopt, extensions, [&](const IngestEvent& event) {
      if (event.kind == IngestEvent::Kind::Failed && failures.size() < kMaxJobErrors)
        failures.push_back(event.path.string() + ": " + event.text);
    });
    // The folder counts as done whether or not indexing succeeded; its per-file failures are
    // appended only while the error list is below kMaxJobErrors.
    jobs.update(job_id, [&](IndexJob& job) {
      JobProgress& p = job.progress;
      p.folder_done += 1;
      for (std::string& failure : failures)
        if (p.errors.size() < kMaxJobErrors) p.errors.push_back(std::move(failure));
      if (result.ok()) {
        const DirectoryIngestSummary* s = &result.value();
        p.ingested += s->ingested;
        p.unchanged += s->unchanged;
        p.failed += s->failed;
        p.total_chunks += s->chunks;
      } else {
        p.errors.push_back(folder + ": " + result.error().show());
      }
    });
  }
  return true;
}

void run_index_job(const IndexRunInputs& in, DocSimilarityEngine& engine, JobRegistry& jobs,
                   const BoxSourceIndexer& index_box_source, bool& box_auth_required) {
  // A cancelled local phase ends the run here, as the job has already been marked cancelled.
  if (!index_local_folders(in.local_folders, engine, jobs, in.job_id, in.extensions)) return;
  auto append_error = [&](std::string text) {
    jobs.update(in.job_id, [&](IndexJob& job) { job.progress.errors.push_back(std::move(text)); });
  };
  if (in.box_phase && !in.catalog_available) {
    // Box sources that were requested but whose catalog cannot be opened are reported as one job
    // error instead of being processed.
    append_error("Box カタログ DB を開けないため Box ソースを処理できません");
  } else if (in.box_phase) {
    for (const BoxSource& source : in.box_sources) {
      const std::optional<BoxIndexError> error = index_box_source(source);
      // A cancelled Box source returns at once, without counting the source and without the final
      // state step below.
      if (error && std::holds_alternative<BoxIndexError::Cancelled>(error->cause)) return;
      // Token errors and a rejection that persists after a refresh set the caller's flag that Box
      // sign-in is needed; the loop still continues with the next source.
      if (error && (std::holds_alternative<BoxTokenError>(error->cause) ||
                    std::holds_alternative<BoxIndexError::UnauthorizedAfterRefresh>(error->cause)))
        box_auth_required = true;
      jobs.update(in.job_id, [&](IndexJob& job) {
        job.progress.folder_done += 1;
        if (error) job.progress.errors.push_back("box folder " + source.box_folder_id + ": " + error->show());
      });
    }
  } else if (in.box_skipped) {
    append_error("Box 未ログインのため Box ソースをスキップしました (ローカルフォルダのみ処理)");
  }
  if (jobs.is_cancel_requested(in.job_id)) {
    jobs.cancel_job(in.job_id);
  } else {
    jobs.succeed_job(in.job_id);
  }
}

}  // namespace doc_similarity
