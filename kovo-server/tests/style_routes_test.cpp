// POST "/style-proofread" and "/style-import" over real HTTP on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <string_view>

#include "eventually.h"
#include "log_capture.h"

#include "common/log/log.h"
#include "routes/style_proofreading.h"
#include "test_http.h"

namespace kovo_server {
namespace {

using testing::TestServer;
using testing::Headers;
// The default headers for every `post` in this file, so a request carries a JSON Content-Type
// unless a test passes other headers.
const Headers& kJson = testing::kJsonContent;

// Bare document XML: two adjacent runs in a wrong Japanese font, one italic
// run in the right one, and a table cell.
const std::string kDocument =
    R"(<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p>)"
    R"(<w:r><w:rPr><w:rFonts w:eastAsia=\"游ゴシック\"/><w:sz w:val=\"21\"/></w:rPr><w:t>甲は乙に</w:t></w:r>)"
    R"(<w:r><w:rPr><w:rFonts w:eastAsia=\"游ゴシック\"/><w:sz w:val=\"21\"/></w:rPr><w:t>通知する。</w:t></w:r>)"
    R"(<w:r><w:rPr><w:rFonts w:eastAsia=\"ＭＳ 明朝\"/><w:sz w:val=\"21\"/><w:i/></w:rPr><w:t>以上</w:t></w:r>)"
    R"(</w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:rPr><w:rFonts w:eastAsia=\"ＭＳ ゴシック\"/><w:sz w:val=\"18\"/></w:rPr>)"
    R"(<w:t>表の文</w:t></w:r></w:p></w:tc></w:tr></w:tbl></w:body></w:document>)";

// The four areas are all required: the refusal test shows that settings without `endnote` are
// turned away. `table`, `footnote` and `endnote` are given as {} here. The table cell's run in ＭＳ
// ゴシック therefore brings no issue in the first test, although its font differs from the body's.
const std::string kSettings =
    R"({"body":{"japanese_font_name":"ＭＳ 明朝","font_size":10.5},"table":{},"footnote":{},"endnote":{}})";

// Each test gets its own server with only the style routes registered over a default AppState.
// `log_` is a member built before SetUp runs, so the capture already sees what the server logs
// while it starts.
class StyleRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RouteGroup group;
    register_style_proofreading_routes(group, AppState{});
    server_ = std::make_unique<TestServer>(std::move(group));
  }
  // The server is stopped before the fixture is destroyed. Because `log_` is declared before
  // `server_`, the capture also outlives the server when the members are destroyed.
  void TearDown() override { server_.reset(); }
  testing::Reply post(const std::string& path, const std::string& body, const Headers& headers = kJson) {
    return server_->post(path, body, headers);
  }

  // Whether the route's module logged `message` at `level`.
  bool logged(kovo::log::Level level, std::string_view message) const {
    // The style routes log under this module name, so a message counts only when it comes from
    // them.
    return log_.has(level, "kovo_server::routes::style_proofreading", message);
  }

  testing::LogCapture log_;
  std::unique_ptr<TestServer> server_;
};

// The first two runs share the wrong eastAsia font and are 4 and 5 characters long. They come back
// as one fontName issue spanning 0 to 9, with their texts joined. Each run has w:sz 21
// half-points, which is 10.5 pt and matches the setting, so no font-size issue appears. The third
// run has the right font, so it is reported only for being italic.
TEST_F(StyleRoutesTest, MergedRunsComeBackAsOneIssue) {
  // The `\"` sequences in kDocument are literal backslashes inside the raw string. They become
  // JSON escapes, which lets the XML sit inside the "xml" string value.
  const auto reply = post("/style-proofread", R"({"xml":")" + kDocument + R"(","settings":)" + kSettings + "}");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.header("Content-Type"), "application/json");
  // Issue ids read target:kind:script:start:end. The italic issue has no script, which gives the
  // empty field in "body:italic::9:12".
  EXPECT_EQ(reply.body,
            R"({"status":"success","issues":[)"
            R"({"id":"body:fontName:japanese:0:9","kind":"fontName","font_script":"japanese","target":"body",)"
            R"("target_label":"本文","text":"甲は乙に通知する。","actual":"游ゴシック","expected":"ＭＳ 明朝",)"
            R"("expected_font_name":"ＭＳ 明朝","expected_font_size":null,"start":0,"end":9,"fix_start":0,"fix_end":9,)"
            R"("paragraph_start":0,"paragraph_end":12,"coordinate_mode":"absolute","virtual_paragraph_index":null},)"
            R"({"id":"body:italic::9:12","kind":"italic","font_script":"","target":"body","target_label":"本文",)"
            R"("text":"以上","actual":"あり","expected":"なし","expected_font_name":null,"expected_font_size":null,)"
            R"("start":9,"end":12,"fix_start":9,"fix_end":12,"paragraph_start":0,"paragraph_end":12,)"
            R"("coordinate_mode":"absolute","virtual_paragraph_index":null}]})");
  // A successful check logs both its start and its completion at Info.
  EXPECT_TRUE(logged(kovo::log::Level::Info, "style-proofread started"));
  EXPECT_TRUE(logged(kovo::log::Level::Info, "style-proofread completed"));
}

