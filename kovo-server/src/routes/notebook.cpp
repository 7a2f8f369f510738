/*
 * Serves the notebook API: creating, listing and deleting notebooks, adding and listing their
 * sources, streaming answers to questions, and the local model catalogue with its downloads.
 * Notebook metadata lives in a registry shared by all handlers behind its mutex. Create, delete
 * and add-sources change it under that lock and then save it to registry_path, and a failed save
 * becomes a 500. Blocking work runs on the request's blocking pool through blocking_reply. The ask
 * route instead submits a pool task that feeds an AnswerChannel, which an AnswerEventStream drains
 * on the connection's strand as server-sent events. build_notebook_router adds the nonce check and
 * the cross-origin layer to every route.
 */
#include "routes/notebook.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "auth.h"
#include "common/json/value.h"
#include "common/json/writer.h"
#include "common/log/log.h"
#include "cors.h"
#include "http/json_body.h"
#include "http/response_stream.h"
#include "http/responses.h"
#include "kovo_unicode/utf.h"
#include "run_blocking.h"

namespace kovo_server {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using notebook::NotebookEngineError;

namespace notebook_routes {

// None of these request fields is marked defaulted, so each must be present in its body.
const kovo::json::Record<CreateNotebookRequest>& json_record(kovo::json::Tag<CreateNotebookRequest>) {
  using kovo::json::field;
  static const kovo::json::Record<CreateNotebookRequest> r("CreateNotebookRequest",
                                                           {field<&CreateNotebookRequest::name>("name")});
  return r;
}
const kovo::json::Record<AddSourcesRequest>& json_record(kovo::json::Tag<AddSourcesRequest>) {
  using kovo::json::field;
  static const kovo::json::Record<AddSourcesRequest> r("AddSourcesRequest", {field<&AddSourcesRequest::paths>("paths")});
  return r;
}
const kovo::json::Record<AskRequest>& json_record(kovo::json::Tag<AskRequest>) {
  using kovo::json::field;
  static const kovo::json::Record<AskRequest> r("AskRequest", {field<&AskRequest::question>("question")});
  return r;
}
const kovo::json::Record<ModelFileRequest>& json_record(kovo::json::Tag<ModelFileRequest>) {
  using kovo::json::field;
  static const kovo::json::Record<ModelFileRequest> r("ModelFileRequest", {field<&ModelFileRequest::file>("file")});
  return r;
}

// Frames one server-sent event: each line of the JSON gets its own "data: " line, and a blank line
// ends the event. For example, "a\nb" gives "data: a\ndata: b\n\n", and an empty string gives
// "data: \n\n".
std::string event_frame(std::string_view json) {
  std::string out;
  for (;;) {
    const auto nl = json.find('\n');
    out += "data: ";
    out += json.substr(0, nl);
    out += '\n';
    if (nl == std::string_view::npos) break;
    json.remove_prefix(nl + 1);
  }
  out += '\n';
  return out;
}

}  // namespace notebook_routes

namespace {

using namespace notebook_routes;
using State = std::shared_ptr<NotebookState>;

Response text_reply(http::status status, std::string text) {
  return make_response(status, kContentTypeText, std::move(text));
}

// 503 while the engine is not yet available.
Response engine_initializing() {
  return text_reply(http::status::service_unavailable, std::string(kNotebookEngineInitializing));
}

Response not_found(const orvane::Uuid& id) {
  return text_reply(http::status::not_found, "notebook not found: " + id.to_string());
}

// The {id} segment as a UUID, or the framework's refusal.
std::variant<orvane::Uuid, Response> path_id(const RequestContext& ctx) {
  // A segment that does not parse as a UUID gets a 400 that quotes the segment.
  const std::string_view text = ctx.path_param("id");
  if (auto id = orvane::Uuid::parse(text)) return *id;
  return text_reply(http::status::bad_request, "Invalid URL: Cannot parse `" + std::string(text) + "` to a UUID");
}

// A linear scan of the registry under its mutex.
bool notebook_exists(NotebookState& state, const orvane::Uuid& id) {
  std::lock_guard lock(state.registry->mu);
  for (const auto& nb : state.registry->registry.notebooks) {
    if (nb.id == id) return true;
  }
  return false;
}

// Saves the registry under its mutex; the failure as the 500 reply.
std::optional<Response> persist_notebook_registry(NotebookState& state) {
  // The mutex is held during the save so the file is written from one consistent registry. Callers
  // must not already hold it, because std::mutex is not recursive.
  std::lock_guard lock(state.registry->mu);
  if (auto error = notebook::save_notebook_registry(state.registry->registry, state.registry_path)) {
    kovo::log::event(kovo::log::Level::Error, kNotebookTarget, "notebook: registry save failed",
                     {{"error", error->show()}});
    return text_reply(http::status::internal_server_error, "registry save: " + error->show());
  }
  return std::nullopt;
}

Response task_failed(const TaskFailure& failure) {
  return text_reply(http::status::internal_server_error, "task panicked: " + failure.description);
}

// The reply a blocking task makes; nobody reads it once the client is gone.
template <class F>
asio::awaitable<Response> blocking_reply(RequestContext& ctx, F& work) {
  TaskResult<Response> result = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), work);
  // A cancelled task leaves an empty Response, since the client is gone.
  if (result.cancelled()) co_return Response{};
  if (result.failed()) co_return task_failed(result.failure());
  co_return std::move(result).value();
}

