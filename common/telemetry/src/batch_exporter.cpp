/*
 * Queues ended spans from any thread and sends them as protobuf export requests from one
 * background thread. on_end appends to a mutex-guarded deque, or drops the span at max_queue_size,
 * and wakes the thread once a full batch waits. Otherwise run wakes every schedule_delay and
 * drains the whole queue in batches of at most max_export_batch_size, encoding and posting each
 * batch with the lock released. flush and run share two counters, so a caller waits for a drain
 * that began after its request. The destructor sets stopping and joins; spans still queued then
 * are not sent.
 */
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "common/log/log.h"
#include "common/telemetry/otlp.h"
#include "http_post.h"

namespace kovo::telemetry {

namespace {
constexpr std::string_view kTarget = "kovo_telemetry::otlp";
}

Transport curl_transport(const OtlpSettings& settings) {
  // Each post is held to the smaller of the request and export time-outs; endpoint and headers are
  // copied into the closure so it does not depend on settings outliving it.
  const auto timeout = std::min(settings.request_timeout, settings.export_timeout);
  return [endpoint = settings.endpoint, headers = settings.headers, timeout](const std::string& body) {
    return detail::http_post(endpoint, headers, "application/x-protobuf", body, timeout);
  };
}

struct BatchSpanExporter::Impl {
  OtlpSettings settings;
  Transport transport;
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable flushed;
  std::deque<kovo::log::FinishedSpan> queue;
  bool stopping = false;
  bool drop_reported = false;
  // flush_requested counts flush calls; flush_done is the highest request number that a completed
  // drain has covered.
  std::uint64_t flush_requested = 0;
  std::uint64_t flush_done = 0;
  std::thread thread;

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      // Wakes on stop, a pending flush, a full batch or after schedule_delay; a wake with nothing
      // queued skips the drain and only updates flush_done.
      wake.wait_for(lock, settings.schedule_delay, [&] {
        return stopping || flush_requested != flush_done || queue.size() >= settings.max_export_batch_size;
      });
      if (stopping) return;
      // Read before draining: a flush requested during the drain gets a larger number, so
      // flush_done stays behind it and the next loop drains again.
      const std::uint64_t flush_target = flush_requested;
      // Everything queued now goes out, in batches of at most the batch size.
      while (!queue.empty()) {
        const std::size_t n = std::min(queue.size(), settings.max_export_batch_size);
        std::vector<kovo::log::FinishedSpan> batch;
        batch.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
          batch.push_back(std::move(queue.front()));
          queue.pop_front();
        }
        // Encoding and sending run unlocked so on_end callers never wait on the network; spans
        // added meanwhile are taken by the same while loop.
        lock.unlock();
        const std::string body = encode_export_request(batch, settings);
        if (auto error = transport(body)) {
          kovo::log::event(kovo::log::Level::Error, kTarget, "OpenTelemetry trace error occurred.",
                           {{"error", *error}});
        }
        lock.lock();
        // Stopping during a send ends the thread at once; a waiting flush is released by the
        // destructor's notify and its own stopping check.
        if (stopping) return;
      }
      flush_done = flush_target;
      flushed.notify_all();
    }
  }
};

std::shared_ptr<BatchSpanExporter> BatchSpanExporter::start(OtlpSettings settings, Transport transport) {
  auto impl = std::make_unique<Impl>();
  // The default transport is built before settings are moved into the Impl, because curl_transport
  // reads them.
  if (!transport) transport = curl_transport(settings);
  impl->settings = std::move(settings);
  impl->transport = std::move(transport);
  Impl* raw = impl.get();
  // The thread holds a raw pointer; the exporter owns the Impl and joins the thread in its
  // destructor before the Impl is freed.
  raw->thread = std::thread([raw] { raw->run(); });
  return std::shared_ptr<BatchSpanExporter>(new BatchSpanExporter(std::move(impl)));
}

BatchSpanExporter::BatchSpanExporter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

BatchSpanExporter::~BatchSpanExporter() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  impl_->flushed.notify_all();
  if (impl_->thread.joinable()) impl_->thread.join();
}

// Compares the first 11 characters with "kovo_server", so any target with that prefix is accepted.
bool BatchSpanExporter::wants(std::string_view target) const { return target.substr(0, 11) == "kovo_server"; }

bool BatchSpanExporter::sample_root(const kovo::log::TraceId& trace_id) const {
  return kovo::telemetry::sample_root(impl_->settings, trace_id);
}

void BatchSpanExporter::on_end(kovo::log::FinishedSpan span) {
  bool report_drop = false;
  bool full_batch = false;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->queue.size() >= impl_->settings.max_queue_size) {
      // Only the first drop in the exporter's lifetime is logged, because drop_reported is never
      // cleared.
      report_drop = !impl_->drop_reported;
      impl_->drop_reported = true;
    } else {
      impl_->queue.push_back(std::move(span));
      full_batch = impl_->queue.size() >= impl_->settings.max_export_batch_size;
    }
  }
  // Notifies after the lock is released so the woken thread can take it at once.
  if (full_batch) impl_->wake.notify_one();
  if (report_drop) {
    kovo::log::event(kovo::log::Level::Warn, kTarget,
                     "OpenTelemetry trace error occurred. cannot send span to the batch span processor because "
                     "the channel is full");
  }
}

void BatchSpanExporter::flush() {
  std::unique_lock lock(impl_->mutex);
  const std::uint64_t ticket = ++impl_->flush_requested;
  impl_->wake.notify_all();
  // Example: two callers get tickets 1 and 2; a drain that began after both sets flush_done to 2
  // and releases both of them.
  impl_->flushed.wait(lock, [&] { return impl_->stopping || impl_->flush_done >= ticket; });
}

}  // namespace kovo::telemetry
