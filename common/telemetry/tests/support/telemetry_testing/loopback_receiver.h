/*
 * Runs a one-thread HTTP server on a loopback port chosen by the kernel. It reads one request per
 * connection, answers it with the status given at construction, and stores the parsed method,
 * target, lowercased headers and body. The worker thread appends to received_ under mutex_ and
 * signals cv_, so wait_for can block until enough requests are in while all() takes a snapshot.
 * The free functions decode protobuf wire format one nesting level at a time. decode_export walks
 * an OTLP trace export body through them into spans and resource attributes, and hex renders ids
 * as text for comparison.
 */
#pragma once
// Test support: an HTTP/1.1 receiver on 127.0.0.1 that records every POST it
// gets and answers with a fixed status, and a small protobuf decoder for
// reading what an OTLP exporter sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kovo::telemetry_testing {

// One request as serve parsed it; headers keep the order and duplicates they arrived with.
struct Received {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names lowercased
  std::string body;
  // Linear search returning the first match, or an empty string when absent; names are stored
  // lowercased, so the lookup name must be lowercase too.
  std::string header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (k == name) return v;
    }
    return {};
  }
};

class LoopbackReceiver {
 public:
  // The socket is bound with the port left at 0 by the zeroed addr, so the kernel picks a free
  // port that getsockname reads back into port_. The worker thread starts last so it sees fd_ and
  // port_ already set. A failed bind or listen throws before any thread exists.
  explicit LoopbackReceiver(int status = 200) : status_(status) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0) {
      throw std::runtime_error("loopback receiver: bind failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { loop(); });
  }
  // loop sees stop_ within one 20 ms poll timeout, once any connection being served has finished.
  // The listening socket is closed only after join, so the worker never polls a closed descriptor.
  ~LoopbackReceiver() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }

  // Waits until at least `n` requests arrived; gives a copy of all of them.
  std::vector<Received> wait_for(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    // On timeout the predicate is still false and the shorter list is returned, so callers must
    // check its size. A request is recorded only after its reply has been sent, so a test should
    // wait here rather than call all() as soon as its client returns.
    cv_.wait_for(lock, limit, [&] { return received_.size() >= n; });
    return received_;
  }
  std::vector<Received> all() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  // Connections are handled one at a time on this thread; the 20 ms poll timeout keeps stop_
  // rechecked while nothing connects.
  void loop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      serve(client);
      ::close(client);
    }
  }
  // Buffers bytes until the blank line that ends the head, parses the head, then reads on until
  // Content-Length body bytes follow it. Only one request is taken per connection, and bytes past
  // that body are dropped. If the peer closes or recv fails first, nothing is recorded.
  void serve(int client) {
    std::string data;
    char buf[16384];
    for (;;) {
      auto head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        Received r;
        std::string_view head(data.data(), head_end);
        auto line_end = head.find("\r\n");
        std::string_view request_line = head.substr(0, line_end);
        // Method and target are split at the first two spaces, e.g. "POST /v1/traces HTTP/1.1"
        // gives "POST" and "/v1/traces".
        auto sp1 = request_line.find(' ');
        auto sp2 = request_line.find(' ', sp1 + 1);
        r.method = std::string(request_line.substr(0, sp1));
        r.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
        std::size_t length = 0;
        // With no CRLF in the head there are no header lines, so pos starts at the end and the
        // header loop is skipped.
        std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
          auto end = head.find("\r\n", pos);
          if (end == std::string_view::npos) end = head.size();
          std::string_view line = head.substr(pos, end - pos);
          // A line without a colon gives npos, so the whole line becomes the name, and since npos
          // + 1 wraps to 0 the whole line is also the value.
          auto colon = line.find(':');
          std::string name(line.substr(0, colon));
          for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          std::string_view value = line.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
          // Without a Content-Length header, length stays 0 and the body is empty.
          if (name == "content-length") length = std::stoul(std::string(value));
          r.headers.emplace_back(name, std::string(value));
          pos = end + 2;
        }
        // head_end + 4 is where the body starts, just past the CRLFCRLF; e.g. a head ending at
        // offset 120 with length 50 needs 174 bytes buffered.
        while (data.size() < head_end + 4 + length) {
          ssize_t n = ::recv(client, buf, sizeof buf, 0);
          if (n <= 0) return;
          data.append(buf, static_cast<std::size_t>(n));
        }
        r.body = data.substr(head_end + 4, length);
        // The reason phrase is a fixed filler; Connection: close matches loop closing the socket
        // after this one request.
        const std::string reply = "HTTP/1.1 " + std::to_string(status_) + " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        // MSG_NOSIGNAL keeps a peer that already hung up from raising SIGPIPE in the test process;
        // the send result is not checked.
        ssize_t ignored = ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        (void)ignored;
        {
          std::lock_guard lock(mutex_);
          received_.push_back(std::move(r));
        }
        // Notified after the lock is released, so woken waiters can take it at once.
        cv_.notify_all();
        return;
      }
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) return;
      data.append(buf, static_cast<std::size_t>(n));
    }
  }

  int status_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  // Atomic because the destructor writes it while the worker thread reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards received_, which the worker appends to and wait_for and all copy.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Received> received_;
};

// One decoded protobuf field: varint and fixed values in `number`,
// length-delimited ones in `bytes`.
struct PbField {
  std::uint32_t number = 0;
  // The low three bits of the key: 0 varint, 1 fixed 8 bytes, 2 length-delimited, 5 fixed 4 bytes.
  std::uint32_t wire_type = 0;
  std::uint64_t value = 0;
  std::string bytes;
};

