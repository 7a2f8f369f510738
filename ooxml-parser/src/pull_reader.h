// Lenient XML pull reader for the styles and numbering parts.
//
// Reports start tags, empty-element tags and end tags with their names as
// written (prefix included, no namespace resolution) and attribute values as
// raw bytes (no reference expansion). Text, comments, declarations,
// processing instructions and CDATA are skipped. End tags must match the
// innermost open element; elements left open at the end are not an error.
// Iterative: nesting depth costs one stack entry of heap memory per level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ooxml_parser {

struct PullAttribute {
  std::string_view name;
  std::string_view raw_value;
};

enum class PullEventKind { StartTag, EmptyTag, EndTag, End, Error };

struct PullEvent {
  PullEventKind kind = PullEventKind::End;
  std::string_view name;
  std::vector<PullAttribute> attributes;  // start and empty tags only
  std::string error;                      // Error only
};

class PullReader {
 public:
  explicit PullReader(std::string_view text) : text_(text) {}
  // Fills event with the next event; after End or Error it keeps returning
  // the same kind.
  void next(PullEvent& event);

 private:
  bool read_tag(PullEvent& event);
  void fail(PullEvent& event, std::string message);

  std::string_view text_;
  size_t pos_ = 0;
  std::vector<std::string_view> open_;
  bool done_ = false;
  std::string final_error_;
};

// The value of the first attribute with that exact name, or nullptr.
const PullAttribute* find_attribute(const PullEvent& event, std::string_view name);

// Raw value decoded as UTF-8 with invalid sequences replaced by U+FFFD.
std::string attribute_text(const PullAttribute& attribute);

// attribute_text of the named attribute, or absent.
std::optional<std::string> optional_text(const PullEvent& event, std::string_view name);

// Unsigned 32-bit decimal: one optional '+', digits only, must fit.
bool read_unsigned(std::string_view text, uint32_t& out);

// Hands each tag event of `text` to on_event in document order; the
// reader's fault text when it stops on one, none when the text is read to
// its end.
template <class OnEvent>
std::optional<std::string> for_each_pull_event(std::string_view text, OnEvent&& on_event) {
  PullReader reader(text);
  PullEvent event;
  for (;;) {
    reader.next(event);
    if (event.kind == PullEventKind::End) return std::nullopt;
    if (event.kind == PullEventKind::Error) return std::move(event.error);
    on_event(static_cast<const PullEvent&>(event));
  }
}

}  // namespace ooxml_parser
