// The notebook part of start-up: the state (registry loaded, model manager
// opened), the background engine task with its 30-second retry, and the
// routes of the notebook group.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "engine_init.h"
#include "model_fetch.h"
#include "notebook_state.h"
#include "routes/notebook.h"
#include "run_blocking.h"
#include "second_token_startup.h"

namespace kovo_server {

namespace {

boost::asio::awaitable<void> notebook_engine_task(std::shared_ptr<NotebookState> state, BlockingPool* pool) {
  EngineAttempt attempt = [state, pool]() -> boost::asio::awaitable<std::optional<std::string>> {
    // The static model must be in its folder before the engine reads it.
    co_await ensure_static_jp_model(*pool);
    auto build = [state]() { return try_install_notebook_engine(*state); };
    auto task = co_await run_blocking(*pool, build);
    if (task.ok()) co_return task.value();
    co_return "engine build task failed: " + (task.failed() ? task.failure().description : std::string("cancelled"));
  };
  co_await retry_engine_until_built(std::move(attempt), "notebook: engine 初期化に失敗。30秒後に再試行します",
                                    timer_wait());
}

}  // namespace

std::function<void(RouteGroup&)> prepare_notebooks(Runtime& runtime, const SharedToken& second_token) {
  auto state = make_notebook_state(notebook::notebook_data_dir(), second_token,
                                   notebook::model_hub_settings_from_environment());
  boost::asio::co_spawn(runtime.io(), notebook_engine_task(state, &runtime.blocking_pool()), boost::asio::detached);
  return [state](RouteGroup& group) { register_notebook_routes(group, state); };
}

}  // namespace kovo_server
