#include "http/h2_session.h"

#include <nghttp2/nghttp2.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "common/log/log.h"
#include "crash_reporting.h"
#include "http/read_deadline.h"
#include "http/response_stream.h"

namespace kovo_server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kReadChunk = 16384;

struct H2Stream;

class StreamIo final : public RequestIo {
 public:
  explicit StreamIo(H2Stream& stream) : stream_(stream) {}
  // Waits until the client has sent the whole body (END_STREAM), or until
  // it passes the limit.
  asio::awaitable<boost::system::error_code> read_body(std::optional<std::uint64_t> limit) override;
  asio::awaitable<void> wait_client_gone() override;

 private:
  H2Stream& stream_;
};

// Whether the stream's handler wants its body. Until the layers and the
// route have decided, the bytes that arrive are kept but not granted back to
// the client's flow-control window, so no more than one window of a body is
// held for a handler that has not asked for it (one that works a long time
// without its body, say); a request answered without its body (refused,
// /health) has the rest dropped on arrival and the client is told to stop
// sending.
enum class BodyUse { kUndecided, kWanted, kUnwanted };

class H2Connection;

struct H2Stream {
  H2Stream(std::int32_t id, const asio::any_io_executor& ex, const ConnectionLimits& limits)
      : id(id), gone(ex, asio::steady_timer::time_point::max()), body_done(ex, asio::steady_timer::time_point::max()),
        reply_due(ex), io(*this), limits(limits) {}
  std::int32_t id;
  Request request;
  std::string method;
  bool dispatched = false;
  bool closed = false;         // reset by the client, or the connection ended
  bool body_complete = false;  // END_STREAM arrived
  BodyUse body_use = BodyUse::kUndecided;
  std::size_t held = 0;  // body bytes kept but not yet granted back to the client's window
  std::optional<std::uint64_t> body_limit;  // the route's, once its handler asks for the body
  bool over_limit = false;                  // the body passed it: dropped, and its window never granted
  H2Connection* connection = nullptr;  // kept alive by the handler while it runs
  asio::steady_timer gone;
  asio::steady_timer body_done;  // cancelled when the body is complete or the stream closes
  asio::steady_timer reply_due;  // the reply's allowance; cancelled when the stream closes
  StreamIo io;
  ConnectionLimits limits;  // a copy: the handler may outlive the connection
  std::string response_body;
  std::size_t response_sent = 0;
  std::chrono::steady_clock::time_point reply_submitted{};
};

void grant_held(H2Connection& connection, H2Stream& stream);

// The body passed the route's limit: it is dropped, and whatever more of it
// arrives is dropped too, its window never granted back.
void drop_over_limit(H2Stream& stream) {
  stream.over_limit = true;
  stream.body_use = BodyUse::kUnwanted;
  std::string().swap(stream.request.body());
}

// A body declared longer than the limit, or one that has already passed
// it, is refused as it stands; one that passes it later is refused as the
// bytes arrive (on_data_chunk).
bool refuse_over_limit(H2Stream& stream) {
  const std::uint64_t limit = *stream.body_limit;
  std::uint64_t declared = 0;
  const auto length = stream.request[http::field::content_length];
  const bool has_declared = !length.empty() &&
      std::from_chars(length.data(), length.data() + length.size(), declared).ec == std::errc{};
  if ((has_declared && declared > limit) || stream.request.body().size() > limit) {
    drop_over_limit(stream);
    return true;
  }
  return false;
}