// A clock set before the epoch yields 0 rather than a negative time.
std::int64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : ms;
}

// Writes one {id, name, sourceCount} object into w, where sourceCount is the number of registered
// sources.
std::string summary_json(kovo::json::Writer& w, const notebook::NotebookMeta& nb) {
  w.begin_object();
  w.key("id");
  w.string(nb.id.to_string());
  w.key("name");
  w.string(nb.name);
  w.key("sourceCount");
  w.unsigned_integer(nb.sources.size());
  w.end_object();
  return {};
}

// ---------------------------------------------------------------- status --

asio::awaitable<Response> get_status(State state) {
  // The engine is null while it is being set up. llmReady needs the engine, its LLM slot and a
  // loaded LLM.
  const auto engine = state->engine->get();
  const bool llm_ready = engine && engine->llm_slot && engine->llm_slot->has_llm();
  std::string out;
  kovo::json::Writer w(out);
  w.begin_object();
  w.key("engineReady");
  w.boolean(engine != nullptr);
  w.key("llmReady");
  w.boolean(llm_ready);
  w.end_object();
  co_return json_response(http::status::ok, std::move(out));
}

// ------------------------------------------------------------- notebooks --

asio::awaitable<Response> list_notebooks(State state) {
  std::string out;
  kovo::json::Writer w(out);
  {
    // The whole array is written under the lock, so the list is one snapshot.
    std::lock_guard lock(state->registry->mu);
    w.begin_array();
    for (const auto& nb : state->registry->registry.notebooks) summary_json(w, nb);
    w.end_array();
  }
  co_return json_response(http::status::ok, std::move(out));
}

asio::awaitable<Response> create_notebook_route(State state, RequestContext& ctx) {
  auto body = accept_json<CreateNotebookRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  const std::string name = std::get<CreateNotebookRequest>(body).name;
  auto work = [state, name]() -> Response {
    std::variant<notebook::NotebookMeta, notebook::NotebookError> created;
    {
      std::lock_guard lock(state->registry->mu);
      created = notebook::create_notebook(state->registry->registry, name);
    }
    // A creation error from the registry is answered with 400 and its text.
    if (auto* error = std::get_if<notebook::NotebookError>(&created))
      return text_reply(http::status::bad_request, error->show());
    // A failed save returns its 500 reply instead of the summary.
    if (auto refused = persist_notebook_registry(*state)) return std::move(*refused);
    std::string out;
    kovo::json::Writer w(out);
    summary_json(w, std::get<notebook::NotebookMeta>(created));
    return json_response(http::status::ok, std::move(out));
  };
  co_return co_await blocking_reply(ctx, work);
}

asio::awaitable<Response> delete_notebook_route(State state, RequestContext& ctx) {
  auto parsed = path_id(ctx);
  if (auto* refused = std::get_if<Response>(&parsed)) co_return std::move(*refused);
  const orvane::Uuid id = std::get<orvane::Uuid>(parsed);
  auto work = [state, id]() -> Response {
    bool removed = false;
    {
      std::lock_guard lock(state->registry->mu);
      removed = notebook::remove_notebook(state->registry->registry, id);
    }
    // An unknown id gets 404 and nothing is saved.
    if (!removed) return not_found(id);
    if (auto refused = persist_notebook_registry(*state)) return std::move(*refused);
    // Chunk files are deleted only when the engine is up. A deletion failure is only logged, and
    // the reply is still 204.
    if (auto engine = state->engine->get()) {
      if (auto error = notebook::delete_notebook_files(*engine, id)) {
        kovo::log::event(kovo::log::Level::Warn, kNotebookTarget, "notebook: chunk DB の削除に失敗",
                         {{"error", error->show()}, {"id", id.to_string()}});
      }
    }
    return empty_response(http::status::no_content);
  };
  co_return co_await blocking_reply(ctx, work);
}

