/*
 * A lenient pull reader over XML text, plus helpers for reading attributes from its events. next()
 * looks for each '<', skipping any text before it, and hands the markup to read_tag(). read_tag()
 * steps over comments, CDATA, processing instructions and declarations, and turns tags into
 * events. open_ is a stack of names that point into text_, and end tags are matched against it.
 * Event names and attribute values also point into text_, so the text must outlive both the reader
 * and its events. fail() makes an error sticky: done_ and final_error_ keep every later call
 * answering Error.
 */
#include "pull_reader.h"

#include <cstdint>

#include "kovo_unicode/utf.h"

namespace ooxml_parser {

namespace {
// The markup the reader skips, each stepped past by its own length.
constexpr std::string_view kCommentOpen = "<!--";
constexpr std::string_view kCommentClose = "-->";
constexpr std::string_view kCDataOpen = "<![CDATA[";
constexpr std::string_view kCDataClose = "]]>";
constexpr std::string_view kInstructionOpen = "<?";
constexpr std::string_view kInstructionClose = "?>";
constexpr std::string_view kDeclarationOpen = "<!";
constexpr std::string_view kTagOpen = "<";
constexpr std::string_view kEndTagOpen = "</";
constexpr std::string_view kEmptyTagClose = "/>";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_name_char(char c) { return !is_space(c) && c != '>' && c != '/' && c != '=' && c != '<' && c != '"' && c != '\''; }
}  // namespace

// Records the message as the final error, so each later next() reports the same Error without
// reading further.
void PullReader::fail(PullEvent& event, std::string message) {
  done_ = true;
  final_error_ = std::move(message);
  event.kind = PullEventKind::Error;
  event.error = final_error_;
}

void PullReader::next(PullEvent& event) {
  // Attributes and name are cleared first, so an event object reused across calls never keeps
  // values from the previous tag.
  event.attributes.clear();
  event.name = {};
  if (done_) {
    // After the end of the text or a fault, each call gives the same result again: End when
    // final_error_ is empty, Error otherwise.
    event.kind = final_error_.empty() ? PullEventKind::End : PullEventKind::Error;
    event.error = final_error_;
    return;
  }
  for (;;) {
    // Text between tags is never reported; the search jumps straight to the next '<'.
    const size_t lt = text_.find('<', pos_);
    if (lt == std::string_view::npos) {
      pos_ = text_.size();
      done_ = true;
      event.kind = PullEventKind::End;
      return;
    }
    pos_ = lt;
    if (read_tag(event)) return;
    // read_tag() returned false without an event. Either it skipped a comment or similar markup
    // and the loop looks for the next '<', or it failed and done_ is set.
    if (done_) return;  // an error was reported
  }
}

// Reads the markup at pos_ ('<'). Returns true when an event was produced.
bool PullReader::read_tag(PullEvent& event) {
  const std::string_view rest = text_.substr(pos_);
  // Moves pos_ just past the terminator. If the terminator is missing, it fails with "Unexpected
  // EOF during reading <what>"; the callers ignore the bool because fail() has already set done_.
  auto skip_to = [&](std::string_view terminator, const char* what) {
    const size_t end = text_.find(terminator, pos_);
    if (end == std::string_view::npos) {
      fail(event, std::string("Unexpected EOF during reading ") + what);
      return false;
    }
    pos_ = end + terminator.size();
    return true;
  };
  // The order matters: "<!--" and "<![CDATA[" also start with "<!", so both must be tested before
  // the declaration case below.
  if (rest.starts_with(kCommentOpen)) {
    pos_ += kCommentOpen.size();
    skip_to(kCommentClose, "comment");
    return false;
  }
  if (rest.starts_with(kCDataOpen)) {
    pos_ += kCDataOpen.size();
    skip_to(kCDataClose, "CData");
    return false;
  }
  if (rest.starts_with(kInstructionOpen)) {
    pos_ += kInstructionOpen.size();
    skip_to(kInstructionClose, "processing instruction");
    return false;
  }
  if (rest.starts_with(kDeclarationOpen)) {
    // A declaration, possibly with an internal subset in brackets; skipped.
    size_t i = pos_ + kDeclarationOpen.size();
    // Tracks quotes and brackets, so that `<!DOCTYPE a [<!ENTITY x ">">]>` ends only at its final
    // '>'. A '>' inside quotes or inside the bracketed subset does not end it, and a ']' with no
    // matching '[' is ignored.
    int brackets = 0;
    char quote = 0;
    for (; i < text_.size(); ++i) {
      const char c = text_[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++brackets;
      } else if (c == ']') {
        if (brackets > 0) --brackets;
      } else if (c == '>' && brackets == 0) {
        break;
      }
    }
    if (i >= text_.size()) {
      fail(event, "Unexpected EOF during reading DocType");
      return false;
    }
    pos_ = i + 1;
    return false;
  }

  const bool closing = rest.starts_with(kEndTagOpen);
  size_t i = pos_ + (closing ? kEndTagOpen : kTagOpen).size();
  const size_t name_begin = i;
  while (i < text_.size() && is_name_char(text_[i])) ++i;
  if (i >= text_.size()) {
    fail(event, "Unexpected EOF during reading Element");
    return false;
  }
  // An empty name, as in "<>" or "< a>", is a fault that names the character found.
  if (i == name_begin) {
    fail(event, std::string("Unexpected token '") + text_[i] + "'");
    return false;
  }
  const std::string_view name = text_.substr(name_begin, i - name_begin);

  // An end tag may have whitespace after its name but nothing else before '>'. It must also match
  // the innermost open start tag, or the reader fails.
  if (closing) {
    while (i < text_.size() && is_space(text_[i])) ++i;
    if (i >= text_.size()) {
      fail(event, "Unexpected EOF during reading Element");
      return false;
    }
    if (text_[i] != '>') {
      fail(event, std::string("Unexpected token '") + text_[i] + "'");
      return false;
    }
    pos_ = i + 1;
    if (open_.empty()) {
      fail(event, "Unexpected closing tag </" + std::string(name) + ">");
      return false;
    }
    if (open_.back() != name) {
      fail(event, "Expecting </" + std::string(open_.back()) + "> found </" + std::string(name) + ">");
      return false;
    }
    open_.pop_back();
    event.kind = PullEventKind::EndTag;
    event.name = name;
    return true;
  }

  // Attributes up to '>' or '/>'.
  for (;;) {
    while (i < text_.size() && is_space(text_[i])) ++i;
    if (i >= text_.size()) {
      fail(event, "Unexpected EOF during reading Element");
      return false;
    }
    const char c = text_[i];
    if (c == '>') {
      pos_ = i + 1;
      // Only start tags are pushed, since an empty-element tag closes itself. Elements still open
      // at the end of the text are never reported.
      open_.push_back(name);
      event.kind = PullEventKind::StartTag;
      event.name = name;
      return true;
    }
    if (c == '/') {
      if (i + 1 >= text_.size()) {
        fail(event, "Unexpected EOF during reading Element");
        return false;
      }
      if (text_[i + 1] != '>') {
        fail(event, std::string("Unexpected token '") + text_[i + 1] + "'");
        return false;
      }
      pos_ = i + kEmptyTagClose.size();
      event.kind = PullEventKind::EmptyTag;
      event.name = name;
      return true;
    }
    if (c == '<') {
      fail(event, "Unexpected token '<'");
      return false;
    }
    // One attribute; a malformed one is skipped.
    const size_t attr_begin = i;
    while (i < text_.size() && is_name_char(text_[i])) ++i;
    const std::string_view attr_name = text_.substr(attr_begin, i - attr_begin);
    // A stray quote or '=' where a name should be is stepped over one character at a time.
    if (attr_name.empty()) {
      ++i;  // a stray quote or '='
      continue;
    }
    size_t j = i;
    while (j < text_.size() && is_space(text_[j])) ++j;
    if (j >= text_.size() || text_[j] != '=') {
      // A name with no '=' after it adds no attribute; scanning resumes at the next non-space
      // character.
      i = j;  // attribute without a value: malformed, skipped
      continue;
    }
    ++j;
    while (j < text_.size() && is_space(text_[j])) ++j;
    if (j >= text_.size()) {
      fail(event, "Unexpected EOF during reading Element");
      return false;
    }
    const char quote = text_[j];
    if (quote != '"' && quote != '\'') {
      // An unquoted value is dropped. Scanning skips to whitespace, '>' or '/', so the tag's end
      // can still be found.
      i = j;  // unquoted value: malformed, skipped up to the next space
      while (i < text_.size() && !is_space(text_[i]) && text_[i] != '>' && text_[i] != '/') ++i;
      continue;
    }
    // The value ends at the next matching quote, so it may contain the other quote character and
    // '>'. Entity references in it are left as written.
    const size_t close = text_.find(quote, j + 1);
    if (close == std::string_view::npos) {
      fail(event, "Unexpected EOF during reading Quote");
      return false;
    }
    event.attributes.push_back({attr_name, text_.substr(j + 1, close - j - 1)});
    i = close + 1;
  }
}

// Names are compared exactly, prefix included, so "val" does not match "w:val".
const PullAttribute* find_attribute(const PullEvent& event, std::string_view name) {
  for (const PullAttribute& a : event.attributes) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

std::string attribute_text(const PullAttribute& attribute) {
  return kovo::unicode::sanitize_utf8(attribute.raw_value);
}

std::optional<std::string> optional_text(const PullEvent& event, std::string_view name) {
  const PullAttribute* a = find_attribute(event, name);
  if (a == nullptr) return std::nullopt;
  return attribute_text(*a);
}

// The running value is 64-bit and checked after each digit, so it cannot wrap around. "+7" gives
// 7. "", "+", "-1", "1.0" and "4294967296" all fail and leave out unchanged.
bool read_unsigned(std::string_view text, uint32_t& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX) return false;
  }
  out = static_cast<uint32_t>(value);
  return true;
}

}  // namespace ooxml_parser
