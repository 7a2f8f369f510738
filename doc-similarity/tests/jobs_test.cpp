/*
 * Tests JobRegistry, which lets only one job run at a time whatever its kind and keeps finished
 * jobs readable by id. Unknown ids give false or an empty snapshot instead of failing. A second
 * test pins the exact JSON that job_snapshot_json writes for a running Box job.
 */
#include "doc_similarity/jobs.h"

#include <gtest/gtest.h>

namespace doc_similarity {
namespace {

TEST(JobRegistry, OneRunningJobOfAnyKind) {
  JobRegistry jobs;
  auto wipe = jobs.start_job(JobKind::Wipe, 0);
  ASSERT_TRUE(wipe);
  // A new job's id is 36 characters long.
  EXPECT_EQ(wipe->size(), 36u);
  // Any running job blocks a new start, even one of another kind.
  EXPECT_FALSE(jobs.start_job(JobKind::Index, 3));
  jobs.succeed_job(*wipe);
  auto index = jobs.start_job(JobKind::Index, 3);
  ASSERT_TRUE(index);
  EXPECT_EQ(jobs.job_snapshot(*wipe)->state, JobState::Succeeded);
  // A finished job cannot be cancelled, and its cancel flag stays unset.
  EXPECT_FALSE(jobs.request_cancel(*wipe));
  EXPECT_FALSE(jobs.job_snapshot(*wipe)->cancel_requested);
  EXPECT_TRUE(jobs.request_cancel(*index));
  EXPECT_TRUE(jobs.is_cancel_requested(*index));
  // Unknown ids give false or an empty snapshot, and failing one does nothing.
  EXPECT_FALSE(jobs.is_cancel_requested("missing"));
  jobs.fail_job("missing", "x");
  EXPECT_FALSE(jobs.job_snapshot("missing"));
  jobs.fail_job(*index, "boom");
  EXPECT_EQ(jobs.job_snapshot(*index)->progress.errors, std::vector<std::string>{"boom"});
  EXPECT_FALSE(jobs.update("missing", [](IndexJob&) {}));
}

TEST(JobRegistry, SnapshotKeys) {
  JobRegistry jobs;
  auto id = *jobs.start_job(JobKind::BoxIndex, 2);
  jobs.update(id, [](IndexJob& j) {
    j.progress.folder_done = 1;
    j.progress.errors.push_back("D:\\: folder rejected by policy: drive root is too broad");
    j.progress.box_listed = 7;
  });
  auto job = *jobs.job_snapshot(id);
  // The copy's start time is pinned so the expected JSON can be written out in full.
  job.started_at_unix = 100;
  EXPECT_EQ(job_snapshot_json(job),
            "{\"id\":\"" + id +
                "\",\"kind\":\"box-index\",\"state\":\"running\",\"startedAtUnix\":100,\"finishedAtUnix\":null,"
                "\"cancelRequested\":false,\"progress\":{\"folderDone\":1,\"folderTotal\":2,\"ingested\":0,"
                "\"unchanged\":0,\"failed\":0,\"totalChunks\":0,\"errors\":[\"D:\\\\: folder rejected by policy: "
                "drive root is too broad\"],\"boxListed\":7,\"boxIngested\":0,\"boxMetaUpdated\":0,\"boxDeleted\":0,"
                "\"boxFailed\":0,\"boxSkipped\":0}}");
}

}  // namespace
}  // namespace doc_similarity
