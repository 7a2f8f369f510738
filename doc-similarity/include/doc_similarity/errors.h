// The errors of document similarity. Each has a fixed lower-case display
// text; wrapping errors prefix their own word so that a job's error list
// reads as a chain ("engine: orvane: store: ...").
//
// Plain values.
#pragma once

#include <string>
#include <variant>

namespace doc_similarity {

// The show text is the kind's prefix and then the cause, e.g. Io with "denied" shows "io: denied".
struct ConfigError {
  enum class Kind { Io, Json };
  Kind kind;
  std::string cause;
  std::string show() const { return (kind == Kind::Io ? "io: " : "json: ") + cause; }
};

struct EngineError {
  enum class Kind { SdkFailure, PolicyRejected };
  Kind kind;
  std::string text;
  // The two factories fix the kind, so callers never name it; show then prefixes "orvane: " or
  // "folder rejected by policy: ".
  static EngineError sdk(std::string core_error_text) { return {Kind::SdkFailure, std::move(core_error_text)}; }
  static EngineError policy(std::string message) { return {Kind::PolicyRejected, std::move(message)}; }
  std::string show() const {
    return (kind == Kind::SdkFailure ? "orvane: " : "folder rejected by policy: ") + text;
  }
};

struct CatalogError {
  enum class Kind { Sqlite, InvalidUuid, NotFound, UnknownState };
  Kind kind;
  std::string text;
  std::string show() const {
    switch (kind) {
      case Kind::Sqlite: return "sqlite: " + text;
      case Kind::InvalidUuid: return "invalid uuid in catalog: " + text;
      case Kind::NotFound: return "record not found: box_file_id=" + text;
      case Kind::UnknownState: return "unknown state value in catalog: " + text;
    }
    // Reached only by a kind value outside the enumerators, which then shows the bare text.
    return text;
  }
};

// Only RefreshFailed adds its text; the other two kinds show fixed sentences and ignore it.
struct BoxTokenError {
  enum class Kind { NoRefreshToken, StillUnauthorized, RefreshFailed };
  Kind kind;
  std::string text;  // RefreshFailed only
  std::string show() const {
    switch (kind) {
      case Kind::NoRefreshToken: return "refresh token is not available";
      case Kind::StillUnauthorized: return "still unauthorized after a token refresh";
      case Kind::RefreshFailed: return "oauth refresh failed: " + text;
    }
    return text;
  }
};

// The single error of one Box source's indexing: exactly one cause held in the variant, from
// cancellation to a plain Box API message.
struct BoxIndexError {
  struct Cancelled {};
  struct UnauthorizedAfterRefresh {};
  struct BoxApi {
    std::string text;
  };
  std::variant<Cancelled, BoxTokenError, UnauthorizedAfterRefresh, CatalogError, EngineError, BoxApi> cause;

  // Each wrapped error gets its own prefix before its show text, e.g. a CatalogError of kind
  // NotFound with text "f1" shows "catalog: record not found: box_file_id=f1".
  std::string show() const {
    struct Visitor {
      std::string operator()(const Cancelled&) const { return "box index cancelled"; }
      std::string operator()(const BoxTokenError& e) const { return "token: " + e.show(); }
      std::string operator()(const UnauthorizedAfterRefresh&) const { return "unauthorized even after token refresh"; }
      std::string operator()(const CatalogError& e) const { return "catalog: " + e.show(); }
      std::string operator()(const EngineError& e) const { return "engine: " + e.show(); }
      std::string operator()(const BoxApi& e) const { return "box api: " + e.text; }
    };
    return std::visit(Visitor{}, cause);
  }
};

}  // namespace doc_similarity
