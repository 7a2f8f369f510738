/*
 * These tests cover parse_command_line and parse_port. Every argument, the first included, is
 * compared exactly against the feature flags. The port comes from the second argument as plain
 * decimal and otherwise falls back to 50051. Any argument that is not well-formed UTF-8 makes
 * parsing return nullopt, so start-up stops.
 */
#include "kovo_server/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kovo_server {
namespace {

std::optional<ServerOptions> parse(std::vector<std::string_view> args) { return parse_command_line(args); }

TEST(CommandLine, NoArgumentsGiveDefaults) {
  for (auto args : {std::vector<std::string_view>{}, std::vector<std::string_view>{"kovo_server"}}) {
    auto o = parse(args);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->port, 50051);
    EXPECT_FALSE(o->enable_tovil || o->enable_sharepoint || o->enable_box || o->enable_doc_similarity ||
                 o->enable_law_name);
  }
}

TEST(CommandLine, PortIsAPlainDecimalUpTo65535ElseTheDefault) {
  // A leading '+' and any number of leading zeros are accepted, so the 28-digit text still gives
  // 80. Values above 65535, a minus sign, spaces or any stray character fall back to 50051 instead
  // of failing, and "0" stays 0.
  const struct {
    std::string text;
    std::uint16_t port;
  } cases[] = {
      {"8080", 8080},   {"+8080", 8080},  {"008080", 8080}, {"65535", 65535}, {"0", 0},
      {"65536", 50051}, {"-1", 50051},    {"80a", 50051},   {"", 50051},      {"+", 50051},
      {"-", 50051},     {"8080 ", 50051}, {" 8080", 50051}, {"++80", 50051},  {"99999999999999999999999", 50051},
      {"0000000000000000000000000080", 80}, {"--enable-tovil", 50051},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_port(c.text), c.port) << "'" << c.text << "'";
    auto o = parse({"kovo_server", c.text});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->port, c.port) << "'" << c.text << "'";
  }
}

TEST(CommandLine, FlagsAnywhereExactlyMatched) {
  auto o = parse({"kovo_server", "--enable-tovil"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->port, 50051);
  EXPECT_TRUE(o->enable_tovil);

  // The port is taken from the second element even when the first is a flag, "x" is ignored, and a
  // repeated flag does no harm.
  o = parse({"--enable-law-name", "9000", "x", "--enable-box-integration", "--enable-box-integration",
             "--enable-sharepoint-integration", "--enable-doc-similarity"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->port, 9000);
  EXPECT_TRUE(o->enable_law_name);  // element 0 counts too
  EXPECT_TRUE(o->enable_box);
  EXPECT_TRUE(o->enable_sharepoint);
  EXPECT_TRUE(o->enable_doc_similarity);
  EXPECT_FALSE(o->enable_tovil);

  // Different case, an "=value" suffix, a longer name, a single dash, a trailing space and a
  // missing dash all fail to match, so every flag stays off.
  o = parse({"kovo_server", "1", "--ENABLE-TOVIL", "--enable-tovil=1", "--enable-law-names", "-enable-box-integration",
             "--enable-doc-similarity ", "enable-sharepoint-integration"});
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->enable_tovil || o->enable_sharepoint || o->enable_box || o->enable_doc_similarity ||
               o->enable_law_name);
}

TEST(CommandLine, ArgumentThatIsNotUtf8StopsStartUp) {
  // Malformed bytes fail the whole parse wherever they stand. Well-formed multibyte text, as in
  // the last case, is accepted and leaves the port alone.
  EXPECT_FALSE(parse({"kovo_server", "8080", "\xff"}));
  EXPECT_FALSE(parse({"kovo_server", "\xc0\xaf"}));        // overlong
  EXPECT_FALSE(parse({"kovo_server", "\xed\xa0\x80"}));    // surrogate
  EXPECT_FALSE(parse({"kovo_server", "\xe3\x81"}));        // truncated
  auto o = parse({"kovo_server", "8080", "日本語", "\xf0\x9f\x98\x80"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->port, 8080);
}

}  // namespace
}  // namespace kovo_server