// --------------------------------------------------------------- sources --

asio::awaitable<Response> list_sources(State state, RequestContext& ctx) {
  auto parsed = path_id(ctx);
  if (auto* refused = std::get_if<Response>(&parsed)) co_return std::move(*refused);
  const orvane::Uuid id = std::get<orvane::Uuid>(parsed);
  std::string out;
  kovo::json::Writer w(out);
  bool found = false;
  {
    std::lock_guard lock(state->registry->mu);
    for (const auto& nb : state->registry->registry.notebooks) {
      // The first notebook with this id is written out. An unknown id leaves `out` empty and gets
      // 404.
      if (nb.id != id) continue;
      found = true;
      w.begin_array();
      for (const auto& s : nb.sources) {
        w.begin_object();
        w.key("path");
        w.string(s.path);
        w.key("title");
        w.string(s.title);
        w.key("chunks");
        w.unsigned_integer(s.chunks);
        w.end_object();
      }
      w.end_array();
      break;
    }
  }
  if (!found) co_return not_found(id);
  co_return json_response(http::status::ok, std::move(out));
}

// One row of the add-sources reply. When error is set the row is a failure and chunks stays 0.
// unchanged comes from the ingestion outcome.
struct SourceEntry {
  std::string path, title;
  std::uint64_t chunks = 0;
  bool unchanged = false;
  std::optional<std::string> error;
};

// The path text with any invalid UTF-8 sanitized, so it can be written as a JSON string.
std::string lossy_text(const fs::path& path) { return kovo::unicode::sanitize_utf8(path.string()); }

// The path's final name component as text (trailing separators ignored);
// nothing when it has none ("/", "..").
std::optional<std::string> final_component(const fs::path& path) {
  // Trailing slashes are trimmed so a folder path still has a name. For example, "/a/b/" becomes
  // "/a/b", giving "b". The size guard keeps "/" itself, whose empty filename gives nothing.
  std::string text = path.string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  const std::string name = fs::path(text).filename().string();
  if (name.empty() || name == "/" || name == "..") return std::nullopt;
  return kovo::unicode::sanitize_utf8(name);
}

// Falls back to the whole path text when there is no final component.
std::string title_of(const fs::path& path, const std::string& whole) { return final_component(path).value_or(whole); }

// Records an ingested source with the current time in milliseconds. The registry is not saved
// here; add_sources saves it once after all paths.
void record_success(NotebookState& state, const orvane::Uuid& id, SourceEntry& entry,
                    const notebook::IngestOutcome& outcome) {
  {
    std::lock_guard lock(state.registry->mu);
    notebook::upsert_source(state.registry->registry, id,
                            {entry.path, entry.title, outcome.chunks, outcome.source_id, now_ms()});
  }
  entry.chunks = outcome.chunks;
  entry.unchanged = outcome.unchanged;
}

void add_file(NotebookState& state, notebook::NotebookEngine& engine, const orvane::Uuid& id, const std::string& p,
              std::vector<SourceEntry>& out) {
  SourceEntry entry{p, title_of(fs::path(p), p), 0, false, std::nullopt};
  auto outcome = notebook::ingest_notebook_source(engine, id, fs::path(p));
  if (auto* error = std::get_if<NotebookEngineError>(&outcome)) {
    entry.error = error->show();
  } else {
    record_success(state, id, entry, std::get<notebook::IngestOutcome>(outcome));
  }
  out.push_back(std::move(entry));
}

