#pragma once
// A small blocking HTTP/2 (prior knowledge) client over nghttp2 for tests
// that need more than curl gives: streams reset at once, bodies that are
// generated as they go, and the server's reset codes.
//
//   H2Client client(port);
//   auto id = client.submit("POST", "/health", {}, 64 << 20);   // 64 MiB body
//   client.run_until([&] { return client.stream(id).closed; });
//   EXPECT_EQ(client.stream(id).status, 200);
//
// A slow client: `pace_body` holds a body back until `allow_body` lets more
// of it go; `step` reads at most one piece, so a caller that sleeps between
// steps reads its answers slowly; an initial window of 0 (in the settings)
// reads nothing at all, and `hold_window` never reopens one stream's window
// after its first bytes (the connection's window is reopened as usual).
//
// Not thread-safe; one test thread drives it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <nghttp2/nghttp2.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kovo_server::testing {

class H2Client {
 public:
  struct Stream {
    int status = 0;
    std::string body;
    bool closed = false;
    std::uint32_t error_code = 0;  // of the close (RST_STREAM), 0 for a clean end
    std::uint64_t body_to_send = 0;
    std::uint64_t body_sent = 0;
    std::uint64_t body_allowed = std::numeric_limits<std::uint64_t>::max();
    std::string body_text;  // sent in place of the generated body when not empty
    bool window_held = false;
  };

