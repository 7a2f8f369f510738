#pragma once
// Response bodies produced over time (server-sent events). A handler sets a
// ResponseStream on its RequestContext and returns the response head; the
// HTTP/1.1 connection then sends the head with chunked transfer coding and
// one chunk per piece, and HTTP/2 sends the pieces as the stream's data.
// When the client goes away the stream is dropped at once, so whatever feeds
// it sees that nobody listens any more. A next() that throws ends the answer
// unfinished (the HTTP/1.1 connection closes without the last chunk, the
// HTTP/2 stream is reset): the client never takes a cut body for a whole one.
//
//   ctx.set_response_stream(std::make_shared<MyEvents>(...));
//   co_return response_head;   // Content-Type etc.; its body is ignored
#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "http/request_context.h"

namespace kovo_server {

class ResponseStream {
 public:
  virtual ~ResponseStream() = default;
  // The next piece of the body, or nothing at its end. Called on the
  // connection's executor, one call at a time; may be cancelled.
  virtual boost::asio::awaitable<std::optional<std::string>> next() = 0;
};

// The stream's next piece; nothing at its end, or when the client went away
// first or the stream failed (the context is then marked so).
boost::asio::awaitable<std::optional<std::string>> next_stream_piece(ResponseStream& stream, RequestContext& ctx);

}  // namespace kovo_server