void add_folder(NotebookState& state, notebook::NotebookEngine& engine, const orvane::Uuid& id, const std::string& f,
                std::vector<SourceEntry>& out) {
  // A folder row's title is its name with a slash, for example "/docs/reports" gives "reports/".
  // Without a name the whole path is used.
  const auto name = final_component(fs::path(f));
  const std::string folder_title = name ? *name + "/" : f;
  auto ingested = notebook::ingest_notebook_folder(engine, id, fs::path(f));
  if (auto* error = std::get_if<NotebookEngineError>(&ingested)) {
    out.push_back({f, folder_title, 0, false, error->show()});
    return;
  }
  auto& folder = std::get<notebook::FolderIngest>(ingested);
  // A folder with no supported files still gets one error row, and the loop below then adds
  // nothing.
  if (folder.files.empty()) {
    out.push_back({f, folder_title, 0, false, "対応ファイル (docx/xlsx/pptx/pdf/md/txt) が見つかりません"});
  }
  for (auto& [file, outcome] : folder.files) {
    // Each ingested file is reported under its own sanitized path, not the folder's.
    const std::string path_text = lossy_text(file);
    SourceEntry entry{path_text, title_of(file, path_text), 0, false, std::nullopt};
    if (auto* error = std::get_if<NotebookEngineError>(&outcome)) {
      entry.error = error->show();
    } else {
      record_success(state, id, entry, std::get<notebook::IngestOutcome>(outcome));
    }
    out.push_back(std::move(entry));
  }
  // Files past kMostFilesPerFolder are reported as one extra row for the folder, after the rows of
  // its files.
  if (folder.skipped > 0) {
    out.push_back({f, folder_title, 0, false,
                   "ファイル数が上限 (" + std::to_string(notebook::kMostFilesPerFolder) + ") を超えたため " +
                       std::to_string(folder.skipped) + " 件をスキップしました"});
  }
}

asio::awaitable<Response> add_sources(State state, RequestContext& ctx) {
  auto parsed = path_id(ctx);
  if (auto* refused = std::get_if<Response>(&parsed)) co_return std::move(*refused);
  const orvane::Uuid id = std::get<orvane::Uuid>(parsed);
  auto body = accept_json<AddSourcesRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  std::vector<std::string> paths = std::move(std::get<AddSourcesRequest>(body).paths);
  // An empty list or one longer than kMostSourcePaths is refused before any ingestion.
  if (paths.empty()) co_return text_reply(http::status::bad_request, "paths is empty");
  if (paths.size() > kMostSourcePaths)
    co_return text_reply(http::status::bad_request, "too many files (max " + std::to_string(kMostSourcePaths) + ")");
  // The notebook and the engine are checked before work is submitted, so their failures answer at
  // once.
  if (!notebook_exists(*state, id)) co_return not_found(id);
  auto engine = state->engine->get();
  if (!engine) co_return engine_initializing();
  auto work = [state, engine, id, paths = std::move(paths)](const CancelToken& cancel) -> Response {
    std::vector<SourceEntry> entries;
    for (const std::string& p : paths) {
      // A client that went away gets no more of its files ingested.
      if (cancel.is_cancelled()) break;
      // The error_code overload does not throw. A path that cannot be examined counts as not a
      // directory and is handled as a file.
      std::error_code ec;
      if (fs::is_directory(fs::path(p), ec)) {
        add_folder(*state, *engine, id, p, entries);
      } else {
        add_file(*state, *engine, id, p, entries);
      }
    }
    // The registry is saved once after the loop, including after an early stop on cancel, so
    // sources recorded so far are kept.
    if (auto refused = persist_notebook_registry(*state)) return std::move(*refused);
    std::string out;
    kovo::json::Writer w(out);
    w.begin_array();
    // One object per entry, in the order of the paths, with each folder expanded into its rows.
    for (const auto& e : entries) {
      w.begin_object();
      w.key("path");
      w.string(e.path);
      w.key("title");
      w.string(e.title);
      w.key("chunks");
      w.unsigned_integer(e.chunks);
      w.key("unchanged");
      w.boolean(e.unchanged);
      w.key("error");
      if (e.error) {
        w.string(*e.error);
      } else {
        w.null();
      }
      w.end_object();
    }
    w.end_array();
    return json_response(http::status::ok, std::move(out));
  };
  co_return co_await blocking_reply(ctx, work);
}

// ------------------------------------------------------------------- ask --

