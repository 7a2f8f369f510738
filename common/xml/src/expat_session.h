// The expat setup shared by the tree builder and the event reader: one
// parser with namespace processing, document type and entity declarations
// refused, and the fault described with its position the same way for both.
#pragma once

#include <expat.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace kovo::xml {

// Expat joins URI and local name with this; it cannot occur in a URI after
// attribute-value normalisation, nor in a name.
inline constexpr char kNsSeparator = '\n';

class ExpatSession {
 public:
  ExpatSession() = default;
  ExpatSession(const ExpatSession&) = delete;
  ExpatSession& operator=(const ExpatSession&) = delete;
  ~ExpatSession() {
    if (parser_ != nullptr) XML_ParserFree(parser_);
  }

  // False when expat cannot allocate its parser. The handlers receive
  // `user` as their first argument.
  bool create(void* user, XML_StartElementHandler on_start, XML_EndElementHandler on_end,
              XML_CharacterDataHandler on_text) {
    parser_ = XML_ParserCreateNS(nullptr, kNsSeparator);
    if (parser_ == nullptr) return false;
    user_ = user;
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, on_start, on_end);
    XML_SetCharacterDataHandler(parser_, on_text);
    XML_SetStartDoctypeDeclHandler(parser_, &ExpatSession::on_doctype);
    XML_SetEntityDeclHandler(parser_, &ExpatSession::on_entity);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    return true;
  }

  // The handlers' `user`, recovered from what expat passes them.
  template <typename T>
  static T& owner(void* session) {
    return *static_cast<T*>(static_cast<ExpatSession*>(session)->user_);
  }
  static ExpatSession& of(void* session) { return *static_cast<ExpatSession*>(session); }

  // Feeds `text`, in slices that fit expat's int lengths. False on a fault.
  bool feed(std::string_view text, bool last) {
    constexpr std::size_t kSlice = std::size_t{1} << 30;
    std::size_t pos = 0;
    do {
      const std::size_t n = std::min(kSlice, text.size() - pos);
      const bool final_slice = last && pos + n == text.size();
      if (XML_Parse(parser_, text.data() + pos, static_cast<int>(n), final_slice ? XML_TRUE : XML_FALSE) !=
          XML_STATUS_OK)
        return false;
      pos += n;
    } while (pos < text.size());
    return true;
  }

  void stop(std::string reason) {
    if (stop_reason_.empty()) stop_reason_ = std::move(reason);
    XML_StopParser(parser_, XML_FALSE);
  }

  // After feed() failed: the reason with the position reached.
  std::string fault() const {
    std::string error = stop_reason_;
    if (error.empty()) {
      error = "XML error: ";
      error += XML_ErrorString(XML_GetErrorCode(parser_));
    }
    error += " at line " + std::to_string(XML_GetCurrentLineNumber(parser_)) + ", column " +
             std::to_string(XML_GetCurrentColumnNumber(parser_) + 1);
    return error;
  }

  // Stops the parse when one more open element would pass `max_depth`.
  bool depth_exceeded(std::size_t open, std::size_t max_depth) {
    if (open < max_depth) return false;
    stop("XML error: elements nested deeper than " + std::to_string(max_depth) + " levels");
    return true;
  }

  XML_Parser parser() const { return parser_; }

 private:
  static void XMLCALL on_doctype(void* session, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    of(session).stop("XML error: document type declarations are not allowed");
  }
  static void XMLCALL on_entity(void* session, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                const XML_Char*, const XML_Char*, const XML_Char*) {
    of(session).stop("XML error: entity declarations are not allowed");
  }

  XML_Parser parser_ = nullptr;
  void* user_ = nullptr;
  std::string stop_reason_;
};

}  // namespace kovo::xml
