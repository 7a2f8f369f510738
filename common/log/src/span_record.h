#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/log/span.h"

namespace kovo::log::detail {

struct SpanRecord : std::enable_shared_from_this<SpanRecord> {
  std::string name;
  std::string target;
  Level level = Level::Info;
  std::string prefix;  // "name{fields}"
  std::vector<OwnedField> fields;
  SpanContext context;
  std::shared_ptr<SpanRecord> local_parent;  // enclosing span for the line format
  std::optional<SpanId> parent_span_id;
  bool parent_remote = false;
  std::int64_t start_unix_nanos = 0;
  std::shared_ptr<SpanSink> sink;  // null: not exported
  std::atomic<bool> ended{false};
};

// The span current on this thread.
SpanRecord*& current_record();

}  // namespace kovo::log::detail