asio::awaitable<boost::system::error_code> StreamIo::read_body(std::optional<std::uint64_t> limit) {
  stream_.body_limit = limit;
  if (limit && refuse_over_limit(stream_)) co_return http::error::body_limit;
  stream_.body_use = BodyUse::kWanted;
  grant_held(*stream_.connection, stream_);
  // The body must keep up with the connection's minimum rate: a client that
  // trickles it holds the stream and its handler only so long.
  const auto started = std::chrono::steady_clock::now();
  while (!stream_.body_complete && !stream_.closed && !stream_.over_limit) {
    const auto due = started + stream_.limits.transfer_allowance(stream_.request.body().size());
    if (due <= std::chrono::steady_clock::now()) co_return asio::error::timed_out;
    // Cancelled (the body is complete, the stream closed) or run out (look
    // again: more of the body may have come meanwhile).
    stream_.body_done.expires_at(due);
    co_await stream_.body_done.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  if (stream_.over_limit) co_return http::error::body_limit;
  if (stream_.body_complete) co_return boost::system::error_code{};
  co_return asio::error::connection_reset;
}

asio::awaitable<void> StreamIo::wait_client_gone() {
  if (stream_.closed) co_return;
  // Ends when the stream closes (the timer is cancelled) or when the router
  // stops watching because the handler finished.
  co_await stream_.gone.async_wait(asio::as_tuple(asio::use_awaitable));
}

bool is_connection_header(std::string_view name) {
  return name == "connection" || name == "keep-alive" || name == "proxy-connection" || name == "transfer-encoding" ||
         name == "upgrade";
}

std::string lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

class H2Connection : public std::enable_shared_from_this<H2Connection> {
 public:
  H2Connection(tcp::socket socket, std::shared_ptr<const Router> router, BlockingPool& pool, ConnectionLimits limits)
      : socket_(std::move(socket)),
        router_(std::move(router)),
        limits_(limits),
        lane_(pool, limits.blocking_per_connection),
        write_signal_(socket_.get_executor(), asio::steady_timer::time_point::max()) {}

  ~H2Connection() {
    if (session_ != nullptr) nghttp2_session_del(session_);
  }

  bool start() {
    nghttp2_session_callbacks* callbacks = nullptr;
    if (nghttp2_session_callbacks_new(&callbacks) != 0) return false;
    nghttp2_session_callbacks_set_on_begin_frame_callback(callbacks, &H2Connection::on_begin_frame);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &H2Connection::on_begin_headers);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &H2Connection::on_header);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &H2Connection::on_data_chunk);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &H2Connection::on_frame_recv);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &H2Connection::on_stream_close);
    nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, &H2Connection::on_frame_send);
    nghttp2_option* option = nullptr;
    if (nghttp2_option_new(&option) != 0) {
      nghttp2_session_callbacks_del(callbacks);
      return false;
    }
    // The window is granted back as the handler takes the body (grant_held).
    nghttp2_option_set_no_auto_window_update(option, 1);
    const int rv = nghttp2_session_server_new2(&session_, callbacks, this, option);
    nghttp2_option_del(option);
    nghttp2_session_callbacks_del(callbacks);
    if (rv != 0) return false;
    nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, limits_.max_streams}};
    return nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, 1) == 0;
  }

  asio::awaitable<void> run(std::string received) {
    using namespace asio::experimental::awaitable_operators;
    auto self = shared_from_this();
    auto reading = reader(std::move(received));
    auto writing = writer();
    co_await (std::move(reading) && std::move(writing));
    finished_ = true;
    // Handlers still running see their streams gone.
    for (auto& [id, stream] : streams_) close_stream(*stream);
    streams_.clear();
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

 private:
  asio::awaitable<void> reader(std::string received) {
    if (!feed(received)) co_return stop();
    std::vector<std::uint8_t> buffer(kReadChunk);
    while (!stopping_ && (nghttp2_session_want_read(session_) || nghttp2_session_want_write(session_))) {
      auto [ec, n] = co_await socket_.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
      if (ec || idle_deadline_.expired() || header_deadline_.expired()) break;
      if (!feed(std::string_view(reinterpret_cast<const char*>(buffer.data()), n))) break;
    }
    stop();
  }

  // With no request in progress the connection is idle: a client that keeps
  // it open without using it gives its descriptor back after the idle time.
  // Frames other than requests (PING, SETTINGS) do not count as use.
  void update_idle() {
    const bool idle = streams_.empty() && active_ == 0 && !stopping_;
    if (idle && !idle_armed_) idle_deadline_.arm(limits_.idle_timeout);
    if (!idle && idle_armed_) idle_deadline_.disarm();
    idle_armed_ = idle;
  }

  asio::awaitable<void> writer() {
    std::string out;
    while (!stopping_) {
      out.clear();
      // At most a step at a time: a client that opened large windows but
      // reads nothing must not have whole replies copied out for it, and
      // each stream's pace counts what the socket has taken, give or take
      // a step.
      while (out.size() < kWriteStep) {
        const std::uint8_t* data = nullptr;
        const ssize_t n = nghttp2_session_mem_send(session_, &data);
        if (n <= 0) break;
        out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
      }
      if (!out.empty()) {
        // A client that stops reading ends its connection, not just its wait.
        write_deadline_.arm(limits_.transfer_allowance(out.size()));
        auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(out), asio::as_tuple(asio::use_awaitable));
        write_deadline_.disarm();
        if (ec || write_deadline_.expired()) break;
        continue;
      }
      if (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_)) break;
      co_await write_signal_.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    stop();
  }

  void stop() {
    if (stopping_) return;
    stopping_ = true;
    write_signal_.cancel();
    boost::system::error_code ignored;
    socket_.cancel(ignored);
  }

  void signal_write() { write_signal_.cancel(); }

  bool feed(std::string_view bytes) {
    const ssize_t rv =
        nghttp2_session_mem_recv(session_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    signal_write();
    update_idle();
    return rv >= 0;
  }

  void close_stream(H2Stream& stream) {
    if (stream.closed) return;
    stream.closed = true;
    stream.gone.cancel();
    stream.body_done.cancel();
    stream.reply_due.cancel();
  }

  // Ends a stream whose client fell behind (a body or a reply below the
  // minimum rate): the client is told with RST_STREAM, whatever more of the
  // body arrives is dropped, and the stream with its reply is freed once
  // the reset has gone out.
  void cancel_stream(H2Stream& stream) {
    if (stream.closed || stopping_) return;
    stream.body_use = BodyUse::kUnwanted;
    std::string().swap(stream.request.body());
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream.id, NGHTTP2_CANCEL);
    signal_write();
  }

  // A submitted reply must keep moving: since its submission, no longer than
  // the allowance for the bytes the stream has sent so far. Flow control can
  // hold it back without any write pending (the client never opens its
  // window), so the socket's write deadline alone would never see it. The
  // timer wakes when the allowance for what was sent runs out, and either
  // finds more sent (and waits again) or resets the stream.
  std::chrono::steady_clock::time_point reply_deadline(const H2Stream& stream) const {
    return stream.reply_submitted + limits_.transfer_allowance(stream.response_sent);
  }

  void watch_reply(H2Stream& stream) {
    stream.reply_due.expires_at(reply_deadline(stream));
    stream.reply_due.async_wait([weak = weak_from_this(), id = stream.id](const boost::system::error_code& ec) {
      if (ec) return;
      const std::shared_ptr<H2Connection> conn = weak.lock();
      if (conn == nullptr) return;
      auto it = conn->streams_.find(id);
      if (it == conn->streams_.end()) return;
      H2Stream& watched = *it->second;
      if (watched.closed) return;
      if (std::chrono::steady_clock::now() < conn->reply_deadline(watched)) {
        conn->watch_reply(watched);
      } else {
        conn->cancel_stream(watched);
      }
    });
  }

  // Requests of this connection still holding the server: handlers running,
  // and blocking work left behind by requests already answered or reset.
  bool at_capacity() const {
    return active_ >= limits_.max_streams || lane_.lane_backlog() >= limits_.max_streams;
  }

  static H2Connection& self(void* user_data) { return *static_cast<H2Connection*>(user_data); }

  // A header block (HEADERS and its CONTINUATION frames) must arrive within
  // the header time: until it ends no other frame of the connection can be
  // read, so a client that stops inside one stalls every stream and the
  // connection is closed. A block ends with the HEADERS frame's receipt, or,
  // when nghttp2 dropped a bad one, with the next frame of another type.
  static int on_begin_frame(nghttp2_session*, const nghttp2_frame_hd* hd, void* user_data) {
    H2Connection& c = self(user_data);
    if (hd->type == NGHTTP2_HEADERS) {
      if (!c.header_pending_) c.header_deadline_.arm(c.limits_.header_timeout);
      c.header_pending_ = true;
    } else if (hd->type != NGHTTP2_CONTINUATION) {
      c.end_header_block();
    }
    return 0;
  }

  void end_header_block() {
    if (header_pending_) header_deadline_.disarm();
    header_pending_ = false;
  }

  static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    H2Connection& c = self(user_data);
    if (c.at_capacity()) {
      // Streams reset by the client end at once on the wire, but their
      // handlers and blocking work may not: without this count a client that
      // opens and resets streams in a loop would pile up work unseen by
      // nghttp2's own stream limit.
      nghttp2_submit_rst_stream(c.session_, NGHTTP2_FLAG_NONE, frame->hd.stream_id, NGHTTP2_REFUSED_STREAM);
      return 0;
    }
    auto stream = std::make_shared<H2Stream>(frame->hd.stream_id, c.socket_.get_executor(), c.limits_);
    stream->connection = &c;
    stream->request.version(11);
    c.streams_[frame->hd.stream_id] = std::move(stream);
    return 0;
  }

  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t namelen,
                       const std::uint8_t* value, std::size_t valuelen, std::uint8_t, void* user_data) {
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;  // trailers are ignored
    H2Connection& c = self(user_data);
    auto it = c.streams_.find(frame->hd.stream_id);
    if (it == c.streams_.end()) return 0;
    H2Stream& stream = *it->second;
    const std::string_view n(reinterpret_cast<const char*>(name), namelen);
    const std::string_view v(reinterpret_cast<const char*>(value), valuelen);
    if (n == ":method") {
      stream.method = std::string(v);
    } else if (n == ":path") {
      stream.request.target(v);
    } else if (n == ":authority") {
      stream.request.set(http::field::host, v);
    } else if (!n.empty() && n.front() != ':') {
      stream.request.insert(n, v);
    }
    return 0;
  }

  static int on_data_chunk(nghttp2_session*, std::uint8_t, std::int32_t stream_id, const std::uint8_t* data,
                           std::size_t len, void* user_data) {
    H2Connection& c = self(user_data);
    // The connection's window is granted back at once: a stream that holds
    // its own must not stall the others.
    nghttp2_session_consume_connection(c.session_, len);
    auto it = c.streams_.find(stream_id);
    if (it == c.streams_.end()) {
      nghttp2_session_consume_stream(c.session_, stream_id, len);
      return 0;
    }
    H2Stream& stream = *it->second;
    if (stream.body_use == BodyUse::kWanted && stream.body_limit &&
        stream.request.body().size() + len > *stream.body_limit) {
      // Past the route's limit: the handler is told, and the window stays
      // shut until the stream is reset after the answer.
      drop_over_limit(stream);
      stream.body_done.cancel();
      return 0;
    }
    if (stream.over_limit) return 0;
    if (stream.body_use != BodyUse::kUnwanted) stream.request.body().append(reinterpret_cast<const char*>(data), len);
    if (stream.body_use == BodyUse::kUndecided) {
      stream.held += len;
    } else {
      nghttp2_session_consume_stream(c.session_, stream_id, len);
    }
    return 0;
  }

 public:
  // The body kept for a stream whose handler has now decided is granted back
  // to the client's window.
  void grant_held(H2Stream& stream) {
    if (stream.held == 0 || stream.closed || stream.over_limit || stopping_) return;
    nghttp2_session_consume_stream(session_, stream.id, stream.held);
    stream.held = 0;
    signal_write();
  }

 private:

  // A request is dispatched as soon as its header block is complete, so that
  // the layers can refuse it before any of its body is held; the handler
  // waits for the body in read_body().
  static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) return 0;
    H2Connection& c = self(user_data);
    if (frame->hd.type == NGHTTP2_HEADERS) c.end_header_block();
    auto it = c.streams_.find(frame->hd.stream_id);
    if (it == c.streams_.end()) return 0;
    H2Stream& stream = *it->second;
    if ((frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0 && !stream.body_complete) {
      stream.body_complete = true;
      stream.body_done.cancel();
    }
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST && !stream.dispatched) {
      stream.dispatched = true;
      ++c.active_;
      asio::co_spawn(c.socket_.get_executor(), handle(c.shared_from_this(), it->second), asio::detached);
    }
    return 0;
  }

  // The answer to a request whose body was not wanted has gone out in full:
  // ask the client to stop sending the rest (NO_ERROR, as HTTP/2 allows a
  // server that answered early).
  static int on_frame_send(nghttp2_session* session, const nghttp2_frame* frame, void* user_data) {
    if ((frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) ||
        (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) == 0) {
      return 0;
    }
    H2Connection& c = self(user_data);
    auto it = c.streams_.find(frame->hd.stream_id);
    if (it == c.streams_.end()) return 0;
    const H2Stream& stream = *it->second;
    if (stream.body_use == BodyUse::kUnwanted && !stream.body_complete) {
      nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, stream.id, NGHTTP2_NO_ERROR);
    }
    return 0;
  }

  static int on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t, void* user_data) {
    H2Connection& c = self(user_data);
    auto it = c.streams_.find(stream_id);
    if (it == c.streams_.end()) return 0;
    c.close_stream(*it->second);
    c.streams_.erase(it);
    c.update_idle();
    return 0;
  }

  static ssize_t read_body(nghttp2_session*, std::int32_t, std::uint8_t* buf, std::size_t length,
                           std::uint32_t* data_flags, nghttp2_data_source* source, void*) {
    auto* stream = static_cast<H2Stream*>(source->ptr);
    const std::size_t left = stream->response_body.size() - stream->response_sent;
    const std::size_t n = std::min(left, length);
    std::memcpy(buf, stream->response_body.data() + stream->response_sent, n);
    stream->response_sent += n;
    if (stream->response_sent == stream->response_body.size()) *data_flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }

  static asio::awaitable<void> handle(std::shared_ptr<H2Connection> conn, std::shared_ptr<H2Stream> stream) {
    Request& request = stream->request;
    const http::verb verb = http::string_to_verb(stream->method);
    if (verb == http::verb::unknown) {
      request.method_string(stream->method);
    } else {
      request.method(verb);
    }
    RequestContext ctx(request, stream->io, conn->lane_);
    Response res;
    const std::int64_t started = unix_nanos_now();
    try {
      res = co_await conn->router_->dispatch(ctx);
      // A streamed body goes out whole here once it has ended.
      if (std::shared_ptr<ResponseStream> body = ctx.take_response_stream()) {
        res.body().clear();
        while (std::optional<std::string> piece = co_await next_stream_piece(*body, ctx)) res.body() += *piece;
      }
    } catch (const std::exception& e) {
      kovo::log::event(kovo::log::Level::Error, "kovo_server", "request handler failed", {{"error", e.what()}});
      report_request_crash(request, e.what());
      res = Response{http::status::internal_server_error, 11};
    }
    --conn->active_;
    conn->update_idle();
    report_request(request, res.result_int(), started);
    if (conn->finished_ || stream->closed) co_return;
    if (ctx.client_gone()) {
      // The body fell behind the minimum rate: the handler gave up on it, and
      // the stream must not go on taking the rest.
      conn->cancel_stream(*stream);
      co_return;
    }
    if (stream->body_use != BodyUse::kWanted) {
      stream->body_use = BodyUse::kUnwanted;
      std::string().swap(request.body());
      conn->grant_held(*stream);
    }
    conn->submit(*stream, std::move(res), verb == http::verb::head);
  }

  void submit(H2Stream& stream, Response res, bool head) {
    stream.response_body = std::move(res.body());
    const std::string status = std::to_string(res.result_int());
    const std::string length = std::to_string(stream.response_body.size());
    std::vector<std::string> names;
    std::vector<std::string> values;
    names.push_back(":status");
    values.push_back(status);
    bool has_length = false;
    for (const auto& field : res.base()) {
      std::string name = lowercase(std::string_view(field.name_string().data(), field.name_string().size()));
      if (is_connection_header(name)) continue;
      has_length |= name == "content-length";
      names.push_back(std::move(name));
      values.emplace_back(field.value().data(), field.value().size());
    }
    if (!has_length) {
      names.emplace_back("content-length");
      values.push_back(length);
    }
    std::vector<nghttp2_nv> nva;
    nva.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      nva.push_back(nghttp2_nv{reinterpret_cast<std::uint8_t*>(names[i].data()),
                               reinterpret_cast<std::uint8_t*>(values[i].data()), names[i].size(), values[i].size(),
                               NGHTTP2_NV_FLAG_NONE});
    }
    nghttp2_data_provider provider{};
    provider.source.ptr = &stream;
    provider.read_callback = &H2Connection::read_body;
    const bool with_body = !head && !stream.response_body.empty();
    // nghttp2 copies the header names and values during the call.
    nghttp2_submit_response(session_, stream.id, nva.data(), nva.size(), with_body ? &provider : nullptr);
    stream.reply_submitted = std::chrono::steady_clock::now();
    watch_reply(stream);
    signal_write();
  }

  tcp::socket socket_;
  std::shared_ptr<const Router> router_;
  const ConnectionLimits limits_;
  // Blocking work of this connection's requests (see ConnectionLimits).
  BlockingPool lane_;
  std::uint32_t active_ = 0;  // handlers dispatched and not yet returned
  ReadDeadline idle_deadline_{socket_};
  ReadDeadline write_deadline_{socket_};
  ReadDeadline header_deadline_{socket_};
  bool header_pending_ = false;  // a header block has begun and not ended
  bool idle_armed_ = false;
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, std::shared_ptr<H2Stream>> streams_;
  asio::steady_timer write_signal_;
  bool stopping_ = false;
  bool finished_ = false;
};

void grant_held(H2Connection& connection, H2Stream& stream) { connection.grant_held(stream); }

}  // namespace

bool matches_h2_preface(std::string_view bytes, bool& complete) {
  const std::size_t n = std::min(bytes.size(), kH2Preface.size());
  complete = bytes.size() >= kH2Preface.size();
  return bytes.substr(0, n) == kH2Preface.substr(0, n);
}

asio::awaitable<void> serve_h2_connection(tcp::socket socket, std::string received, std::shared_ptr<const Router> router,
                                          BlockingPool& pool, ConnectionLimits limits) {
  auto connection = std::make_shared<H2Connection>(std::move(socket), std::move(router), pool, limits);
  if (!connection->start()) co_return;
  co_await connection->run(std::move(received));
}

}  // namespace kovo_server