// XML made only of whitespace counts as missing. Both routes answer it with HTTP 200 and a JSON
// body whose status is "error", rather than with an error status code.
TEST_F(StyleRoutesTest, BlankXmlIsAnErrorWithStatus200) {
  for (const char* path : {"/style-proofread", "/style-import"}) {
    // Only the proofread route is sent `settings`; the import body carries just `xml`.
    const std::string body = std::string(R"({"xml":" \n\t ")") +
                             (std::string(path) == "/style-proofread" ? ",\"settings\":" + kSettings : "") + "}";
    const auto reply = post(path, body);
    EXPECT_EQ(reply.status, 200u) << path;
    EXPECT_EQ(reply.body, R"({"status":"error","message":"xml is required"})") << path;
  }
  // Each route logs its own failure at Error level.
  EXPECT_TRUE(logged(kovo::log::Level::Error, "style-proofread failed"));
  EXPECT_TRUE(logged(kovo::log::Level::Error, "style-import failed"));
}

// A truncated tag makes the parser fail. Only the message prefix is checked, because the parser's
// own wording follows it.
TEST_F(StyleRoutesTest, UnparsableXmlNamesTheParser) {
  const auto reply = post("/style-import", R"({"xml":"<w:document"})");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_NE(reply.body.find(R"({"status":"error","message":"XML parse error: )"), std::string::npos) << reply.body;
}

// Three requests are refused with a 4xx status: one with no settings, one whose settings lack
// `endnote`, and one with a non-JSON Content-Type. All three are turned away before the route's
// work begins, so "started" is never logged.
TEST_F(StyleRoutesTest, RequestsWithoutSettingsOrAnAreaAreRefused) {
  EXPECT_GE(post("/style-proofread", R"({"xml":"<w:document/>"})").status, 400u);
  EXPECT_GE(post("/style-proofread", R"({"xml":"<w:document/>","settings":{"body":{},"table":{},"footnote":{}}})").status,
            400u);
  EXPECT_GE(post("/style-import", R"({"xml":"x"})", {{"Content-Type", "text/plain"}}).status, 400u);
  EXPECT_FALSE(logged(kovo::log::Level::Info, "style-proofread started"));
}

// The settings records keep the names that request errors have always shown.
TEST_F(StyleRoutesTest, MistypedSettingsNameTheirRecords) {
  struct Case { std::string settings; std::string expected; };
  // A number where an area record belongs names the area record's type. A string in place of the
  // whole settings names the outer record.
  const Case cases[] = {
      {R"({"body":5,"table":{},"footnote":{},"endnote":{}})", "expected struct TargetSettingsDto"},
      {R"("x")", "expected struct StyleProofreadingSettingsDto"},
  };
  for (const auto& c : cases) {
    const auto reply = post("/style-proofread", R"({"xml":"<w:document/>","settings":)" + c.settings + "}");
    // Mistyped settings get 422, and the body names the record that failed to deserialize.
    EXPECT_EQ(reply.status, 422u) << c.settings;
    EXPECT_NE(reply.body.find(c.expected), std::string::npos) << reply.body;
  }
}

// Sizes come back in points from half-point w:sz values: 21 becomes 10.5 and 18 becomes 9.0. The
// table area takes its values from the cell's run. Footnote and endnote are all null, since the
// document has neither.
TEST_F(StyleRoutesTest, ImportOfABodyOnlyDocument) {
  const auto reply = post("/style-import", R"({"xml":")" + kDocument + R"("})");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body,
            R"({"status":"success","result":{)"
            R"("body":{"japanese_font_name":"游ゴシック","alpha_numeric_font_name":null,"font_size":10.5},)"
            R"("table":{"japanese_font_name":"ＭＳ ゴシック","alpha_numeric_font_name":null,"font_size":9.0},)"
            R"("footnote":{"japanese_font_name":null,"alpha_numeric_font_name":null,"font_size":null},)"
            R"("endnote":{"japanese_font_name":null,"alpha_numeric_font_name":null,"font_size":null}}})");
  EXPECT_TRUE(logged(kovo::log::Level::Info, "style-import completed"));
}

