// Where the Box client and the Box sign-in send their requests: one record,
// filled with the public Box endpoints by default and replaced by tests
// with a loopback server.
//
//   kovo::box::BoxEndpoints e;                  // production
//   e.api_base = "http://127.0.0.1:" + port;    // a test's fake server
//
// Plain http is accepted only for loopback hosts (the HTTP layer refuses
// it elsewhere). Thread safety: a value type.
#ifndef KOVO_BOX_CLIENT_ENDPOINTS_H_
#define KOVO_BOX_CLIENT_ENDPOINTS_H_

#include <string>

namespace kovo::box {

struct BoxEndpoints {
  std::string api_base = "https://api.box.com/2.0";
  std::string upload_base = "https://upload.box.com/api/2.0";
  std::string authorize_url = "https://account.box.com/api/oauth2/authorize";
  std::string token_url = "https://api.box.com/oauth2/token";
  std::string redirect_url = "http://localhost:8080/callback";
  // The hosts that representation URLs from Box's answers may name: the API
  // host itself, or any name below the content-delivery domain.
  std::string api_host = "api.box.com";
  std::string content_domain = "boxcloud.com";
};

}  // namespace kovo::box

#endif  // KOVO_BOX_CLIENT_ENDPOINTS_H_
