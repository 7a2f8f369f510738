#pragma once
// HTTP/2 over cleartext TCP with prior knowledge: a connection whose first
// bytes are the HTTP/2 connection preface is served here, on the same
// listener as HTTP/1.1.
//
// Each stream becomes one request for the shared Router once its headers and
// body have arrived; streams of one connection run concurrently. When a
// stream is reset by the client, or the connection breaks, the handlers of
// the affected streams see the client gone (their CancelToken is set and
// their coroutine is cancelled), exactly as on HTTP/1.1.
//
// Resource bounds, those of HTTP/1.1 per stream (ConnectionLimits): a header
// block must arrive within the header time, or the connection (which can
// read nothing else meanwhile) is closed; a body or a reply that falls below
// the minimum rate has its stream reset (CANCEL) and its handler cancelled,
// whether the socket or flow control holds it back (a reply's rate counted
// on what the stream has sent since it was submitted); a body past its
// route's limit is refused as it arrives and its stream reset once the
// answer has gone out; a connection with no request in progress is closed
// after the idle time.
//
// The connection runs on the socket's executor (a strand); every nghttp2
// call happens there. Thread safety: none needed beyond that.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "http/connection_limits.h"
#include "http/router.h"
#include "kovo_server/blocking_pool.h"

namespace kovo_server {

// "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
inline constexpr std::string_view kH2Preface{"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 24};

// Whether `bytes` (the first bytes of a connection) start the preface;
// `complete` tells whether all 24 bytes are there.
bool matches_h2_preface(std::string_view bytes, bool& complete);

// Serves the connection until it ends. `received` holds the bytes already
// read from the socket (the preface at least).
boost::asio::awaitable<void> serve_h2_connection(boost::asio::ip::tcp::socket socket, std::string received,
                                                 std::shared_ptr<const Router> router, BlockingPool& pool,
                                                 ConnectionLimits limits = {});

}  // namespace kovo_server