// The events of one answer, from the answer task to the response stream.
// Unbounded; sends after the stream has gone are dropped. The timer lives
// on the connection's strand and is only touched there.
class AnswerChannel : public std::enable_shared_from_this<AnswerChannel> {
 public:
  // The wake-up timer is bound to the strand, so its wait and its cancel both run there.
  explicit AnswerChannel(asio::any_io_executor strand) : strand_(strand), wake_(strand) {}

  // Sends are dropped once the receiver is gone or the channel is closed. The wake-up is posted
  // after the mutex is released.
  void send(std::string json) {
    {
      std::lock_guard lock(mu_);
      if (receiver_gone_ || closed_) return;
      queue_.push_back(std::move(json));
    }
    wake();
  }
  // wait checks the queue before closed_, so events already queued are still delivered before End.
  void close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    wake();
  }
  // Clears the queue so queued events are freed; later sends are dropped.
  void drop_receiver() {
    std::lock_guard lock(mu_);
    receiver_gone_ = true;
    queue_.clear();
  }

  // On the strand: the next event, nothing at the end, or a timeout.
  enum class Next { Event, End, Timeout };
  // Loops over four steps: take a queued event; else report End if closed; else report Timeout at
  // the deadline; else sleep until the deadline or a wake-up. as_tuple turns the timer's
  // cancellation into a value instead of an exception, so a wake-up just restarts the loop.
  asio::awaitable<Next> wait(std::chrono::steady_clock::time_point deadline, std::string& out) {
    for (;;) {
      {
        std::lock_guard lock(mu_);
        if (!queue_.empty()) {
          out = std::move(queue_.front());
          queue_.pop_front();
          co_return Next::Event;
        }
        if (closed_) co_return Next::End;
      }
      if (std::chrono::steady_clock::now() >= deadline) co_return Next::Timeout;
      // A send between the check above and this wait posts its wake-up to
      // the strand, where it can only run once this wait has begun.
      wake_.expires_at(deadline);
      co_await wake_.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }

 private:
  void wake() {
    // The posted handler holds a shared pointer, so the channel outlives the post; the channel
    // must therefore be owned by a shared_ptr. Cancelling a timer with no pending wait does
    // nothing, and the queue check in wait covers that case.
    asio::post(strand_, [self = shared_from_this()] { self->wake_.cancel(); });
  }

  asio::any_io_executor strand_;
  asio::steady_timer wake_;
  // mu_ guards queue_, closed_ and receiver_gone_. wake_ is touched only on the strand.
  mutable std::mutex mu_;
  std::deque<std::string> queue_;
  bool closed_ = false;
  bool receiver_gone_ = false;
};

// The body of an ask response: each next() yields one event frame, a keep-alive comment, or
// nothing at the end.
class AnswerEventStream final : public ResponseStream {
 public:
  // The first deadline is one keep-alive interval after the stream is built.
  AnswerEventStream(std::shared_ptr<AnswerChannel> channel, std::chrono::milliseconds keep_alive)
      : channel_(std::move(channel)), keep_alive_(keep_alive), deadline_(std::chrono::steady_clock::now() + keep_alive) {}
  // Once the response stream is destroyed, the answer task's later sends are discarded instead of
  // queued.
  ~AnswerEventStream() override { channel_->drop_receiver(); }

  asio::awaitable<std::optional<std::string>> next() override {
    std::string json;
    const AnswerChannel::Next got = co_await channel_->wait(deadline_, json);
    // The deadline restarts after every wait, so a comment follows each full interval without
    // events. For example, with a 15 s interval, a comment is sent after 15 s of silence.
    deadline_ = std::chrono::steady_clock::now() + keep_alive_;
    switch (got) {
      case AnswerChannel::Next::Event:
        co_return event_frame(json);
      case AnswerChannel::Next::Timeout:
        // A server-sent-events comment line, which clients ignore; it keeps the connection active.
        co_return std::string(":\n\n");
      case AnswerChannel::Next::End:
        break;
    }
    // End yields nothing, which ends the stream.
    co_return std::nullopt;
  }

 private:
  std::shared_ptr<AnswerChannel> channel_;
  std::chrono::milliseconds keep_alive_;
  std::chrono::steady_clock::time_point deadline_;
};

std::string token_event(std::string piece) {
  kovo::json::Value v = kovo::json::Value::object();
  v.set("text", std::move(piece));
  v.set("type", "token");
  return kovo::json::to_json(v);
}

std::string error_event(std::string text) {
  kovo::json::Value v = kovo::json::Value::object();
  v.set("error", std::move(text));
  v.set("type", "error");
  return kovo::json::to_json(v);
}

