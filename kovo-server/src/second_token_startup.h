#pragma once
// Start-up of the two features behind the second token: the document-
// similarity state (configuration, Box catalog after the model-change test,
// the engine builder) and the notebook hook.
#include <filesystem>
#include <functional>

#include "doc_similarity_state.h"
#include "http/router.h"
#include "runtime.h"

namespace kovo_server {

std::filesystem::path doc_similarity_config_path();
std::filesystem::path box_catalog_path();

// Builds the state; never fails (a bad configuration gives the default one,
// an unopenable catalog disables the Box sources).
SharedDocSimilarityState prepare_doc_similarity(SharedToken second_token);

// The notebook feature's part of start-up: builds its state with the second
// token, starts its engine task on `runtime` (with retry_engine_until_built,
// engine_init.h) and gives the function that registers its routes on the
// notebook group (the route table adds the token check and the cross-origin
// layer). Defined in notebook_startup.cpp, which the notebook feature owns.
std::function<void(RouteGroup&)> prepare_notebooks(Runtime& runtime, const SharedToken& second_token);

}  // namespace kovo_server
