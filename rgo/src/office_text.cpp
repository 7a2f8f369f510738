#include "office_text.h"

#include <expat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

#include "kovo_zip/archive.h"

namespace rgo {
namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool is_selected(DocumentKind kind, std::string_view entry) {
  switch (kind) {
    case DocumentKind::Docx:
      return entry == "word/document.xml";
    case DocumentKind::Xlsx:
      return entry == "xl/sharedStrings.xml" || starts_with(entry, "xl/charts/") ||
             (starts_with(entry, "xl/worksheets") && ends_with(entry, ".xml"));
    case DocumentKind::Pptx:
      return starts_with(entry, "ppt/slides");
    case DocumentKind::Txt:
      return false;
  }
  return false;
}

// What a start tag does to the text: how many line feeds it appends and
// whether it arms the mark that lets the next text node through. Names are
// compared with their prefix exactly as written.
struct TagEffect {
  int line_feeds;
  bool arms;
};

TagEffect tag_effect(DocumentKind kind, std::string_view name) {
  switch (kind) {
    case DocumentKind::Docx:
      if (name == "w:p") return {2, true};
      if (name == "w:t") return {0, true};
      break;
    case DocumentKind::Xlsx:
      if (name == "t" || name == "a:t") return {1, true};
      break;
    case DocumentKind::Pptx:
      if (name == "a:p") return {1, true};
      if (name == "a:t") return {0, true};
      break;
    case DocumentKind::Txt:
      break;
  }
  return {0, false};
}

// Collects text across all selected entries of one package; the armed mark
// carries over from one entry to the next as if they were one stream.
struct TextCollector {
  DocumentKind kind;
  std::string out;
  std::string pending;  // character data of the text node being read
  bool armed = false;
  const char* refusal = nullptr;
  std::string_view input;  // the entry being parsed, to look at raw tags

  // A text node ends at any markup; entity references inside it do not end
  // it, so expat's pieces are gathered first.
  void end_text_node() {
    if (pending.empty()) return;
    if (armed) out += pending;
    armed = false;
    pending.clear();
  }
};

// Handlers receive the parser itself (XML_UseParserAsHandlerArg) so that the
// doctype handler can stop it; the collector is the parser's user data.
TextCollector& collector_of(void* parser) {
  return *static_cast<TextCollector*>(XML_GetUserData(static_cast<XML_Parser>(parser)));
}

// expat reports "<a/>" as a start and an end tag; only a real start tag has
// an effect, so the raw bytes of the tag are checked for the closing "/>".
bool is_self_closing(XML_Parser parser, std::string_view input) {
  const XML_Index at = XML_GetCurrentByteIndex(parser);
  const int count = XML_GetCurrentByteCount(parser);
  if (at < 0 || count < 2) return false;
  const auto end = static_cast<std::size_t>(at) + static_cast<std::size_t>(count);
  return end <= input.size() && input.substr(end - 2, 2) == "/>";
}

void XMLCALL on_start(void* parser, const XML_Char* name, const XML_Char**) {
  TextCollector& c = collector_of(parser);
  c.end_text_node();
  if (is_self_closing(static_cast<XML_Parser>(parser), c.input)) return;
  const TagEffect effect = tag_effect(c.kind, name);
  c.out.append(static_cast<std::size_t>(effect.line_feeds), '\n');
  if (effect.arms) c.armed = true;
}

void XMLCALL on_end(void* parser, const XML_Char*) { collector_of(parser).end_text_node(); }

void XMLCALL on_text(void* parser, const XML_Char* s, int len) {
  collector_of(parser).pending.append(s, static_cast<std::size_t>(len));
}

void XMLCALL on_comment(void* parser, const XML_Char*) { collector_of(parser).end_text_node(); }

void XMLCALL on_pi(void* parser, const XML_Char*, const XML_Char*) {
  collector_of(parser).end_text_node();
}

// Office parts never carry a DTD; refusing one rules out entity expansion
// attacks and external entity fetches.
void XMLCALL on_doctype(void* parser, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  collector_of(parser).refusal = "document type declarations are not allowed";
  XML_StopParser(static_cast<XML_Parser>(parser), XML_FALSE);
}

std::optional<std::string> parse_entry(TextCollector& collector, std::string_view xml) {
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                      &XML_ParserFree);
  if (!parser) return "out of memory";
  XML_Parser p = parser.get();
  XML_SetUserData(p, &collector);
  XML_UseParserAsHandlerArg(p);
  XML_SetElementHandler(p, on_start, on_end);
  XML_SetCharacterDataHandler(p, on_text);
  XML_SetCommentHandler(p, on_comment);
  XML_SetProcessingInstructionHandler(p, on_pi);
  XML_SetStartDoctypeDeclHandler(p, on_doctype);
  collector.input = xml;

  // expat takes an int length; feed large entries in pieces.
  constexpr std::size_t kPiece = 1 << 24;
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(kPiece, xml.size() - at);
    const bool last = at + n == xml.size();
    if (XML_Parse(p, xml.data() + at, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_OK) {
      if (collector.refusal) return collector.refusal;
      return std::string(XML_ErrorString(XML_GetErrorCode(p)));
    }
    at += n;
  } while (at < xml.size());
  collector.end_text_node();
  return std::nullopt;
}

}  // namespace

std::variant<std::string, LoadFailure> read_office_text(const std::filesystem::path& path,
                                                        DocumentKind kind) {
  // Sizes in the archive's directory are not trusted: the inflated bytes are
  // counted as they arrive, which is what stops a ZIP bomb.
  kovo::zip::Limits limits;
  limits.max_entry_size = kMaxArchiveEntryBytes;
  limits.max_total_inflated = kMaxArchiveInflatedBytes;
  limits.max_archive_size = kMaxDocumentFileBytes;
  auto opened = kovo::zip::Archive::open(path, limits);
  if (!opened) return LoadFailure{std::move(opened).error().message};
  kovo::zip::Archive& archive = *opened;

  TextCollector collector;
  collector.kind = kind;
  const std::size_t count = archive.entry_count();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = archive.entry_name(i);
    if (!is_selected(kind, name)) continue;
    kovo::zip::Entry entry = archive.read_at(i);
    if (entry.status != kovo::zip::EntryStatus::Ok) return LoadFailure{std::move(entry.message)};
    if (auto err = parse_entry(collector, entry.data)) return LoadFailure{*err};
  }
  return std::move(collector.out);
}

}  // namespace rgo
