/*
 * Tests sync_document_session against a DocumentSessionStore. Each call carries a session id, a
 * new revision, the revision the caller believes is stored, and either a full XML snapshot or a
 * patch list. A call returns the parsed document or a SyncError whose full_snapshot_required flag
 * tells the caller whether to resend a snapshot. The tests cover the order of argument checks,
 * revision matching, and which failures keep or drop a session. They also cover the reset flag,
 * eviction once 32 sessions exist, and an exception thrown by an injected reader.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "document_session/session_store.h"

namespace document_session {
namespace {

// Declares the w and w14 namespace prefixes that the generated paragraphs use.
const char* const kHead =
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\"><w:body>";
const char* const kTail = "</w:body></w:document>";

std::string p(const std::string& id, const std::string& text) {
  return "<w:p w14:paraId=\"" + id + "\"><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}
std::string doc(const std::string& inner) { return kHead + inner + kTail; }

// Records the error message as a non-fatal test failure when the sync did not succeed.
const SyncOutcome& ok(const SyncResult& r) {
  if (!r.ok()) ADD_FAILURE() << r.error().message;
  return r.value();
}
// Returns a default SyncError after recording a failure when the sync unexpectedly succeeded.
SyncError err(const SyncResult& r) {
  if (!r.ok()) return r.error();
  ADD_FAILURE() << "expected an error";
  return {};
}

// The snapshot form passes XML with no patches, and the patch form passes no XML; passing both is
// rejected.
SyncResult snapshot(DocumentSessionStore& s, const std::string& id, uint64_t rev, std::optional<uint64_t> known,
                    const std::string& xml) {
  return sync_document_session(s, id, rev, known, xml, {});
}
SyncResult patch(DocumentSessionStore& s, const std::string& id, uint64_t rev, std::optional<uint64_t> known,
                 std::vector<SessionPatch> patches) {
  return sync_document_session(s, id, rev, known, std::nullopt, std::move(patches));
}

// Accepted ids are 1 to 128 characters. Underscore, space, non-ASCII bytes, an embedded NUL and
// the empty string are rejected.
TEST(SessionId, Limits) {
  EXPECT_TRUE(is_valid_session_id(std::string(128, 'a')));
  EXPECT_TRUE(is_valid_session_id("Ab-09"));
  // The length argument keeps the NUL byte, which the C-string constructor would stop at.
  for (const std::string& bad : {std::string(), std::string(129, 'a'), std::string("a_b"), std::string("a b"),
                                std::string("\xC3\xA9"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(is_valid_session_id(bad)) << bad;
  }
}

// Both argument errors are reported before any lookup or parse ("not xml" is never parsed), leave
// the store empty and do not ask for a snapshot.
TEST(Sync, ArgumentChecksComeFirst) {
  DocumentSessionStore store;
  const auto e1 = err(snapshot(store, "bad id", 1, std::nullopt, doc(p("11", "a"))));
  EXPECT_EQ(e1.message, "invalid document session id");
  EXPECT_FALSE(e1.full_snapshot_required);
  const auto e2 = err(sync_document_session(store, "s", 1, std::nullopt, std::string("not xml"), {Delete{"11"}}));
  EXPECT_EQ(e2.message, "full_xml and patches are mutually exclusive");
  EXPECT_FALSE(e2.full_snapshot_required);
  EXPECT_EQ(store.size(), 0u);
}

// The first snapshot of a new session reports no reset. The patch's known revision 5 matches the
// stored one. The nullopt anchor puts 33 first, so "z" is paragraph 0 and the replaced 22 is
// paragraph 2. Parsed paragraph texts keep their trailing "\r".
TEST(Sync, SnapshotThenPatches) {
  DocumentSessionStore store;
  const SyncResult r1 = snapshot(store, "s", 5, std::nullopt, doc(p("11", "a") + p("22", "b")));
  const auto& first = ok(r1);
  EXPECT_FALSE(first.reset);
  EXPECT_EQ(first.revision, 5u);
  ASSERT_EQ(first.document.paragraphs.size(), 2u);

  auto r = patch(store, "s", 6, 5, {Replace{"22", p("22", "c")}, InsertAfter{std::nullopt, p("33", "z")}});
  const auto& second = ok(r);
  EXPECT_FALSE(second.reset);
  ASSERT_EQ(second.document.paragraphs.size(), 3u);
  EXPECT_EQ(second.document.paragraphs[0].text, "z\r");
  EXPECT_EQ(second.document.paragraphs[2].text, "c\r");
  EXPECT_EQ(store.revision_of("s"), 6u);

  // A lower revision is stored as given.
  EXPECT_EQ(ok(patch(store, "s", 2, 6, {Delete{"33"}})).revision, 2u);
  EXPECT_EQ(store.revision_of("s"), 2u);
}

// The kept rows leave the stored XML as it was. A missing or wrong known revision asks for a full
// snapshot, while an empty patch list with the right revision does not. For the unknown session,
// "not found" wins over the empty-patch check.
TEST(Sync, PatchFailuresAndTheirEffects) {
  DocumentSessionStore store;
  const std::string xml = doc(p("11", "a"));
  ok(snapshot(store, "s", 1, std::nullopt, xml));

  struct Case {
    std::optional<uint64_t> known;
    std::vector<SessionPatch> patches;
    std::string message;
    bool full;
  } kept[] = {
      {std::nullopt, {Delete{"11"}}, "revision mismatch", true},
      {7, {Delete{"11"}}, "revision mismatch", true},
      {1, {}, "patches or full_xml is required", false},
  };
  for (const Case& c : kept) {
    const auto e = err(patch(store, "s", 2, c.known, c.patches));
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.full_snapshot_required, c.full);
    EXPECT_EQ(store.xml_of("s"), xml);
  }
  const auto unknown = err(patch(store, "other", 2, 1, {}));
  EXPECT_EQ(unknown.message, "document session not found");
  EXPECT_TRUE(unknown.full_snapshot_required);

  // The first Delete succeeds and the second fails. The message gains a "patch failed: " prefix,
  // and the partly patched session is not kept.
  const auto failed = err(patch(store, "s", 2, 1, {Delete{"11"}, Delete{"99"}}));
  EXPECT_EQ(failed.message, "patch failed: paragraph not found: paraId=99");
  EXPECT_TRUE(failed.full_snapshot_required);
  // Even with the old known revision 1, the session is gone rather than rolled back.
  EXPECT_EQ(err(patch(store, "s", 3, 1, {Delete{"11"}})).message, "document session not found");
}

// The fragment passes the w:p-only fragment check, but its unclosed w:r fails the reparse of the
// patched XML. That failure removes the session.
TEST(Sync, ParseFailureAfterPatchDropsSession) {
  DocumentSessionStore store;
  ok(snapshot(store, "s", 1, std::nullopt, doc(p("11", "a"))));
  const auto e = err(patch(store, "s", 2, 1, {Replace{"11", "<w:p><w:r></w:p>"}}));
  // rfind at position 0 is a prefix test.
  EXPECT_EQ(e.message.rfind("parse failed after patch: XML parse error: ", 0), 0u) << e.message;
  EXPECT_TRUE(e.full_snapshot_required);
  EXPECT_EQ(store.size(), 0u);
}

// Reset is false for a new session even with a known revision (9) and false when known equals the
// stored revision (3 then 4). It is true when known is missing or differs from the stored one (1
// against 2).
TEST(Sync, ResetFlag) {
  DocumentSessionStore store;
  EXPECT_FALSE(ok(snapshot(store, "s", 1, 9, doc(p("11", "a")))).reset);
  EXPECT_TRUE(ok(snapshot(store, "s", 2, std::nullopt, doc(p("11", "a")))).reset);
  EXPECT_TRUE(ok(snapshot(store, "s", 3, 1, doc(p("11", "a")))).reset);
  EXPECT_FALSE(ok(snapshot(store, "s", 4, 3, doc(p("11", "a")))).reset);
}

// An unparsable snapshot neither requires a snapshot nor replaces the session. The later patch
// with known 1 succeeds against the old XML and revision.
TEST(Sync, BadSnapshotKeepsPreviousSession) {
  DocumentSessionStore store;
  ok(snapshot(store, "s", 1, std::nullopt, doc(p("11", "a"))));
  const auto e = err(snapshot(store, "s", 2, 1, "<w:document><w:body>"));
  EXPECT_EQ(e.message.rfind("full snapshot parse failed: XML parse error: ", 0), 0u) << e.message;
  EXPECT_FALSE(e.full_snapshot_required);
  ok(patch(store, "s", 3, 1, {Delete{"11"}}));
}

// With 32 sessions stored, a new session evicts the one least recently synced with success. s0's
// failing patch does not refresh it, while s1's patch and s2's snapshot do. So s0 goes first and
// s3 next. Events are filtered by message to catch only evictions.
TEST(Sync, EvictsTheLeastRecentlySynced) {
  std::vector<std::string> evicted;
  DocumentSessionStore store(nullptr, [&](const SessionEvent& e) {
    if (e.message == "evicting oldest document session") evicted.emplace_back(e.session_id);
  });
  const std::string xml = doc(p("11", "a"));
  for (int i = 0; i < 32; ++i) ok(snapshot(store, "s" + std::to_string(i), 1, std::nullopt, xml));
  // s0 keeps failing, so its age is not refreshed; s1 is refreshed by a patch.
  err(patch(store, "s0", 2, 5, {Delete{"11"}}));
  ok(patch(store, "s1", 2, 1, {InsertAfter{"11", "<w:p/>"}}));
  ok(snapshot(store, "s2", 2, 1, xml));
  EXPECT_TRUE(evicted.empty());
  // A new session whose snapshot fails to parse is not inserted and evicts nothing.
  err(snapshot(store, "new-bad", 1, std::nullopt, "<broken"));
  EXPECT_EQ(store.size(), 32u);
  ok(snapshot(store, "new", 1, std::nullopt, xml));
  EXPECT_EQ(evicted, std::vector<std::string>{"s0"});
  ok(snapshot(store, "new2", 1, std::nullopt, xml));
  EXPECT_EQ(evicted, (std::vector<std::string>{"s0", "s3"}));
  EXPECT_EQ(store.size(), 32u);
  EXPECT_TRUE(store.revision_of("s1").has_value());
}

TEST(Sync, FaultInsideTheLockDropsOnlyThatSession) {
  bool explode = false;
  // This reader delegates to parse_ooxml_package until explode is set, then throws from inside the
  // sync.
  DocumentSessionStore store(
      [&](std::string_view text) {
        if (explode) throw std::runtime_error("reader fault");
        return ooxml_parser::parse_ooxml_package(text, {});
      },
      nullptr);
  ok(snapshot(store, "a", 1, std::nullopt, doc(p("11", "a"))));
  ok(snapshot(store, "b", 1, std::nullopt, doc(p("11", "b"))));
  explode = true;
  // The exception leaves sync_document_session unchanged.
  EXPECT_THROW(patch(store, "a", 2, 1, {Delete{"11"}}), std::runtime_error);
  explode = false;
  // The session being synced when the fault occurred is removed, while "b" stays usable.
  EXPECT_FALSE(store.revision_of("a").has_value());
  EXPECT_EQ(err(patch(store, "a", 2, 1, {Delete{"11"}})).message, "document session not found");
  ok(patch(store, "b", 2, 1, {Delete{"11"}}));
}

}  // namespace
}  // namespace document_session
