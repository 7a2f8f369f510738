#pragma once
// The server's start-up options as read from its command line.
//
// Pure functions without state; safe from any thread.
//
//   std::vector<std::string_view> args = {"kovo_server", "8080", "--enable-tovil"};
//   auto options = kovo_server::parse_command_line(args);
//   if (!options) { /* an argument is not valid UTF-8: stop start-up */ }
//   options->port == 8080; options->enable_tovil == true;
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kovo_server {

inline constexpr std::uint16_t kDefaultPort = 50051;

inline constexpr std::string_view kFlagTovil = "--enable-tovil";
inline constexpr std::string_view kFlagSharePoint = "--enable-sharepoint-integration";
inline constexpr std::string_view kFlagBox = "--enable-box-integration";
inline constexpr std::string_view kFlagDocSimilarity = "--enable-doc-similarity";
inline constexpr std::string_view kFlagLawName = "--enable-law-name";

struct ServerOptions {
  std::uint16_t port = kDefaultPort;
  bool enable_tovil = false;
  bool enable_sharepoint = false;
  bool enable_box = false;
  bool enable_doc_similarity = false;
  bool enable_law_name = false;
};

// Reads `text` as an unsigned 16-bit decimal number: an optional "+", then one
// or more ASCII digits, nothing else, value at most 65535. Anything else gives
// kDefaultPort. Works digit by digit, so any length is handled.
std::uint16_t parse_port(std::string_view text);

// True when `flag` equals one element of `args` exactly (element 0 included).
bool has_flag(std::span<const std::string_view> args, std::string_view flag);

// `args` is the whole argument list, element 0 being the program path.
// Gives nothing when an element is not valid UTF-8 text, which stops start-up.
std::optional<ServerOptions> parse_command_line(std::span<const std::string_view> args);

}  // namespace kovo_server
