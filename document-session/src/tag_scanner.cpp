#include <string_view>

#include "document_session/patch.h"

namespace document_session {

namespace {

bool is_name_end(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '>'; }

// The start and end tags of w:p are recognised by their exact prefix and the
// byte after it, so w:pPr, w:proofErr and the like stay Other.
XmlTagKind classify(std::string_view tag) {
  if (tag.size() >= 6 && tag.starts_with("</w:p") && is_name_end(tag[5])) return XmlTagKind::ParagraphClose;
  if (tag.size() >= 5 && tag.starts_with("<w:p") && (is_name_end(tag[4]) || tag[4] == '/')) {
    std::string_view rest = tag;
    while (!rest.empty() && rest.back() == '>') rest.remove_suffix(1);
    return !rest.empty() && rest.back() == '/' ? XmlTagKind::ParagraphEmpty : XmlTagKind::ParagraphOpen;
  }
  return XmlTagKind::Other;
}

// Skips the construct opened at `lt` when it is a comment, CDATA section or
// processing instruction: returns the offset past its terminator, npos when
// the terminator is missing, or `lt` itself when it is none of the three.
// The terminator is searched from "<" on, so "<!-->" and "<?>" are complete.
std::size_t skip_special(std::string_view text, std::size_t lt) {
  std::string_view from = text.substr(lt);
  std::string_view terminator;
  if (from.starts_with("<!--")) {
    terminator = "-->";
  } else if (from.starts_with("<![CDATA[")) {
    terminator = "]]>";
  } else if (from.starts_with("<?")) {
    terminator = "?>";
  } else {
    return lt;
  }
  const std::size_t found = text.find(terminator, lt);
  return found == std::string_view::npos ? std::string_view::npos : found + terminator.size();
}

}  // namespace

std::optional<XmlTag> next_xml_tag(TagScanner& scanner) {
  const std::string_view text = scanner.text;
  // Each pass either returns or moves the position strictly forward.
  while (scanner.position < text.size()) {
    const std::size_t lt = text.find('<', scanner.position);
    if (lt == std::string_view::npos) break;
    const std::size_t skipped = skip_special(text, lt);
    if (skipped == std::string_view::npos) break;
    if (skipped != lt) {
      scanner.position = skipped;
      continue;
    }
    std::size_t i = lt + 1;
    std::optional<std::size_t> gt;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '"' || c == '\'') {
        const std::size_t close = text.find(c, i + 1);
        if (close == std::string_view::npos) break;
        i = close + 1;
      } else if (c == '>') {
        gt = i;
        break;
      } else {
        const std::size_t next = text.find_first_of("\"'>", i);
        if (next == std::string_view::npos) break;
        i = next;
      }
    }
    if (!gt) break;
    XmlTag tag{lt, *gt + 1, classify(text.substr(lt, *gt + 1 - lt))};
    scanner.position = tag.end;
    return tag;
  }
  scanner.position = text.size();
  return std::nullopt;
}

std::optional<std::size_t> find_body_start(std::string_view text) {
  TagScanner scanner{text};
  while (auto tag = next_xml_tag(scanner)) {
    const std::string_view body = text.substr(tag->start, tag->end - tag->start);
    if (body.size() < 8 || !body.starts_with("<w:body") || !is_name_end(body[7])) continue;
    // "<w:body />" opens nothing.
    std::string_view rest = body;
    while (!rest.empty() && rest.back() == '>') rest.remove_suffix(1);
    if (!rest.empty() && rest.back() == '/') continue;
    return tag->end;
  }
  return std::nullopt;
}

}  // namespace document_session
