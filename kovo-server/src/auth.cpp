/*
 * Wraps route handlers in bearer-token checks. token_layer makes a Layer that captures the shared
 * token and a Refusal, and each wrapped request goes through check_then. check_then verifies the
 * request's Authorization header against the token before the next handler runs. A refused request
 * gets the 401 response and one Warn event, and next is never called. The three public layers
 * differ only in their Refusal: log target, message, and whether the reason is logged.
 */
#include "auth.h"

#include "http/responses.h"
#include "common/log/log.h"

namespace kovo_server {

namespace asio = boost::asio;

namespace {

struct Refusal {
  std::string_view target;
  std::string_view message;
  bool with_reason;
};

// Only this refusal logs no reason; the other two add display_text of the error as an "error"
// field.
constexpr Refusal kBearerRefusal{"kovo_server::auth", "kovo-server auth rejected (missing/invalid Bearer nonce)", false};
constexpr Refusal kDocSimilarityRefusal{"kovo_server::routes::doc_similarity", "doc-similarity auth rejected", true};
constexpr Refusal kNotebookRefusal{"kovo_server::routes::notebook", "notebook auth rejected", true};

// The token is taken by value, so the coroutine frame keeps its own reference while it suspends in
// next.
asio::awaitable<Response> check_then(SharedToken token, Refusal refusal, const Handler& next, RequestContext& ctx) {
  if (auto error = verify_bearer_header(ctx.request().base(), *token)) {
    if (refusal.with_reason) {
      kovo::log::event(kovo::log::Level::Warn, refusal.target, refusal.message, {{"error", display_text(*error)}});
    } else {
      kovo::log::event(kovo::log::Level::Warn, refusal.target, refusal.message);
    }
    co_return unauthorized_response();
  }
  co_return co_await next(ctx);
}

Layer token_layer(SharedToken token, Refusal refusal) {
  return [token = std::move(token), refusal](Handler next) -> Handler {
    return [token, refusal, next = std::move(next)](RequestContext& ctx) { return check_then(token, refusal, next, ctx); };
  };
}

}  // namespace

std::optional<BearerAuthError> verify_bearer_header(const http::fields& headers, std::string_view expected) {
  auto it = headers.find(http::field::authorization);
  // With no header, nullopt goes to verify_bearer_value; otherwise find gives the first
  // Authorization field, so any later ones are ignored.
  if (it == headers.end()) return verify_bearer_value(std::nullopt, expected);
  return verify_bearer_value(std::string_view(it->value().data(), it->value().size()), expected);
}

Response unauthorized_response() {
  return make_response(http::status::unauthorized, kContentTypeText, "unauthorized");
}

Layer require_bearer_nonce(SharedToken token) { return token_layer(std::move(token), kBearerRefusal); }
Layer require_doc_similarity_nonce(SharedToken token) { return token_layer(std::move(token), kDocSimilarityRefusal); }
Layer require_notebook_nonce(SharedToken token) { return token_layer(std::move(token), kNotebookRefusal); }

}  // namespace kovo_server