// Decodes one message level; throws on malformed input.
inline std::vector<PbField> decode(std::string_view data) {
  std::vector<PbField> out;
  std::size_t i = 0;
  // Base-128 varint with the least significant group first and the high bit set on every byte but
  // the last: 0x96 0x01 gives 0x16 | (1 << 7) = 150. More than ten bytes throws.
  auto varint = [&]() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (i >= data.size()) throw std::runtime_error("truncated varint");
      const auto b = static_cast<unsigned char>(data[i++]);
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return v;
    }
    throw std::runtime_error("varint too long");
  };
  while (i < data.size()) {
    const std::uint64_t key = varint();
    PbField f;
    // e.g. key byte 0x0A gives field 1, wire type 2.
    f.number = static_cast<std::uint32_t>(key >> 3);
    f.wire_type = static_cast<std::uint32_t>(key & 7);
    switch (f.wire_type) {
      case 0:
        f.value = varint();
        break;
      case 1:
      case 5: {
        const std::size_t n = f.wire_type == 1 ? 8 : 4;
        if (i + n > data.size()) throw std::runtime_error("truncated fixed");
        // Little-endian, so bytes 01 00 00 00 with wire type 5 give 1.
        for (std::size_t k = 0; k < n; ++k) f.value |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[i + k])) << (8 * k);
        i += n;
        break;
      }
      case 2: {
        const std::uint64_t n = varint();
        // Compared against the bytes left rather than as i + n, so a huge length cannot wrap
        // around the check.
        if (n > data.size() - i) throw std::runtime_error("truncated bytes");
        f.bytes = std::string(data.substr(i, n));
        i += n;
        break;
      }
      default:
        // Group wire types 3 and 4 and the unused 6 and 7 land here.
        throw std::runtime_error("bad wire type");
    }
    out.push_back(std::move(f));
  }
  return out;
}

// Decodes the whole level on every call and keeps matches in wire order, so repeated fields come
// back in the order sent.
inline std::vector<PbField> fields(std::string_view data, std::uint32_t number) {
  std::vector<PbField> out;
  for (auto& f : decode(data)) {
    if (f.number == number) out.push_back(std::move(f));
  }
  return out;
}

// The first occurrence of the field, or none when it is absent.
inline std::optional<PbField> field(std::string_view data, std::uint32_t number) {
  auto all = fields(data, number);
  if (all.empty()) return std::nullopt;
  return all.front();
}

// The spans of an ExportTraceServiceRequest and its resource attributes.
struct DecodedSpan {
  std::string trace_id, span_id, parent_span_id, name, trace_state;
  std::uint64_t kind = 0, start = 0, end = 0, flags = 0;
  std::vector<std::pair<std::string, std::string>> attributes;
  // Linear first-match lookup; "<absent>" lets a test tell a missing attribute from one whose
  // value is empty.
  std::string attribute(std::string_view key) const {
    for (const auto& [k, v] : attributes) {
      if (k == key) return v;
    }
    return "<absent>";
  }
};
struct DecodedExport {
  std::vector<std::pair<std::string, std::string>> resource;
  std::string scope_name;
  std::vector<DecodedSpan> spans;
};

// Reads an OTLP KeyValue: key in field 1 and an AnyValue in field 2, whose string_value is its
// field 1. Non-string values and absent parts come out as empty strings.
inline std::pair<std::string, std::string> decode_key_value(std::string_view kv) {
  std::string key = field(kv, 1) ? field(kv, 1)->bytes : "";
  std::string value;
  if (auto any = field(kv, 2)) {
    if (auto s = field(any->bytes, 1)) value = s->bytes;
  }
  return {key, value};
}

// Follows the OTLP nesting: the request's field 1 holds resource spans, whose field 1 is the
// Resource (attributes in its field 1) and field 2 the scope spans. Each scope spans holds the
// scope in field 1 (name in its field 1) and the spans in field 2. Resource attributes of every
// resource spans go into one list, and scope_name keeps the last scope name seen.
inline DecodedExport decode_export(std::string_view body) {
  DecodedExport out;
  for (const auto& rs : fields(body, 1)) {
    if (auto res = field(rs.bytes, 1)) {
      for (const auto& kv : fields(res->bytes, 1)) out.resource.push_back(decode_key_value(kv.bytes));
    }
    for (const auto& ss : fields(rs.bytes, 2)) {
      if (auto scope = field(ss.bytes, 1)) {
        if (auto name = field(scope->bytes, 1)) out.scope_name = name->bytes;
      }
      for (const auto& sp : fields(ss.bytes, 2)) {
        DecodedSpan s;
        // Span fields follow the OTLP numbering; start and end are fixed64 and flags fixed32, all
        // read from value, and other fields such as events and links are skipped.
        for (const auto& f : decode(sp.bytes)) {
          switch (f.number) {
            case 1: s.trace_id = f.bytes; break;
            case 2: s.span_id = f.bytes; break;
            case 3: s.trace_state = f.bytes; break;
            case 4: s.parent_span_id = f.bytes; break;
            case 5: s.name = f.bytes; break;
            case 6: s.kind = f.value; break;
            case 7: s.start = f.value; break;
            case 8: s.end = f.value; break;
            case 9: s.attributes.push_back(decode_key_value(f.bytes)); break;
            case 16: s.flags = f.value; break;
            default: break;
          }
        }
        out.spans.push_back(std::move(s));
      }
    }
  }
  return out;
}

// Two lowercase digits per byte, high nibble first: bytes 0x0A 0xFF give "0aff".
inline std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(kDigits[static_cast<unsigned char>(c) & 15]);
  }
  return out;
}

}  // namespace kovo::telemetry_testing