// The virtual paragraph spans 40 to 52 and carries the paragraph's text. Matched against it, the
// issues switch to "virtual_paragraph" coordinates. The paragraph bounds become 40 and 52, while
// the first issue's own start and end stay 0 and 9.
TEST_F(StyleRoutesTest, OverridesAndVirtualParagraphsMoveTheCoordinates) {
  const auto reply = post("/style-proofread", R"({"xml":")" + kDocument + R"(","settings":)" + kSettings +
                                                  R"(,"virtual_paragraphs":[{"revision_applied_text":"甲は乙に通知する。以上","start":40,"end":52}]})");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_NE(reply.body.find(R"("start":0,"end":9,"fix_start":0,"fix_end":9,"paragraph_start":40,"paragraph_end":52,)"
                            R"("coordinate_mode":"virtual_paragraph","virtual_paragraph_index":0)"),
            std::string::npos)
      << reply.body;
  // The second issue's end comes back as 2147483647, the largest 32-bit signed value. Only its
  // start, 9, is a real offset here.
  EXPECT_NE(reply.body.find(R"("start":9,"end":2147483647)"), std::string::npos) << reply.body;
}

TEST_F(StyleRoutesTest, ClientDisconnectCancelsTheCheck) {
  // Enough paragraphs that parsing and checking outlast the wait below.
  std::string body;
  // 60000 paragraphs, each with a wrong font and italic, so the check is still running when the
  // connection is dropped.
  for (int i = 0; i < 60000; ++i) {
    body += R"(<w:p><w:r><w:rPr><w:rFonts w:eastAsia=\"游ゴシック\"/><w:i/></w:rPr><w:t>第)" + std::to_string(i) +
            R"(条 本文の段落です。</w:t></w:r></w:p>)";
  }
  const std::string xml =
      R"(<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>)" + body +
      "</w:body></w:document>";
  {
    // A raw client writes the request without reading a reply, which leaves the test free to close
    // the socket mid-work.
    testing::Client client(server_->port());
    http::request<http::string_body> req{http::verb::post, "/style-proofread", 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    req.body() = R"({"xml":")" + xml + R"(","settings":)" + kSettings + "}";
    req.prepare_payload();
    http::write(client.socket(), req);
    // The socket is closed only after "started" is logged, so the disconnect lands while the check
    // is running rather than while the body is still arriving.
    ASSERT_TRUE(testing::eventually([&] { return logged(kovo::log::Level::Info, "style-proofread started"); }, std::chrono::seconds(5)));
    // The socket is shut down in both directions and then closed, so the server sees the client
    // go.
    client.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both);
    client.socket().close();
  }
  // The server notices the closed connection and logs the cancellation within 10 seconds.
  EXPECT_TRUE(testing::eventually(
      [&] { return logged(kovo::log::Level::Info, "request cancelled and cleaned up (client likely disconnected)"); },
      std::chrono::seconds(10)));
  // A cancelled check never reaches its completion log.
  EXPECT_FALSE(logged(kovo::log::Level::Info, "style-proofread completed"));
}

// The task functions are called directly with the cancel flag already set. Both return a
// StyleTaskError marked cancelled, before any XML is parsed.
TEST(StyleTasks, CancelledBeforeTheParse) {
  std::atomic<bool> cancel{true};
  style_route::StyleCheckRequest request;
  request.xml = "<w:document/>";
  auto outcome = style_route::style_proofread_task(request, cancel);
  ASSERT_TRUE(std::holds_alternative<style_route::StyleTaskError>(outcome));
  EXPECT_TRUE(std::get<style_route::StyleTaskError>(outcome).cancelled);
  auto imported = style_route::style_import_task("<w:document/>", cancel);
  ASSERT_TRUE(std::holds_alternative<style_route::StyleTaskError>(imported));
  EXPECT_TRUE(std::get<style_route::StyleTaskError>(imported).cancelled);
}

}  // namespace
}  // namespace kovo_server
