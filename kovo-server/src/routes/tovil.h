#pragma once
// The law-link routes: POST /tovil/parse (links of one text) and POST
// /tovil/sync (links of a whole document kept per session, updated by full
// snapshots or sparse patches). Both answer every outcome with HTTP 200 and a
// JSON "status"; without the law-link store (no --enable-tovil, or its
// initialisation failed) they answer "tovil/parse called but tovil is not
// enabled" without reading the body.
//
// Decoding, parsing and writing the reply all run on the blocking threads,
// never on the connection's thread, and stop when the client leaves. A reply
// longer than one step goes out in pieces as the client reads them (chunked
// on HTTP/1.1), each written from the parse's records when it is asked for.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_state.h"
#include "common/json/writer.h"
#include "http/router.h"
#include "tovil_core/paragraph_json.h"
#include "tovil_session/store.h"

namespace kovo_server {

inline constexpr std::string_view kTovilNotEnabled = "tovil/parse called but tovil is not enabled";
// Bodies beyond this are refused unread: a declared length on its header, a
// chunked or HTTP/2 body as it passes the limit. A parse's records take up
// to about 290 times the body (a line per law name: 民法, 刑法, ...), so the
// largest body accepted stays below 1 GiB at its peak; every chunk of a sync
// is also held in its session.
inline constexpr std::size_t kMaxTovilBodyBytes = 3u << 20;

namespace tovil_route {

struct TovilParseRequest {
  std::string parse_text;
  std::optional<std::string> jkg_style;
  std::optional<std::string> hou_cd;
  std::optional<std::string> naiyo_gz_ymd;
};

struct ChunkInput {
  std::string id;
  std::string text;
};

struct TovilChunkPatch {
  uint64_t index = 0;
  std::string id;
  std::string text;
  uint64_t version = 0;
};

struct TovilSyncPatch {
  uint64_t chunk_count = 0;
  std::vector<TovilChunkPatch> changes;
};

struct TovilSyncRequest {
  std::string session_id;
  uint64_t revision = 0;
  std::optional<uint64_t> known_revision;
  std::optional<std::vector<ChunkInput>> chunks;
  std::optional<std::vector<uint64_t>> chunk_versions;
  std::optional<TovilSyncPatch> patch;
  std::optional<std::string> jkg_style;
  std::optional<std::string> hou_cd;
  std::optional<std::string> naiyo_gz_ymd;
};

// A success reply written from its records a bounded step at a time, on
// whichever thread asks for the next step (one at a time): the reply never
// exists whole, and each paragraph's records are freed once written.
class ReplySteps {
 public:
  // Writes what comes before the "changed"/"result" array (its key last),
  // or what follows it (the closing brace last).
  using Part = std::function<void(kovo::json::Writer&)>;
  struct Item {
    std::optional<std::string> id;  // written as "id" before the paragraphs
    tovil_core::ParagraphsJsonSteps paragraphs;
    bool opened = false;
  };

  ReplySteps(Part head, std::vector<Item> items, Part tail);
  ~ReplySteps();
  ReplySteps(const ReplySteps&) = delete;
  ReplySteps& operator=(const ReplySteps&) = delete;

  // The next piece, about `step` bytes (one link may go beyond it), or
  // nothing once the last piece has been given.
  std::optional<std::string> next(size_t step);
  // The last piece has been given.
  bool finished() const { return finished_; }

 private:
  std::string take();

  Part head_;
  std::vector<Item> items_;
  Part tail_;
  std::string buffer_;
  kovo::json::Writer w_{buffer_};
  size_t item_ = 0;
  bool started_ = false;
  bool finished_ = false;
};

// The success replies of the two routes, exactly as they are sent.
std::shared_ptr<ReplySteps> parse_reply(std::vector<tovil_session::TovilParseResult> results);
std::shared_ptr<ReplySteps> sync_reply(tovil_session::TovilSyncOutcome outcome);
std::string sync_rejected_body(const tovil_session::TovilSyncError& error);
std::string error_body(std::string_view message);

// For tests: `step` runs before each step of a reply is built, on the thread
// that builds it; `dropped` when a reply's builder goes, with whether the
// whole reply had been built. Set while no request runs.
struct ReplyBuildHooks {
  std::function<void()> step;
  std::function<void(bool finished)> dropped;
};
void set_reply_build_hooks(ReplyBuildHooks hooks);

}  // namespace tovil_route

// Registers POST /tovil/parse and POST /tovil/sync on `state.tovil`.
void register_tovil_routes(RouteGroup& group, const AppState& state);

}  // namespace kovo_server
