/*
 * Implements the pull reader as one forward scan over a borrowed string_view: every event's name,
 * text and attrs point into the caller's input, which must outlive them. next() skips
 * declarations, comments, CDATA sections and processing instructions, keeps a stack of open
 * element names to reject mismatched end tags, and sets failed_ when it stops before the end of
 * input. The free helpers split qualified names, find an attribute by local name and turn a
 * reference name into UTF-8.
 */
#include "orvane_parser_docx/xml_pull.h"

#include <charconv>

#include "kovo_unicode/utf.h"

namespace orvane {
namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_xml(std::string_view s) {
  while (!s.empty() && is_xml_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_xml_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

XmlPull::XmlPull(std::string_view xml) : in_(xml) {
  // A UTF-8 byte order mark is skipped so it does not become a text piece.
  if (in_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
}

bool XmlPull::next(XmlEvent& e) {
  while (!failed_ && pos_ < in_.size()) {
    if (in_[pos_] == '&') {
      // The reference runs to the next ';' wherever it lies; with no ';' left the loop stops and
      // the reader fails.
      std::size_t semi = in_.find(';', pos_);
      if (semi == std::string_view::npos) break;
      e = {XmlEvent::Kind::Reference, in_.substr(pos_ + 1, semi - pos_ - 1), {}, {}};
      pos_ = semi + 1;
      return true;
    }
    if (in_[pos_] != '<') {
      std::size_t end = in_.find_first_of("<&", pos_);
      if (end == std::string_view::npos) end = in_.size();
      // Each piece is trimmed on its own, so spaces beside references vanish: "A &amp; B" yields
      // Text A, Reference amp, Text B. Pieces that trim to nothing produce no event.
      std::string_view piece = trim_xml(in_.substr(pos_, end - pos_));
      pos_ = end;
      if (piece.empty()) continue;
      e = {XmlEvent::Kind::Text, {}, piece, {}};
      return true;
    }
    std::string_view rest = in_.substr(pos_);
    auto skip_to = [&](std::string_view terminator) {
      std::size_t end = in_.find(terminator, pos_);
      if (end == std::string_view::npos) return false;
      pos_ = end + terminator.size();
      return true;
    };
    if (rest.starts_with("<?")) {
      if (!skip_to("?>")) break;
      continue;
    }
    if (rest.starts_with("<!--")) {
      if (!skip_to("-->")) break;
      continue;
    }
    // CDATA content is skipped together with its markup, so it never reaches the caller as text.
    if (rest.starts_with("<![CDATA[")) {
      if (!skip_to("]]>")) break;
      continue;
    }
    // Any other <! construct, such as a DOCTYPE, is skipped up to its first '>'.
    if (rest.starts_with("<!")) {
      if (!skip_to(">")) break;
      continue;
    }
    // A tag: find its '>' outside attribute quotes.
    std::size_t i = pos_ + 1;
    char quote = 0;
    for (; i < in_.size(); ++i) {
      char c = in_[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      } else if (c == '<') {
        i = in_.size();
        break;
      }
    }
    if (i >= in_.size()) break;
    std::string_view body = in_.substr(pos_ + 1, i - pos_ - 1);
    pos_ = i + 1;
    // End tag names are trimmed, so </w:p > matches w:p; only the innermost open element is
    // compared.
    if (body.starts_with("/")) {
      std::string_view name = trim_xml(body.substr(1));
      if (open_.empty() || open_.back() != name) break;  // mismatched end tag
      open_.pop_back();
      e = {XmlEvent::Kind::End, name, {}, {}};
      return true;
    }
    // A trailing '/' marks an empty element, which is reported but never pushed, so it needs no
    // end tag.
    const bool empty = body.ends_with("/");
    if (empty) body.remove_suffix(1);
    std::size_t name_end = 0;
    while (name_end < body.size() && !is_xml_space(body[name_end])) ++name_end;
    std::string_view name = body.substr(0, name_end);
    // A tag with no name, as in <> or < a>, is a fault.
    if (name.empty()) break;
    e = {empty ? XmlEvent::Kind::Empty : XmlEvent::Kind::Start, name, {}, body.substr(name_end)};
    if (!empty) open_.push_back(name);
    return true;
  }
  // Leaving the loop early means a fault; reaching the end does not, even with elements still
  // open. Once failed_ is set, every later call returns false at once.
  if (pos_ < in_.size()) failed_ = true;
  return false;
}

std::string_view xml_local_name(std::string_view qualified) {
  // Only the first colon splits, so a:b:c gives b:c.
  std::size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

std::optional<std::string_view> xml_attribute(std::string_view attrs, std::string_view local) {
  std::size_t pos = 0;
  // Walks name=value pairs; a pair without '=' or with an unquoted value ends the search with no
  // result. The value is returned raw, with no references resolved.
  while (pos < attrs.size()) {
    while (pos < attrs.size() && is_xml_space(attrs[pos])) ++pos;
    std::size_t eq = attrs.find('=', pos);
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view name = trim_xml(attrs.substr(pos, eq - pos));
    std::size_t open = eq + 1;
    while (open < attrs.size() && is_xml_space(attrs[open])) ++open;
    if (open >= attrs.size() || (attrs[open] != '"' && attrs[open] != '\'')) return std::nullopt;
    std::size_t close = attrs.find(attrs[open], open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    // Matching by local name lets w:val answer a query for val.
    if (xml_local_name(name) == local) return attrs.substr(open + 1, close - open - 1);
    pos = close + 1;
  }
  return std::nullopt;
}

std::optional<std::string> resolve_xml_reference(std::string_view name) {
  if (name == "amp") return "&";
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "quot") return "\"";
  if (name == "apos") return "'";
  if (!name.starts_with("#")) return std::nullopt;
  std::string_view digits = name.substr(1);
  int base = 10;
  if (digits.starts_with("x") || digits.starts_with("X")) {
    digits.remove_prefix(1);
    base = 16;
  }
  // std::from_chars takes no leading '+', so it is dropped here: #+30002 parses as 30002 (0x7532)
  // and gives 甲.
  if (digits.starts_with("+")) digits.remove_prefix(1);
  std::uint32_t cp = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, base);
  // Empty digits, trailing characters and values beyond std::uint32_t, as in #99999999999, are
  // rejected.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // Surrogates and values above U+10FFFF have no UTF-8 form.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return std::nullopt;
  std::string out;
  kovo::unicode::append_utf8(out, cp);
  return out;
}

}  // namespace orvane
