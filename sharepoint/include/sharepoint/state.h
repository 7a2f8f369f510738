#pragma once
// The server's SharePoint state: the sign-in settings with the application's
// client id, the Graph base URL, and the slot that lets one browser sign-in
// run at a time. It holds no token: the add-in keeps them.
//
//   auto state = std::make_shared<sharepoint::SharePointState>(client_id);
//   sharepoint::FreshToken t = state->ensure_fresh_token(access, refresh, expires_at);
//   auto client = state->build_graph_client(t.access_token);
//
// Thread safety: shared read-only by every request; run_sharepoint_login
// serialises sign-ins on its own lock. ensure_fresh_token takes no lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sharepoint/client.h"
#include "sharepoint/oauth.h"

namespace sharepoint {

// What the caller must do after ensure_fresh_token.
struct FreshToken {
  enum class Kind : uint8_t { Current, Refreshed, Revoked } kind = Kind::Current;
  std::string access_token;   // Current and Refreshed
  std::string refresh_token;  // Refreshed
  uint64_t expires_at = 0;    // Refreshed: Unix seconds
  uint64_t expires_in = 0;    // Refreshed: seconds
};

inline constexpr uint64_t kRenewWithinSeconds = 299;
inline constexpr uint64_t kDefaultExpiresIn = 3600;

class SharePointState {
 public:
  // `launcher` opens the authorize URL (xdg-open when null); `now` gives Unix
  // seconds (the wall clock when empty; tests fix it).
  SharePointState(std::string client_id, SharePointSettings settings = {},
                  std::shared_ptr<BrowserLauncher> launcher = nullptr,
                  std::function<int64_t()> now = nullptr);
  SharePointState(const SharePointState&) = delete;
  SharePointState& operator=(const SharePointState&) = delete;

  const std::string& client_id() const { return client_id_; }
  const std::string& base_url() const { return settings_.graph_base_url; }
  const SharePointSettings& settings() const { return settings_; }

  SharePointOAuthConfig oauth_config() const;
  SharePointClient build_graph_client(std::string_view access_token) const;
  FreshToken ensure_fresh_token(std::string access_token, std::optional<std::string> refresh_token,
                                std::optional<uint64_t> expires_at_unix_secs) const;
  // One sign-in at a time; a second caller waits for the first to finish.
  Result<TokenSuccessBody> run_sharepoint_login();

 private:
  uint64_t now_secs() const;

  std::string client_id_;
  SharePointSettings settings_;
  SharePointOAuthConfig defaults_;
  std::shared_ptr<BrowserLauncher> launcher_;
  std::function<int64_t()> now_;
  std::mutex login_lock_;
};

}  // namespace sharepoint