// Holds the registry mutex while building the event. Each hit is matched to its notebook source by
// source_id, and a hit with no matching source, or no notebook, gets null path and title.
std::string sources_event(NotebookState& state, const orvane::Uuid& id, const std::vector<orvane::SearchHit>& hits) {
  kovo::json::Value list = kovo::json::Value::array();
  std::lock_guard lock(state.registry->mu);
  const notebook::NotebookMeta* nb = nullptr;
  for (const auto& candidate : state.registry->registry.notebooks) {
    if (candidate.id == id) {
      nb = &candidate;
      break;
    }
  }
  std::uint64_t index = 0;
  for (const auto& hit : hits) {
    const notebook::SourceMeta* source = nullptr;
    if (nb) {
      for (const auto& s : nb->sources) {
        if (s.source_id && *s.source_id == hit.chunk.source_id) {
          source = &s;
          break;
        }
      }
    }
    kovo::json::Value item = kovo::json::Value::object();
    kovo::json::Value heading = kovo::json::Value::array();
    for (const auto& h : hit.chunk.heading_path) heading.push_back(h);
    item.set("headingPath", std::move(heading));
    // The pre-increment numbers the sources from 1.
    item.set("index", ++index);
    item.set("page", hit.chunk.page ? kovo::json::Value(*hit.chunk.page) : kovo::json::Value());
    item.set("path", source ? kovo::json::Value(source->path) : kovo::json::Value());
    item.set("score", kovo::json::Value(static_cast<double>(hit.score)));
    item.set("text", hit.chunk.text);
    item.set("title", source ? kovo::json::Value(source->title) : kovo::json::Value());
    list.push_back(std::move(item));
  }
  kovo::json::Value v = kovo::json::Value::object();
  v.set("sources", std::move(list));
  v.set("type", "sources");
  return kovo::json::to_json(v);
}

// Runs on the blocking pool. Whatever happens, including a caught exception, it sends an optional
// error event, then the done event, then closes the channel, so the stream always ends.
void stream_notebook_answer(State state, std::shared_ptr<notebook::NotebookEngine> engine, orvane::Uuid id,
                            std::string question, std::shared_ptr<AnswerChannel> channel) {
  std::optional<std::string> failure;
  try {
    // Without a loaded LLM no store is opened.
    if (!engine->llm_slot || !engine->llm_slot->has_llm()) {
      failure = NotebookEngineError::llm_not_configured().show();
    } else {
      auto store = notebook::open_notebook_store(*engine, id);
      if (auto* error = std::get_if<NotebookEngineError>(&store)) {
        failure = "回答の生成に失敗しました: " + error->show();
      } else {
        // Each generated piece goes out as a token event as soon as the SDK passes it to the sink.
        auto sink = std::make_shared<orvane::TextSink>(
            [channel](std::string piece) { channel->send(token_event(std::move(piece))); });
        auto answer = std::get<std::shared_ptr<orvane::Sdk>>(store)->ask_with_citations(notebook_ask_options(*engine),
                                                                                         question, sink);
        if (!answer) {
          failure = "回答の生成に失敗しました: " + NotebookEngineError::toolkit(answer.error().show()).show();
        } else {
          // The cited sources follow the last token.
          channel->send(sources_event(*state, id, answer.value()));
        }
      }
    }
  } catch (const std::exception& e) {
    failure = std::string("回答の生成に失敗しました: task panicked: ") + e.what();
  }
  if (failure) channel->send(error_event(std::move(*failure)));
  channel->send(R"({"type":"done"})");
  channel->close();
}

