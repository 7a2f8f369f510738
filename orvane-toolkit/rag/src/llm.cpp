/*
 * Shared helpers for model-backed components: generate_to_text collects a streamed reply into one
 * string, and reply_lines splits a reply into lines.
 */
#include "orvane_rag/llm.h"

namespace orvane {

Result<std::string> generate_to_text(Llm& llm, const LlmRequest& request) {
  struct Buffer {
    std::mutex mu;
    std::string text;
  };
  // The sink holds the buffer by shared pointer, so the buffer lives as long as the sink does; the
  // mutex serialises the appends and the final read.
  auto buffer = std::make_shared<Buffer>();
  auto sink = std::make_shared<TextSink>([buffer](std::string piece) {
    std::lock_guard lock(buffer->mu);
    buffer->text += piece;
  });
  Status done = llm.generate(request, sink);
  if (!done) return done.error();
  std::lock_guard lock(buffer->mu);
  return buffer->text;
}

std::vector<std::string_view> reply_lines(std::string_view reply) {
  std::vector<std::string_view> lines;
  while (!reply.empty()) {
    const std::size_t nl = reply.find('\n');
    std::string_view line = reply.substr(0, nl);
    reply = nl == std::string_view::npos ? std::string_view() : reply.substr(nl + 1);
    // Accepts CRLF replies; a trailing newline adds no empty last line, but blank lines in between
    // are kept.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace orvane
