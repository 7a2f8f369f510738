/*
 * Turns the program's arguments into ServerOptions: the second argument is read as the port, and
 * each feature is switched on when its exact flag appears anywhere in the list.
 */
#include "kovo_server/command_line.h"

#include "kovo_unicode/utf.h"

namespace kovo_server {

// A leading "+" is dropped; empty text, any non-digit, or a value over 65535 gives kDefaultPort.
// The limit is checked after each digit, so with "70000" the value passes 65535 on the last digit
// and the default is returned before anything can overflow.
std::uint16_t parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return kDefaultPort;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kDefaultPort;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return kDefaultPort;
  }
  return static_cast<std::uint16_t>(value);
}

bool has_flag(std::span<const std::string_view> args, std::string_view flag) {
  for (std::string_view arg : args) {
    if (arg.size() == flag.size() && arg == flag) return true;
  }
  return false;
}

// One argument that is not valid UTF-8 rejects the whole line. Flags are matched in every
// position, including args[0] and args[1].
std::optional<ServerOptions> parse_command_line(std::span<const std::string_view> args) {
  for (std::string_view arg : args) {
    if (!kovo::unicode::is_valid_utf8(arg)) return std::nullopt;
  }
  ServerOptions options;
  // A flag in the port position, such as "--box", holds non-digits, so the port falls back to the
  // default.
  options.port = args.size() < 2 ? kDefaultPort : parse_port(args[1]);
  options.enable_tovil = has_flag(args, kFlagTovil);
  options.enable_sharepoint = has_flag(args, kFlagSharePoint);
  options.enable_box = has_flag(args, kFlagBox);
  options.enable_doc_similarity = has_flag(args, kFlagDocSimilarity);
  options.enable_law_name = has_flag(args, kFlagLawName);
  return options;
}

}  // namespace kovo_server