  explicit H2Client(std::uint16_t port, const std::vector<nghttp2_settings_entry>& settings = {})
      : authority_("127.0.0.1:" + std::to_string(port)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    nghttp2_session_callbacks* callbacks;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_send_callback(callbacks, &H2Client::on_send);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &H2Client::on_header);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &H2Client::on_data);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &H2Client::on_close);
    // Windows are reopened by on_data, so that a stream's can be held.
    nghttp2_option* option = nullptr;
    nghttp2_option_new(&option);
    nghttp2_option_set_no_auto_window_update(option, 1);
    nghttp2_session_client_new2(&session_, callbacks, this, option);
    nghttp2_option_del(option);
    nghttp2_session_callbacks_del(callbacks);
    submit_settings(settings);
  }
  ~H2Client() {
    nghttp2_session_del(session_);
    if (fd_ >= 0) ::close(fd_);
  }
  H2Client(const H2Client&) = delete;
  H2Client& operator=(const H2Client&) = delete;

  bool connected() const { return connected_; }
  // The server closed the connection (or it broke).
  bool connection_ended() const { return ended_; }

  // Submits a request; `body_bytes` of generated body follow the header. With
  // `reset` the stream is reset (CANCEL) right behind its header.
  std::int32_t submit(const std::string& method, const std::string& path,
                      const std::vector<std::pair<std::string, std::string>>& headers = {},
                      std::uint64_t body_bytes = 0, bool reset = false) {
    std::vector<std::pair<std::string, std::string>> all = {
        {":method", method}, {":path", path}, {":scheme", "http"}, {":authority", authority_}};
    all.insert(all.end(), headers.begin(), headers.end());
    std::vector<nghttp2_nv> nva;
    for (auto& [name, value] : all) {
      nva.push_back(nghttp2_nv{reinterpret_cast<std::uint8_t*>(name.data()), reinterpret_cast<std::uint8_t*>(value.data()),
                               name.size(), value.size(), NGHTTP2_NV_FLAG_NONE});
    }
    nghttp2_data_provider provider{};
    provider.read_callback = &H2Client::read_body;
    const std::int32_t id =
        nghttp2_submit_request(session_, nullptr, nva.data(), nva.size(), body_bytes > 0 ? &provider : nullptr, this);
    if (id > 0) {
      streams_[id].body_to_send = body_bytes;
      streams_[id].body_text = std::move(pending_body_);
      pending_body_.clear();
      if (reset) nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
    }
    return id;
  }

  // Submits a request whose body is `body`.
  std::int32_t submit_body(const std::string& method, const std::string& path,
                           const std::vector<std::pair<std::string, std::string>>& headers, std::string body) {
    const std::uint64_t size = body.size();
    pending_body_ = std::move(body);
    return submit(method, path, headers, size);
  }

  void submit_settings(const std::vector<nghttp2_settings_entry>& settings) {
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings.data(), settings.size());
  }

  // The body of stream `id` goes out only as far as allow_body() lets it.
  void pace_body(std::int32_t id) { streams_[id].body_allowed = 0; }
  void allow_body(std::int32_t id, std::uint64_t bytes) {
    streams_[id].body_allowed += bytes;
    nghttp2_session_resume_data(session_, id);
  }

  void hold_window(std::int32_t id) { streams_[id].window_held = true; }

  void reset(std::int32_t id) { nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL); }

  Stream& stream(std::int32_t id) { return streams_[id]; }

  // Sends and receives until `done` holds, the connection ends or `limit`
  // passes; gives `done`'s last value.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && !ended_ && std::chrono::steady_clock::now() < end) step();
    nghttp2_session_send(session_);
    return done();
  }

  // Sends what is due, then waits up to `wait` for the server and takes in
  // at most one read's worth of what it sent.
  void step(std::chrono::milliseconds wait = std::chrono::milliseconds(10)) {
    if (ended_) return;
    nghttp2_session_send(session_);
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;
    std::uint8_t buf[16384];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      ended_ = true;
      return;
    }
    if (nghttp2_session_mem_recv(session_, buf, static_cast<std::size_t>(n)) < 0) ended_ = true;
    nghttp2_session_send(session_);
  }

 private:
  static H2Client& self(void* user) { return *static_cast<H2Client*>(user); }

  static ssize_t on_send(nghttp2_session*, const std::uint8_t* data, std::size_t length, int, void* user) {
    const ssize_t n = ::send(self(user).fd_, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return NGHTTP2_ERR_WOULDBLOCK;
    return n < 0 ? static_cast<ssize_t>(NGHTTP2_ERR_CALLBACK_FAILURE) : n;
  }

  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t namelen,
                       const std::uint8_t* value, std::size_t valuelen, std::uint8_t, void* user) {
    if (std::string_view(reinterpret_cast<const char*>(name), namelen) == ":status") {
      self(user).streams_[frame->hd.stream_id].status =
          std::stoi(std::string(reinterpret_cast<const char*>(value), valuelen));
    }
    return 0;
  }

  static int on_data(nghttp2_session* session, std::uint8_t, std::int32_t id, const std::uint8_t* data,
                     std::size_t len, void* user) {
    Stream& s = self(user).streams_[id];
    s.body.append(reinterpret_cast<const char*>(data), len);
    nghttp2_session_consume_connection(session, len);
    if (!s.window_held) nghttp2_session_consume_stream(session, id, len);
    return 0;
  }

  static int on_close(nghttp2_session*, std::int32_t id, std::uint32_t error_code, void* user) {
    Stream& s = self(user).streams_[id];
    s.closed = true;
    s.error_code = error_code;
    return 0;
  }

  static ssize_t read_body(nghttp2_session*, std::int32_t id, std::uint8_t* buf, std::size_t length,
                           std::uint32_t* flags, nghttp2_data_source*, void* user) {
    Stream& s = self(user).streams_[id];
    if (s.body_sent == s.body_allowed) return NGHTTP2_ERR_DEFERRED;
    const std::uint64_t n = std::min<std::uint64_t>({length, s.body_to_send - s.body_sent, s.body_allowed - s.body_sent});
    if (s.body_text.empty()) {
      std::memset(buf, 'x', n);
    } else {
      std::memcpy(buf, s.body_text.data() + s.body_sent, n);
    }
    s.body_sent += n;
    if (s.body_sent == s.body_to_send) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }

  std::string authority_;
  std::string pending_body_;  // the body of the request being submitted
  int fd_ = -1;
  bool connected_ = false;
  bool ended_ = false;
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, Stream> streams_;
};

}  // namespace kovo_server::testing
