// The interactive Box sign-in: the authorize page opens in the user's
// browser, a small listener on the loopback redirect URL waits for the
// browser to come back with the code, checks the state, exchanges the code
// and tells the browser it may close the window.
//
//   kovo::box::XdgOpenLauncher browser;
//   kovo::box::BoxResult<kovo::box::BoxOAuthTokens> tokens =
//       kovo::box::run_local_oauth_flow_with_auto_webbrowser(config, browser);
//
// One connection at a time, one read of at most 4096 bytes each; the
// deadline (callback_timeout, default 300 s) covers the whole wait,
// reading a connection's bytes included. Bad or foreign requests are
// answered and the wait goes on.
// Thread safety: a sign-in runs on the calling thread and shares nothing.
#ifndef KOVO_BOX_CLIENT_OAUTH_FLOW_H_
#define KOVO_BOX_CLIENT_OAUTH_FLOW_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "box_client/error.h"
#include "box_client/oauth.h"

namespace kovo::box {

// Opens a URL in the user's browser; an error text when it could not.
class BrowserLauncher {
 public:
  virtual ~BrowserLauncher() = default;
  virtual std::optional<std::string> open(const std::string& url) = 0;
};

// Runs `xdg-open URL` (found on PATH) and waits for it.
class XdgOpenLauncher : public BrowserLauncher {
 public:
  std::optional<std::string> open(const std::string& url) override;
};

struct CallbackTarget {
  std::string bind_addr;  // host as the URL writes it, ":", port
  std::string host;
  uint16_t port = 0;
  std::string path;
  std::chrono::nanoseconds timeout{};

  static BoxResult<CallbackTarget> from_config(const BoxOAuthConfig& config);
};

inline constexpr std::chrono::seconds kDefaultCallbackTimeout{300};
inline constexpr size_t kCallbackReadLimit = 4096;

// `on_authorize_url` is called once with the authorize URL.
BoxResult<BoxOAuthTokens> run_local_oauth_flow_with_callback(
    BoxOAuthConfig config, const std::function<void(const std::string&)>& on_authorize_url);

// The same with a callback that opens the browser; a browser that cannot be
// opened is logged and the wait goes on (the user can open the URL by hand).
BoxResult<BoxOAuthTokens> run_local_oauth_flow_with_auto_webbrowser(BoxOAuthConfig config,
                                                                    BrowserLauncher& launcher);

// The plain-text HTTP/1.1 reply on a callback connection; failures ignored.
void write_callback_response(int fd, std::string_view status, std::string_view body);

}  // namespace kovo::box

#endif  // KOVO_BOX_CLIENT_OAUTH_FLOW_H_
