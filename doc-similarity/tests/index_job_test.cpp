/*
 * Tests the index job runner: local folders, then optional Box sources, all reported through a
 * JobRegistry job. An 8-dimension dummy engine stands in for real embeddings. Per-folder and
 * per-file failures are collected as "path: message" strings in the job's progress while the other
 * folders and files still go in. Cancellation, Box authorization failures and a skipped Box phase
 * are checked through the job's final snapshot.
 */
#include "doc_similarity/index_job.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "doc_similarity/wipe.h"

namespace doc_similarity {
namespace {

namespace fs = std::filesystem;

struct IndexJobTest : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("kovo-index-job-" + std::to_string(::getpid()));
  // std::get<0> takes the engine from the builder's result; it is built once per test.
  std::shared_ptr<DocSimilarityEngine> engine = std::get<0>(build_dummy_engine(8));
  JobRegistry jobs;
  void SetUp() override {
    fs::create_directories(dir / "a");
    std::ofstream(dir / "a" / "規程.md") << "# 総則\n\nこの規程は、従業員の服務規律を定める。\n";
  }
  void TearDown() override { fs::remove_all(dir); }
  // Indexes folder a alone; the job's progress.
  JobProgress index_folder_a() {
    // Each call starts a new one-folder job, so the progress returned belongs to this run alone.
    auto id = *jobs.start_job(JobKind::Index, 1);
    EXPECT_TRUE(index_local_folders({(dir / "a").string()}, *engine, jobs, id, default_index_extensions()));
    return jobs.job_snapshot(id)->progress;
  }
};

TEST_F(IndexJobTest, LocalPhaseCountsAndErrors) {
  auto id = *jobs.start_job(JobKind::Index, 3);
  // One good folder, a drive root and a file path, given in that order.
  const std::vector<std::string> folders{(dir / "a").string(), "D:\\", (dir / "a" / "規程.md").string()};
  // The run returns true even though two of the three entries failed, since it was not cancelled.
  EXPECT_TRUE(index_local_folders(folders, *engine, jobs, id, default_index_extensions()));
  auto job = *jobs.job_snapshot(id);
  // Rejected entries still count toward folder_done, so it reaches the total of 3.
  EXPECT_EQ(job.progress.folder_done, 3u);
  EXPECT_EQ(job.progress.ingested, 1u);
  ASSERT_EQ(job.progress.errors.size(), 2u);
  // Errors keep the input order, and each is prefixed with the folder exactly as it was given.
  EXPECT_EQ(job.progress.errors[0], "D:\\: folder rejected by policy: drive root is too broad");
  EXPECT_EQ(job.progress.errors[1], folders[2] + ": orvane: not a directory: " + folders[2]);
}

TEST_F(IndexJobTest, FailedFilesAreNamedInTheJobAndTheOthersGoIn) {
  // A .docx that is not a zip package fails parsing, while the markdown file beside it is still
  // ingested.
  std::ofstream(dir / "a" / "broken.docx") << "not a package";
  const JobProgress progress = index_folder_a();
  EXPECT_EQ(progress.ingested, 1u);
  EXPECT_EQ(progress.failed, 1u);
  ASSERT_EQ(progress.errors.size(), 1u);
  EXPECT_TRUE(progress.errors[0].starts_with((dir / "a" / "broken.docx").string() + ": parse: zip: "))
      << progress.errors[0];
}

TEST_F(IndexJobTest, AWorksheetThatDoesNotParseIsNamedInTheJob) {
  const char* testdata = std::getenv("KOVO_TESTDATA_DIR");
  // A workbook whose worksheet part is cut short; the error names both the file and the inner
  // part.
  fs::copy_file(fs::path(testdata ? testdata : "testdata") / "workbooks" / "cut-sheet.xlsx", dir / "a" / "名簿.xlsx");
  const JobProgress progress = index_folder_a();
  EXPECT_EQ(progress.ingested, 1u);
  EXPECT_EQ(progress.failed, 1u);
  ASSERT_EQ(progress.errors.size(), 1u);
  EXPECT_EQ(progress.errors[0], (dir / "a" / "名簿.xlsx").string() +
                                    ": parse: xlsx: xl/worksheets/sheet1.xml: XML error: no element found at line 1, column 1664");
}

TEST_F(IndexJobTest, FolderPolicyIsDecidedOnTheResolvedPath) {
  // The link itself sits in a temporary folder, but the folder it points to is what the policy
  // judges. The error still shows the link path.
  fs::create_directory_symlink("/etc", dir / "etc-link");
  auto id = *jobs.start_job(JobKind::Index, 1);
  EXPECT_TRUE(index_local_folders({(dir / "etc-link").string()}, *engine, jobs, id, default_index_extensions()));
  auto job = *jobs.job_snapshot(id);
  ASSERT_EQ(job.progress.errors.size(), 1u);
  EXPECT_EQ(job.progress.errors[0], (dir / "etc-link").string() + ": folder rejected by policy: system directory is not indexable");
}

TEST_F(IndexJobTest, CancelBeforeFirstFolder) {
  auto id = *jobs.start_job(JobKind::Index, 1);
  // A cancel requested before the run starts makes it return false at once, with Cancelled and no
  // folder done.
  jobs.request_cancel(id);
  EXPECT_FALSE(index_local_folders({(dir / "a").string()}, *engine, jobs, id, default_index_extensions()));
  EXPECT_EQ(jobs.job_snapshot(id)->state, JobState::Cancelled);
  EXPECT_EQ(jobs.job_snapshot(id)->progress.folder_done, 0u);
}

TEST_F(IndexJobTest, BoxPhaseOutcomes) {
  // The total of 3 is one local folder plus two Box sources.
  auto id = *jobs.start_job(JobKind::BoxIndex, 3);
  IndexRunInputs in;
  in.job_id = id;
  in.local_folders = {(dir / "a").string()};
  in.extensions = default_index_extensions();
  in.box_phase = true;
  in.box_sources = {BoxSource{"1"}, BoxSource{"2"}};
  bool auth_required = false;
  // The callback fails only folder "2", with an authorization error that remains after a token
  // refresh.
  run_index_job(in, *engine, jobs,
                [](const BoxSource& s) -> std::optional<BoxIndexError> {
                  if (s.box_folder_id == "2") return BoxIndexError{BoxIndexError::UnauthorizedAfterRefresh{}};
                  return std::nullopt;
                },
                auth_required);
  auto job = *jobs.job_snapshot(id);
  // A Box failure is recorded as an error and sets auth_required, but the job still ends
  // Succeeded.
  EXPECT_EQ(job.state, JobState::Succeeded);
  EXPECT_EQ(job.progress.folder_done, 3u);
  EXPECT_EQ(job.progress.errors, std::vector<std::string>{"box folder 2: unauthorized even after token refresh"});
  EXPECT_TRUE(auth_required);

  auto skipped = *jobs.start_job(JobKind::Index, 0);
  IndexRunInputs none;
  none.job_id = skipped;
  none.box_skipped = true;
  // With box_skipped set, the run records exactly one error, and it is given an empty callback.
  run_index_job(none, *engine, jobs, {}, auth_required);
  EXPECT_EQ(jobs.job_snapshot(skipped)->progress.errors.size(), 1u);
}

}  // namespace
}  // namespace doc_similarity
