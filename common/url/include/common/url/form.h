#pragma once
// Form encoding (application/x-www-form-urlencoded) and path-segment
// encoding, as the cloud clients put identifiers and parameters into URLs.
//
//   kovo::url::encode_path_segment("a/b?c", kovo::url::SegmentChars::kUnreserved) == "a%2Fb%3Fc"
//   kovo::url::form_serialize({{"q", "a b"}, {"n", "0"}}) == "q=a+b&n=0"
//
// Thread safety: pure functions.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kovo::url {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// Which characters a path segment keeps as they are; services differ in what
// they accept unescaped in an identifier.
enum class SegmentChars {
  // ASCII letters, digits, "-", ".", "_" and "~".
  kUnreserved,
  // RFC 3986 pchar: the unreserved ones, the sub-delimiters ! $ & ' ( ) * + , ; =
  // and ":" and "@".
  kPathChars,
};

// One path segment: every byte outside `keep` becomes "%XX" (upper-case hex),
// so the text can add no segment, query or fragment. A text of just "." or ".."
// is escaped whole ("%2E", "%2E%2E") so that it cannot name this or the
// parent folder either.
std::string encode_path_segment(std::string_view text, SegmentChars keep);

// The form serializer: letters, digits, "*", "-", ".", "_" stay, a space
// becomes "+", every other byte "%XX" (upper-case hex).
std::string form_encode(std::string_view text);

// key=value pairs joined by "&", each side form-encoded.
std::string form_serialize(const FormPairs& pairs);

// The form parser: splits at "&", drops empty pieces, splits each piece at
// its first "=", turns "+" into a space and decodes percent escapes; bytes
// that are not UTF-8 become U+FFFD. Pairs come in their order; repeated names
// are all kept.
FormPairs form_parse(std::string_view query);

}  // namespace kovo::url