asio::awaitable<Response> ask(State state, RequestContext& ctx) {
  auto parsed = path_id(ctx);
  if (auto* refused = std::get_if<Response>(&parsed)) co_return std::move(*refused);
  const orvane::Uuid id = std::get<orvane::Uuid>(parsed);
  auto body = accept_json<AskRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  if (!notebook_exists(*state, id)) co_return not_found(id);
  auto engine = state->engine->get();
  if (!engine) co_return engine_initializing();
  // The question is trimmed, so a question of only white space is refused.
  const std::string question(kovo::unicode::trim_white_space(std::get<AskRequest>(body).question));
  if (question.empty()) co_return text_reply(http::status::bad_request, "question is empty");

  // The channel's timer runs on this coroutine's executor, which is the connection's strand.
  auto channel = std::make_shared<AnswerChannel>(co_await asio::this_coro::executor);
  // Retrieval and generation block: the task runs on the blocking pool. It
  // runs to its end even when the client leaves; its events then go nowhere.
  ctx.blocking_pool().submit([state, engine, id, question, channel]() mutable {
    stream_notebook_answer(std::move(state), std::move(engine), id, std::move(question), std::move(channel));
  });
  // The status and headers go out with this Response; the body then comes from the stream.
  ctx.set_response_stream(std::make_shared<AnswerEventStream>(channel, state->keep_alive));
  Response res{http::status::ok, 11};
  // text/event-stream with no-cache, so the events are neither buffered as one document nor
  // cached.
  res.set(http::field::content_type, "text/event-stream");
  res.set(http::field::cache_control, "no-cache");
  co_return res;
}

// ---------------------------------------------------------------- models --

bool names_regular_file(const fs::path& path) {
  // The error_code overload makes any file-system error count as "not a regular file" rather than
  // throw.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

asio::awaitable<Response> list_models(State state) {
  auto& models = *state->models;
  std::map<std::string, notebook::DownloadStatus> downloads;
  {
    // The download map and the active model are copied under their own mutexes, so no lock is held
    // while the JSON is written.
    std::lock_guard lock(models.downloads_mu);
    downloads = models.downloads;
  }
  std::optional<std::string> active;
  {
    std::lock_guard lock(models.active_mu);
    active = models.active_model;
  }
  std::string out;
  kovo::json::Writer w(out);
  w.begin_object();
  w.key("models");
  w.begin_array();
  // The catalogue depends on the hub publisher. A model counts as downloaded when its file exists
  // in models_dir. download appears only for files with a status entry, and family is "qwen" or
  // else "gemma4".
  for (const auto& entry : notebook::local_llm_catalogue(models.hub.publisher)) {
    w.begin_object();
    w.key("file");
    w.string(entry.file);
    w.key("label");
    w.string(entry.label);
    w.key("sizeMb");
    w.unsigned_integer(entry.size_mb);
    w.key("family");
    w.string(entry.qwen_family ? "qwen" : "gemma4");
    w.key("downloaded");
    w.boolean(names_regular_file(models.models_dir / entry.file));
    if (auto it = downloads.find(entry.file); it != downloads.end()) {
      w.key("download");
      w.raw(notebook::download_status_json(it->second));
    }
    w.key("active");
    w.boolean(active && *active == entry.file);
    w.end_object();
  }
  w.end_array();
  // Always false here; select_model answers 501 even after its other checks pass.
  w.key("selectSupported");
  w.boolean(false);
  w.end_object();
  co_return json_response(http::status::ok, std::move(out));
}

asio::awaitable<Response> download_model(State state, RequestContext& ctx) {
  auto body = accept_json<ModelFileRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  const std::string file = std::get<ModelFileRequest>(body).file;
  // Only files found in the catalogue go on; anything else gets 404 with the miss text.
  auto found = notebook::find_model_catalog_entry(state->models->hub.publisher, file);
  if (auto* miss = std::get_if<notebook::CatalogueMiss>(&found)) co_return text_reply(http::status::not_found, miss->text);
  auto models = state->models;
  // A model already on disk gets 204 and no download.
  if (names_regular_file(models->models_dir / file)) co_return empty_response(http::status::no_content);
  {
    std::lock_guard lock(models->downloads_mu);
    auto it = models->downloads.find(file);
    // The in-progress check and the Downloading mark are made under the same lock, so two
    // concurrent requests cannot both start a download of the same file. The second one gets 202.
    if (it != models->downloads.end() && it->second.stage == notebook::DownloadStatus::Stage::Downloading)
      co_return empty_response(http::status::accepted);
    models->downloads[file] = notebook::DownloadStatus{notebook::DownloadStatus::Stage::Downloading, 0, std::nullopt, {}};
  }
  // Each download gets a fresh flag, which replaces any earlier one, so a cancel reaches the
  // newest download.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(models->cancel_mu);
    models->cancel_flags[file] = flag;
  }
  // A download outlives its request and may take hours: it gets a thread of
  // its own rather than a slot of the connection's blocking lane.
  std::thread([entry = std::get<notebook::LocalModelEntry>(std::move(found)), models, flag] {
    (void)notebook::run_model_download(entry, models, flag);
  }).detach();
  // 202 is returned at once; progress is seen through the models list.
  co_return empty_response(http::status::accepted);
}

