// A document parser that stands in for the law-link engine in tests of the
// sessions: paragraphs come back as they went in, except that
// - a paragraph "wait" holds its parse until the gate opens, or gives up
//   (TovilParseCancelled) once its caller's stop flag is set: a long parse;
// - a paragraph holding "!" throws "paragraph pass failed": a broken parse.
//
//   auto parser = std::make_shared<tovil_test::StandInParser>();
//   tovil_session::TovilSessionStore store(real_parser, parser);
//   ... a sync of "wait" is running: parser->waiting is set ...
//   parser->open = true;
//
// Thread safety: the flags are atomic; any number of syncs may use it.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kovo_testing/eventually.h"
#include "tovil_core/incremental.h"
#include "tovil_session/parser.h"

namespace tovil_test {

class StandInParser final : public tovil_core::DocumentParser {
 public:
  tovil_core::Preparation prepare(const tovil_core::DocumentOptions& options,
                                  std::vector<tovil_core::ParagraphContent> paragraphs,
                                  const std::vector<tovil_core::ParagraphReuse>&, bool) const override {
    auto doc = std::make_unique<Document>();
    doc->paragraphs = std::move(paragraphs);
    doc->stop = options.stop;
    tovil_core::Preparation out;
    for (size_t i = 0; i < doc->paragraph_count(); ++i) out.entries.emplace_back(i, tovil_core::PreparationEntry{});
    out.document = std::move(doc);
    return out;
  }
  std::vector<tovil_core::ParagraphContent> parse_whole(
      std::unique_ptr<tovil_core::PreparedDocument> d) const override {
    return parse_selected(*d, {{0, d->paragraph_count()}});
  }
  std::vector<tovil_core::ParagraphContent> parse_selected(
      const tovil_core::PreparedDocument& d, const std::vector<std::pair<size_t, size_t>>& ranges) const override {
    const auto& doc = static_cast<const Document&>(d);
    std::vector<tovil_core::ParagraphContent> out;
    for (auto [first, count] : ranges) {
      for (size_t i = first; i < first + count; ++i) {
        const std::string& text = std::get<tovil_core::TextParagraph>(doc.paragraphs[i]).text;
        if (text == "wait") wait(doc.stop);
        if (text.find('!') != std::string::npos) throw std::runtime_error("paragraph pass failed");
        out.push_back(doc.paragraphs[i]);
      }
    }
    return out;
  }

  std::atomic<bool> open{false};
  mutable std::atomic<bool> waiting{false};
  mutable std::atomic<bool> saw_stop{false};
  mutable std::atomic<bool> ended{false};

 private:
  struct Document final : tovil_core::PreparedDocument {
    std::vector<tovil_core::ParagraphContent> paragraphs;
    const std::atomic<bool>* stop = nullptr;
    size_t paragraph_count() const override { return paragraphs.size(); }
  };

  void wait(const std::atomic<bool>* stop) const {
    waiting = true;
    auto stopped = [stop] { return stop != nullptr && stop->load(); };
    kovo::testing::eventually([&] { return open.load() || stopped(); }, std::chrono::seconds(30));
    ended = true;
    if (!open.load() && stopped()) {
      saw_stop = true;
      throw tovil_session::TovilParseCancelled();
    }
  }
};

}  // namespace tovil_test
