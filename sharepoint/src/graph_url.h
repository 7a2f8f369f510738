#pragma once
// How this library reads and writes URLs. Graph takes an id as one RFC 3986
// path segment (sub-delimiters, ":" and "@" as they are), and the only URLs
// it sends to or listens on are absolute http(s) ones without user info, so
// no credential can ride in a URL and no other scheme is ever dialled.
#include <string>
#include <string_view>

#include "common/url/form.h"
#include "common/url/url.h"

namespace sharepoint::detail {

// A segment of only "." or ".." is written with its dots escaped: the HTTP
// layer would otherwise resolve it and step up into another Graph path.
inline std::string graph_segment(std::string_view id) {
  if (id == ".") return "%2E";
  if (id == "..") return "%2E%2E";
  return kovo::url::encode_path_segment(id, kovo::url::SegmentChars::kPathChars);
}

inline kovo::url::ParseResult parse_web_url(std::string_view text) {
  kovo::url::ParseResult r = kovo::url::parse_url(text);
  if (!r) return r;
  if (r->scheme != "http" && r->scheme != "https") return std::string("unsupported URL scheme");
  if (!r->userinfo.empty()) return std::string("user info is not supported");
  return r;
}

}  // namespace sharepoint::detail
