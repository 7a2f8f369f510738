/*
 * Tests traceparent parsing and formatting, how spans choose their trace and parent ids, and which
 * spans reach a sink. Recorder collects finished spans for targets under kovo_server. SpanTest
 * installs it with the default filter before each test and removes it afterwards.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "common/log/filter.h"
#include "common/log/span.h"

namespace kovo::log {
namespace {

TEST(TraceparentTest, ParsesValidAndRefusesMalformedValues) {
  auto ctx = parse_traceparent("00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01", "k=v");
  ASSERT_TRUE(ctx);
  EXPECT_EQ(to_hex(ctx->trace_id.data(), 16), "4bf92f3577b34da6a3ce929d0e0e4736");
  EXPECT_EQ(to_hex(ctx->span_id.data(), 8), "00f067aa0ba902b7");
  EXPECT_TRUE(ctx->sampled());
  EXPECT_TRUE(ctx->remote);
  EXPECT_EQ(ctx->trace_state, "k=v");
  EXPECT_EQ(format_traceparent(*ctx), "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01");

  // Each value breaks one rule: empty, missing flags, zero trace id, zero span id, uppercase
  // digits, version ff, extra text on version 00, wrong separator, non-hex digit.
  const char* bad[] = {
      "",
      "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7",
      "00-00000000000000000000000000000000-00f067aa0ba902b7-01",
      "00-4bf92f3577b34da6a3ce929d0e0e4736-0000000000000000-01",
      "00-4BF92F3577B34DA6A3CE929D0E0E4736-00f067aa0ba902b7-01",
      "ff-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01",
      "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01-extra",
      "00_4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01",
      "00-4bf92f3577b34da6a3ce929d0e0e473g-00f067aa0ba902b7-01",
  };
  for (const char* value : bad) EXPECT_FALSE(parse_traceparent(value).has_value()) << value;
  // A later version may carry more fields after a dash.
  EXPECT_TRUE(parse_traceparent("01-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01-later").has_value());
}

class Recorder final : public SpanSink {
 public:
  // Compares the first 11 bytes, the length of "kovo_server", so every target under it is wanted.
  bool wants(std::string_view target) const override { return target.substr(0, 11) == "kovo_server"; }
  void on_end(FinishedSpan span) override {
    // Locked because on_end can be called from any thread that ends a span.
    std::lock_guard lock(mutex);
    spans.push_back(std::move(span));
  }
  std::mutex mutex;
  std::vector<FinishedSpan> spans;
};

class SpanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_filter(Filter::defaults());
    set_span_sink(recorder);
  }
  void TearDown() override { set_span_sink(nullptr); }
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(SpanTest, RemoteParentAndLocalChildren) {
  auto remote = parse_traceparent("00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01");
  // &*remote assumes the parse above succeeded.
  Span request = Span::open(Level::Info, "kovo_server::trace_layer", "http.request", {{"otel.kind", "server", true}},
                            &*remote);
  {
    SpanScope scope(request);
    Span child = Span::open(Level::Info, "kovo_server::routes::lint", "lint_check", {});
    child.end();
    child.end();  // once only
  }
  request.end();
  // The child ended first, so it is recorded first; its second end added nothing.
  ASSERT_EQ(recorder->spans.size(), 2u);
  const FinishedSpan& child = recorder->spans[0];
  const FinishedSpan& parent = recorder->spans[1];
  EXPECT_EQ(parent.name, "http.request");
  // The request takes the remote trace and records the remote span as its parent.
  EXPECT_EQ(parent.context.trace_id, remote->trace_id);
  ASSERT_TRUE(parent.parent_span_id);
  EXPECT_EQ(*parent.parent_span_id, remote->span_id);
  EXPECT_TRUE(parent.parent_remote);
  EXPECT_EQ(child.context.trace_id, remote->trace_id);
  // The local child keeps the trace and has the request as its parent, marked as not remote.
  EXPECT_EQ(*child.parent_span_id, parent.context.span_id);
  EXPECT_FALSE(child.parent_remote);
  EXPECT_LE(parent.start_unix_nanos, parent.end_unix_nanos);
  ASSERT_EQ(parent.fields.size(), 1u);
  EXPECT_EQ(parent.fields[0].value, "server");
}

TEST_F(SpanTest, RootSpansGetFreshTraces) {
  Span a = Span::open(Level::Info, "kovo_server", "a", {});
  Span b = Span::open(Level::Info, "kovo_server", "b", {});
  ASSERT_TRUE(a.context() && b.context());
  EXPECT_TRUE(a.context()->valid());
  // Each root draws a random 16-byte trace id, so two in a row differ.
  EXPECT_NE(a.context()->trace_id, b.context()->trace_id);
  a.end();
  b.end();
  ASSERT_EQ(recorder->spans.size(), 2u);
  // A root span has no parent id.
  EXPECT_FALSE(recorder->spans[0].parent_span_id.has_value());
}

TEST_F(SpanTest, UnwantedFilteredAndUnsampledSpansAreNotReported) {
  Span library = Span::open(Level::Info, "rgo::search", "walk", {});  // not the sink's target
  // Debug is below the default filter's info level, so open returns a disabled span.
  Span filtered = Span::open(Level::Debug, "kovo_server", "detail", {});
  EXPECT_FALSE(filtered.enabled());
  auto unsampled = parse_traceparent("00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-00");
  // Flags 00 mean not sampled; the span inherits that, so its sink is dropped.
  Span request = Span::open(Level::Info, "kovo_server::trace_layer", "http.request", {}, &*unsampled);
  library.end();
  filtered.end();
  request.end();
  EXPECT_TRUE(recorder->spans.empty());
}

TEST_F(SpanTest, CurrentSpanFollowsScopes) {
  EXPECT_FALSE(current_span().enabled());
  Span outer = Span::open(Level::Info, "kovo_server", "outer", {});
  {
    SpanScope s(outer);
    EXPECT_EQ(current_span().prefix(), "outer");
    Span disabled;
    // The scope of a disabled span leaves "outer" current.
    SpanScope none(disabled);
    EXPECT_EQ(current_span().prefix(), "outer");
  }
  EXPECT_FALSE(current_span().enabled());
}

}  // namespace
}  // namespace kovo::log
