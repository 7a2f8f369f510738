#include "common/telemetry/telemetry.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/log/filter.h"
#include "common/log/span.h"
#include "common/telemetry/otlp.h"

namespace kovo::telemetry {

namespace {

void write_plain(const std::string& line) {
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

}  // namespace

void init_telemetry() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) {
    write_plain("failed to set the global default logging facility: one is already installed\n");
    std::_Exit(1);
  }
  kovo::log::install_filter(kovo::log::Filter::from_environment(kovo::log::kFilterVariable.data()));
  auto settings = otlp_settings_from_environment();
  if (auto* error = std::get_if<std::string>(&settings)) {
    write_plain("Failed to initialize OTLP exporter: " + *error + "\n");
    return;
  }
  // Held by the span sink slot for the life of the process.
  auto exporter = BatchSpanExporter::start(std::get<OtlpSettings>(std::move(settings)));
  write_plain("OpenTelemetry OTLP exporter initialized\n");
  kovo::log::set_span_sink(std::move(exporter));
}

}  // namespace kovo::telemetry
