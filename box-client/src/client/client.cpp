/*
 * Builds BoxClient values from an access token and an endpoint set, and hands out per-area handles
 * built from the client's one core. Every factory goes through make_core, which creates a new
 * HttpClient held by shared_ptr and strips trailing slashes from both base URLs, so joins such as
 * api_base + "/users/me" never produce a double slash. Each handle getter opens an operation span,
 * logs a debug message and constructs the handle from the core.
 */
#include "box_client/client.h"

#include "common/log/log.h"
#include "http_client.h"
#include "pipeline.h"

namespace kovo::box {

namespace {

constexpr std::string_view kTarget = "box_client::client";

// Removes every trailing slash, e.g. "x/2.0//" becomes "x/2.0"; a base made only of slashes
// becomes empty.
std::string trim_trailing_slashes(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// The HttpClient is created here, so each client built by these factories has its own handle pool;
// api_host and content_domain pass through untrimmed.
HandleCore make_core(std::string token, const BoxEndpoints& e) {
  return HandleCore{std::make_shared<internal::HttpClient>(), std::move(token), trim_trailing_slashes(e.api_base),
                    trim_trailing_slashes(e.upload_base), e.api_host, e.content_domain};
}

template <class Handle>
Handle make_handle(const HandleCore& core, std::string_view span_name, std::string_view message) {
  internal::OperationSpan span(kTarget, span_name, {});
  log::event(log::Level::Debug, kTarget, message);
  return Handle(core);
}

}  // namespace

BoxClient BoxClient::new_with_access_token(std::string access_token) {
  // A default-constructed BoxEndpoints supplies the standard bases, which are also recorded as
  // span fields.
  const BoxEndpoints defaults;
  internal::OperationSpan span(kTarget, "new_with_access_token",
                               {{"api_base", defaults.api_base}, {"upload_base", defaults.upload_base}});
  return BoxClient(make_core(std::move(access_token), defaults));
}

BoxClient BoxClient::new_with_base_urls(std::string access_token, std::string api_base, std::string upload_base) {
  internal::OperationSpan span(kTarget, "new_with_base_urls", {});
  // Only the two bases are overridden; api_host and content_domain keep their BoxEndpoints
  // defaults.
  BoxEndpoints e;
  e.api_base = std::move(api_base);
  e.upload_base = std::move(upload_base);
  return BoxClient(make_core(std::move(access_token), e));
}

BoxClient BoxClient::new_with_endpoints(std::string access_token, const BoxEndpoints& endpoints) {
  internal::OperationSpan span(kTarget, "new_with_base_urls", {});
  return BoxClient(make_core(std::move(access_token), endpoints));
}

client::BoxFolder BoxClient::folder() const {
  return make_handle<client::BoxFolder>(core_, "folder", "creating BoxFolder handle");
}
client::BoxFile BoxClient::file() const {
  return make_handle<client::BoxFile>(core_, "file", "creating BoxFile handle");
}
client::BoxFileVersion BoxClient::file_version() const {
  return make_handle<client::BoxFileVersion>(core_, "file_version", "creating BoxFileVersion handle");
}
client::BoxSearch BoxClient::search() const {
  return make_handle<client::BoxSearch>(core_, "search", "creating BoxSearch handle");
}
client::BoxUpload BoxClient::upload() const {
  return make_handle<client::BoxUpload>(core_, "upload", "creating BoxUpload handle");
}
client::BoxUser BoxClient::user() const {
  return make_handle<client::BoxUser>(core_, "user", "creating BoxUser handle");
}
client::BoxRepresentation BoxClient::representation() const {
  return make_handle<client::BoxRepresentation>(core_, "representation", "creating BoxRepresentation handle");
}

}  // namespace kovo::box
