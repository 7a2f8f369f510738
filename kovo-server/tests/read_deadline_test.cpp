// The connection deadline ends a pending read once the armed time has
// passed, and only then: a nearer deadline replaces a farther one, and a
// deadline disarmed before its time (or replaced by a later one) ends
// nothing, even though its timer is left running.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <optional>

#include "http/read_deadline.h"

namespace kovo_server {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

class ReadDeadlineTest : public ::testing::Test {
 protected:
  ReadDeadlineTest() : server_(io_), client_(io_) {
    tcp::acceptor acceptor(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    client_.connect(acceptor.local_endpoint());
    acceptor.accept(server_);
  }

  // Starts a one-byte read on the server side; its outcome lands in `read_`.
  void start_read() {
    server_.async_read_some(asio::buffer(&byte_, 1), [this](const boost::system::error_code& ec, std::size_t) {
      read_ = ec;
    });
  }

  // Runs the loop for `span` or until the read has finished.
  void run_for(std::chrono::steady_clock::duration span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (!read_ && std::chrono::steady_clock::now() < until) {
      io_.restart();
      io_.run_for(10ms);
    }
  }

  asio::io_context io_;
  tcp::socket server_;
  tcp::socket client_;
  char byte_ = 0;
  std::optional<boost::system::error_code> read_;
};

TEST_F(ReadDeadlineTest, PassedDeadlineAbortsTheRead) {
  // Armed once, or after a farther deadline whose wait it must replace.
  for (const bool after_farther : {false, true}) {
    SCOPED_TRACE(after_farther ? "after a farther deadline" : "armed once");
    read_.reset();
    ReadDeadline deadline(server_);
    if (after_farther) {
      deadline.arm(1h);
      deadline.disarm();
    }
    deadline.arm(30ms);
    start_read();
    run_for(10s);
    ASSERT_TRUE(read_.has_value());
    EXPECT_EQ(*read_, asio::error::operation_aborted);
    EXPECT_TRUE(deadline.expired());
  }
}

TEST_F(ReadDeadlineTest, DisarmedOrLaterDeadlineEndsNothing) {
  struct Case {
    const char* name;
    bool rearm_later;
  };
  for (const Case& c : {Case{"disarmed", false}, Case{"re-armed later", true}}) {
    SCOPED_TRACE(c.name);
    read_.reset();
    ReadDeadline deadline(server_);
    deadline.arm(20ms);
    deadline.disarm();
    if (c.rearm_later) deadline.arm(1h);
    start_read();
    // Well past the first deadline: its timer has fired and found nothing due.
    run_for(200ms);
    EXPECT_FALSE(read_.has_value());
    EXPECT_FALSE(deadline.expired());
    asio::write(client_, asio::buffer("x", 1));
    run_for(10s);
    ASSERT_TRUE(read_.has_value());
    EXPECT_FALSE(*read_);
    EXPECT_FALSE(deadline.expired());
  }
}

TEST_F(ReadDeadlineTest, ReArmedAfterExpiryStartsAfresh) {
  ReadDeadline deadline(server_);
  deadline.arm(20ms);
  start_read();
  run_for(10s);
  ASSERT_TRUE(deadline.expired());
  read_.reset();
  deadline.arm(1h);
  EXPECT_FALSE(deadline.expired());
  start_read();
  asio::write(client_, asio::buffer("y", 1));
  run_for(10s);
  ASSERT_TRUE(read_.has_value());
  EXPECT_FALSE(*read_);
  EXPECT_FALSE(deadline.expired());
}

// A deadline that runs out while no operation is pending (between the steps
// of a header read or of a write) still ends the operation that comes next.
TEST_F(ReadDeadlineTest, DeadlinePassedBetweenStepsEndsTheNextStep) {
  ReadDeadline deadline(server_);
  deadline.arm(1ms);
  for (int i = 0; i < 500 && !deadline.expired(); ++i) {
    io_.restart();
    io_.run_for(10ms);
  }
  ASSERT_TRUE(deadline.expired());
  start_read();
  run_for(10s);
  ASSERT_TRUE(read_.has_value());
  EXPECT_EQ(*read_, asio::error::operation_aborted);
}

}  // namespace
}  // namespace kovo_server
