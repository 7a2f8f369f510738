// Sign-in settings, the PKCE pair, the state value and the authorize URL.

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "graph_url.h"
#include "kovo_hash/sha256.h"
#include "sharepoint/oauth.h"
#include "common/random/random.h"

namespace sharepoint {

namespace {

template <size_t N>
std::array<uint8_t, N> random_bytes() {
  std::array<uint8_t, N> bytes{};
  if (kovo::random::fill(bytes) != 0) {
    std::fputs("OS CSPRNG must succeed\n", stderr);
    // No fallback source is used: without the system random generator, the process stops instead
    // of returning bytes that may not be random.
    std::abort();
  }
  return bytes;
}

}  // namespace

SharePointOAuthConfig default_oauth_config() {
  SharePointOAuthConfig c;
  c.tenant = "organizations";
  c.redirect_url = "http://localhost";
  // These scopes include offline_access, which asks the authorization server for a refresh token.
  c.scopes = "Sites.Read.All Files.Read.All User.Read offline_access";
  c.authority = std::string(kDefaultAuthority);
  return c;
}

// Unpadded base64url. Each 3 bytes give 4 characters and a tail of 1 or 2 bytes gives 2 or 3, so
// 32 bytes give 43 characters and 16 give 22. The reserve formula gives those same lengths.
std::string base64url_encode(std::span<const uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // A missing second byte is treated as zero, and only the characters that carry real bits are
    // written.
    uint32_t v = uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= uint32_t{bytes[i + 1]} << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    if (rest == 2) out.push_back(kAlphabet[(v >> 6) & 63]);
  }
  return out;
}

// The verifier is 43 characters from 32 random bytes. The challenge is the unpadded base64url of
// the SHA-256 of the verifier text, which matches the code_challenge_method S256 set in the
// authorize URL.
PkcePair generate_pkce_pair() {
  auto bytes = random_bytes<32>();
  PkcePair pair;
  pair.verifier = base64url_encode(bytes);
  kovo::hash::Sha256Hasher hasher;
  hasher.update(pair.verifier);
  auto digest = hasher.finish();
  pair.challenge = base64url_encode(digest);
  return pair;
}

std::string generate_oauth_state() {
  auto bytes = random_bytes<16>();
  return base64url_encode(bytes);
}

Result<kovo::url::Url> build_authorize_url(const SharePointOAuthConfig& config, std::string_view challenge,
                                           std::string_view state) {
  std::string_view authority = config.authority;
  while (!authority.empty() && authority.back() == '/') authority.remove_suffix(1);
  std::string base = std::string(authority) + "/" + config.tenant + "/oauth2/v2.0/authorize";
  kovo::url::ParseResult parsed = detail::parse_web_url(base);
  if (!parsed) return SharePointError::url_parse(parsed.error());
  kovo::url::Url& url = *parsed;
  // The query is rebuilt from scratch, so any query that base might carry is replaced.
  url.query = kovo::url::form_serialize({{"client_id", config.client_id},
                                       {"response_type", "code"},
                                       {"redirect_uri", config.redirect_url},
                                       {"response_mode", "query"},
                                       {"scope", config.scopes},
                                       {"state", std::string(state)},
                                       {"code_challenge", std::string(challenge)},
                                       {"code_challenge_method", "S256"}});
  // Any fragment parsed from the authority string is dropped from the authorize URL.
  url.fragment.reset();
  return std::move(url);
}

}  // namespace sharepoint
