/*
 * Streams XML through an ExpatSession and passes each start tag, end tag and text piece straight
 * to the caller's Events, keeping only a depth count. A halted flag stops any further event
 * reaching the caller once the depth limit is passed or an event calls stop(). feed() turns the
 * session's fault into a saved error and keeps returning false after the first failure.
 */
#include "kovo_xml/reader.h"


#include "expat_session.h"

namespace kovo::xml {
namespace {

// Splits expat's "uri\nlocal" form; an unqualified name gets an empty uri. Both views point into
// expat's string and last only for the current callback.
Name split(const char* raw) {
  const std::string_view name(raw);
  const std::size_t sep = name.find(kNsSeparator);
  if (sep == std::string_view::npos) return {{}, name};
  return {name.substr(0, sep), name.substr(sep + 1)};
}

}  // namespace

std::optional<std::string_view> StartTag::attribute_by_local_name(std::string_view local) const {
  for (const char** a = attributes_; a[0] != nullptr; a += 2)
    if (split(a[0]).local == local) return std::string_view(a[1]);
  return std::nullopt;
}

struct Reader::Impl {
  Events* events;
  ParseLimits limits;
  ExpatSession session;
  std::size_t open = 0;
  // Result of creating the expat parser; when it is false, the first feed reports out of memory.
  bool created = false;
  // Expat may still report an event or two after a stop; none reaches the
  // caller.
  bool halted = false;
  bool failed = false;
  std::string error;

  static Impl& self(void* session) { return ExpatSession::owner<Impl>(session); }

  static void XMLCALL on_start(void* session, const XML_Char* name, const XML_Char** atts) {
    Impl& r = self(session);
    if (r.halted) return;
    if (r.session.depth_exceeded(r.open, r.limits.max_depth)) {
      r.halted = true;
      return;
    }
    ++r.open;
    r.events->start(StartTag(split(name), atts));
  }
  static void XMLCALL on_end(void* session, const XML_Char* name) {
    Impl& r = self(session);
    if (r.halted) return;
    // Expat pairs every end event with a start, so open cannot go below zero.
    --r.open;
    r.events->end(split(name));
  }
  static void XMLCALL on_text(void* session, const XML_Char* s, int len) {
    Impl& r = self(session);
    if (!r.halted && len > 0) r.events->text(std::string_view(s, static_cast<std::size_t>(len)));
  }
};

Reader::Reader(Events& events, const ParseLimits& limits) : impl_(std::make_unique<Impl>()) {
  impl_->events = &events;
  impl_->limits = limits;
  impl_->created = impl_->session.create(impl_.get(), &Impl::on_start, &Impl::on_end, &Impl::on_text);
}

Reader::~Reader() = default;

// Once failed, every later call returns false and error() keeps the first fault.
bool Reader::feed(std::string_view piece, bool last) {
  if (impl_->failed) return false;
  if (!impl_->created) {
    impl_->failed = true;
    impl_->error = "XML error: out of memory";
    return false;
  }
  if (impl_->session.feed(piece, last)) return true;
  impl_->failed = true;
  impl_->error = impl_->session.fault();
  return false;
}

// halted is set before the session stops, so events expat still reports are not passed on.
void Reader::stop(std::string reason) {
  impl_->halted = true;
  impl_->session.stop(std::move(reason));
}

const std::string& Reader::error() const { return impl_->error; }

}  // namespace kovo::xml
