// Namespace-aware XML read as a stream of events through expat, for parts
// that would be too large held as a tree: the caller feeds the text in
// pieces of any size and sees each start tag, end tag and run of text as it
// is read, so memory follows what the caller keeps, not the document.
// Document type and entity declarations are refused and nesting deeper than
// ParseLimits::max_depth is an error, with the texts Document::parse gives.
//
// Ownership: a Reader keeps nothing of the text beyond the current piece;
// the views an event receives are valid during that call only. Thread
// safety: one Reader must not be used by two threads at once.
//
//   struct Rows : kovo::xml::Events { ... };
//   Rows rows;
//   kovo::xml::Reader reader(rows);
//   for (piece : pieces) if (!reader.feed(piece, false)) return reader.error();
//   if (!reader.feed({}, true)) return reader.error();
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kovo_xml/document.h"

namespace kovo::xml {

// An element's name: its namespace URI (empty when unqualified) and local name.
struct Name {
  std::string_view uri;
  std::string_view local;
};

// A start tag as the reader reports it.
class StartTag {
 public:
  StartTag(Name name, const char** attributes) : name_(name), attributes_(attributes) {}
  const Name& name() const { return name_; }
  // First attribute with that local name, whatever its namespace.
  std::optional<std::string_view> attribute_by_local_name(std::string_view local) const;

 private:
  Name name_;
  const char** attributes_;  // expat's name/value pairs, null-terminated
};

// What a Reader reports, in document order. Text between two tags may come
// in several pieces.
class Events {
 public:
  virtual ~Events() = default;
  virtual void start(const StartTag& tag) = 0;
  virtual void end(const Name& name) = 0;
  virtual void text(std::string_view piece) = 0;
};

class Reader {
 public:
  // REQUIRES: `events` outlives the Reader.
  explicit Reader(Events& events, const ParseLimits& limits = {});
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Reads the next piece of the text; `last` marks the end of the text (the
  // piece may be empty). False, from then on, once the text is not
  // well-formed XML, breaks a limit, or an event called stop().
  bool feed(std::string_view piece, bool last);
  // Called from an event: the read ends, and error() gives `reason` with the
  // position reached.
  void stop(std::string reason);
  // The reader's description of the fault including its line and column;
  // empty while the read is sound.
  const std::string& error() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kovo::xml
