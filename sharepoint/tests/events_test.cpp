// The log events that operators rely on: one ERROR per failed send, naming
// the item, and the warnings of the sign-in.
#include <gtest/gtest.h>

#include <mutex>

#include "common/log/filter.h"
#include "common/log/log.h"
#include "fake_graph_server.h"
#include "sharepoint/client.h"
#include "sharepoint/oauth.h"

namespace sharepoint {
namespace {

// A copy of one observed event. Its fields are flattened into a name-to-value map, and a repeated
// name keeps the last value.
struct Seen {
  kovo::log::Level level;
  std::string target;
  std::string message;
  std::map<std::string, std::string> fields;
};

// Collects every event under a mutex, so on_event and with_message can run on different threads.
class Recorder : public kovo::log::EventObserver {
 public:
  void on_event(const kovo::log::EventView& e) override {
    std::lock_guard<std::mutex> lock(mu_);
    Seen s{e.level, std::string(e.target), std::string(e.message), {}};
    for (const auto& f : e.fields) s.fields[std::string(f.name)] = std::string(f.value);
    events_.push_back(std::move(s));
  }
  // Returns copies of the events whose message matches exactly.
  std::vector<Seen> with_message(const std::string& message) {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Seen> out;
    for (const Seen& s : events_) {
      if (s.message == message) out.push_back(s);
    }
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<Seen> events_;
};

class EventsTest : public ::testing::Test {
 protected:
  // The "trace" filter lets every level reach the recorder, and the no-op line writer keeps output
  // quiet. The previous writer and observer are saved for TearDown.
  void SetUp() override {
    kovo::log::install_filter(*kovo::log::Filter::parse("trace"));
    previous_writer_ = kovo::log::set_line_writer([](std::string_view) {});
    previous_ = kovo::log::set_event_observer(recorder_);
  }
  void TearDown() override {
    kovo::log::set_event_observer(previous_);
    kovo::log::set_line_writer(previous_writer_);
    // The filter goes back to the defaults, not to whatever was installed before SetUp.
    kovo::log::install_filter(kovo::log::Filter::defaults());
  }
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<kovo::log::EventObserver> previous_;
  kovo::log::LineWriter previous_writer_;
};

// The port comes from a server destroyed at once, so nothing listens there. Each failed call must
// log exactly one ERROR under the site_drive target, with its item id or action as fields.
TEST_F(EventsTest, UnreachableServerLogsOnceWithTheItem) {
  uint16_t port;
  { testing::FakeServer s([](const testing::RawRequest&) { return std::string(); }); port = s.port(); }
  SharePointSettings settings;
  settings.graph_base_url = "http://127.0.0.1:" + std::to_string(port) + "/";
  auto drive = build_graph_client(settings, "t").site_drive("s");
  auto r = drive.delete_file("item-7");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), SharePointError::Kind::Http);
  auto events = recorder_->with_message("delete_drive_item request failed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, kovo::log::Level::Error);
  EXPECT_EQ(events[0].target, "sharepoint::client::site_drive");
  EXPECT_EQ(events[0].fields["item_id"], "item-7");
  EXPECT_FALSE(drive.post_drive_item_action("i", "checkout", std::nullopt).index() == 0);
  EXPECT_EQ(recorder_->with_message("post_drive_item_action request failed")[0].fields["action"], "checkout");
  EXPECT_FALSE(drive.list_root_children(std::nullopt, std::nullopt));
  // A failed listing logs its own "Graph API call failed" message, once.
  EXPECT_EQ(recorder_->with_message("Graph API call failed").size(), 1u);
}

// A non-JSON error body logs the fallback with the status. A custom ErrorReaderStyle replaces both
// the target and the message.
TEST_F(EventsTest, FallbackOfTheErrorReaderIsLogged) {
  parse_error_response(502, "<html/>");
  auto events = recorder_->with_message("Failed to parse graph api error response");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].fields["status"], "502");
  parse_error_response(500, "oops", ErrorReaderStyle{"sharepoint::client::me", "Failed to parse graph error from /me"});
  EXPECT_EQ(recorder_->with_message("Failed to parse graph error from /me")[0].target, "sharepoint::client::me");
}

// An unparsable base URL is kept as text in base_url, while the endpoint stays the default, and
// one warning records the text.
TEST_F(EventsTest, BadBaseUrlWarnsAndKeepsTheText) {
  SharePointSettings settings;
  settings.graph_base_url = "not a url";
  auto client = build_graph_client(settings, "t");
  EXPECT_EQ(client.base_url, "not a url");
  EXPECT_EQ(client.graph_client.endpoint, std::string(kDefaultGraphBaseUrl));
  auto events = recorder_->with_message("failed to parse base_url; keeping default GraphClient endpoint");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].fields["base_url"], "not a url");
}

}  // namespace
}  // namespace sharepoint