asio::awaitable<Response> cancel_model(State state, RequestContext& ctx) {
  auto body = accept_json<ModelFileRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  {
    std::lock_guard lock(state->models->cancel_mu);
    // An unknown file is a no-op and still gets 204.
    auto it = state->models->cancel_flags.find(std::get<ModelFileRequest>(body).file);
    if (it != state->models->cancel_flags.end()) it->second->store(true);
  }
  co_return empty_response(http::status::no_content);
}

// Answers in order: 404 for a file not in the catalogue, 412 when it is not downloaded, 503 while
// the engine is not ready, and otherwise 501.
asio::awaitable<Response> select_model(State state, RequestContext& ctx) {
  auto body = accept_json<ModelFileRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  const std::string file = std::get<ModelFileRequest>(body).file;
  auto found = notebook::find_model_catalog_entry(state->models->hub.publisher, file);
  if (auto* miss = std::get_if<notebook::CatalogueMiss>(&found)) co_return text_reply(http::status::not_found, miss->text);
  if (!names_regular_file(state->models->models_dir / file))
    co_return text_reply(http::status::precondition_failed, "モデルが未ダウンロードです。先にダウンロードしてください。");
  if (!state->engine->get()) co_return engine_initializing();
  co_return text_reply(http::status::not_implemented, "このビルドはローカル LLM 非対応です (feature local-llm 無効)");
}

}  // namespace

void register_notebook_routes(RouteGroup& group, std::shared_ptr<NotebookState> state) {
  // Routes without a body are marked kUnread, and the others read JSON.
  group.add(http::verb::get, "/notebook/status", [state](RequestContext&) { return get_status(state); },
            RequestBody::kUnread);
  group.add(http::verb::get, "/notebook/notebooks", [state](RequestContext&) { return list_notebooks(state); },
            RequestBody::kUnread);
  group.add(http::verb::post, "/notebook/notebooks",
            [state](RequestContext& ctx) { return create_notebook_route(state, ctx); }, RequestBody::kJson);
  group.add(http::verb::delete_, "/notebook/notebooks/{id}",
            [state](RequestContext& ctx) { return delete_notebook_route(state, ctx); }, RequestBody::kUnread);
  group.add(http::verb::get, "/notebook/notebooks/{id}/sources",
            [state](RequestContext& ctx) { return list_sources(state, ctx); }, RequestBody::kUnread);
  group.add(http::verb::post, "/notebook/notebooks/{id}/sources",
            [state](RequestContext& ctx) { return add_sources(state, ctx); }, RequestBody::kJson);
  group.add(http::verb::post, "/notebook/notebooks/{id}/ask", [state](RequestContext& ctx) { return ask(state, ctx); },
            RequestBody::kJson);
  group.add(http::verb::get, "/notebook/models", [state](RequestContext&) { return list_models(state); },
            RequestBody::kUnread);
  group.add(http::verb::post, "/notebook/models/download",
            [state](RequestContext& ctx) { return download_model(state, ctx); }, RequestBody::kJson);
  group.add(http::verb::post, "/notebook/models/cancel",
            [state](RequestContext& ctx) { return cancel_model(state, ctx); }, RequestBody::kJson);
  group.add(http::verb::post, "/notebook/models/select",
            [state](RequestContext& ctx) { return select_model(state, ctx); }, RequestBody::kJson);
}

RouteGroup build_notebook_router(std::shared_ptr<NotebookState> state) {
  RouteGroup group;
  register_notebook_routes(group, state);
  // The nonce comes from the notebook state. Both layers are applied after every route above has
  // been registered.
  group.route_layer(require_notebook_nonce(state->nonce));
  group.layer(cross_origin_layer());
  return group;
}

// Used by stream_notebook_answer for every question. All other options keep their defaults.
orvane::AskOptions notebook_ask_options(const notebook::NotebookEngine& engine) {
  orvane::AskOptions options;
  // The notebooks' caption-enrichment switch also turns off the caption,
  // defined-term and heading rescoring of each question.
  options.search.structural_boosts = engine.caption_enrichment;
  return options;
}

}  // namespace kovo_server
