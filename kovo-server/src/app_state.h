#pragma once
// AppState: the state of the main router, built once at start-up and copied
// into every feature handler. Copies share every member (reference counts
// only); members bring their own locks, so AppState itself needs none.
//
// Members, in the order the server declares them: in-flight request registry,
// lint-state holder, law-link session store (optional), document-session
// store, SharePoint state (optional), Box state (optional). Each is added here
// by the feature that owns its type; an optional member stays absent for the
// life of the process when start-up did not create it, and the route table
// mounts that feature's routes only when it is present.
#include <memory>

#include "background_init.h"
#include "box_state.h"
#include "document_session/session_store.h"
#include "inflight_registry.h"
#include "lint_state.h"
#include "sharepoint/state.h"
#include "tovil_session/store.h"

namespace kovo_server {

// The lint state, built once in the background; a failed build leaves the
// holder empty and the next caller builds again.
using LintStateHolder = BackgroundInit<LintState>;

// A new empty document-session store whose events are logged under the
// target "document_session".
std::shared_ptr<document_session::DocumentSessionStore> make_document_session_store();

struct AppState {
  SharedInflightRegistry inflight = std::make_shared<InflightRegistry>();
  LintStateHolder lint_state{build_lint_state};
  // Present only with --enable-tovil and a successful initialisation.
  std::shared_ptr<tovil_session::TovilSessionStore> tovil;
  // One store for the life of the process, shared by every sync request.
  std::shared_ptr<document_session::DocumentSessionStore> document_sessions = make_document_session_store();
  // Present when started with --enable-sharepoint-integration and a client id.
  // Not const: the sign-in runs one at a time on the state's own lock.
  std::shared_ptr<sharepoint::SharePointState> sharepoint;
  std::shared_ptr<const BoxState> box;
};

}  // namespace kovo_server
