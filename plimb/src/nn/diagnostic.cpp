// Diagnostic forms of the bundle and tokenizer errors: the variant name and
// its fields by name, in declaration order, with absent optional fields shown
// as None and present ones as Some(...).
#include "plimb/diagnostic.h"

#include <array>

#include "try.h"

namespace kovo::plimb {

namespace {

// Indexed by the integer value of BundleLimitError's resource enum, so the entries must stay in
// that enum's declaration order; each string is the name printed for the resource field.
constexpr std::array<std::string_view, 8> kResourceMembers = {
    "ManifestBytes", "WeightsBytes", "TokenizerBytes", "ComponentStateBytes",
    "Components",    "ComponentNodes", "Tensors",      "TensorRank"};

// An absent value prints as None and a present one as Some(...) around its debug_quote form,
// matching how the other optional fields are shown.
std::string optional_text(const std::optional<std::string>& value) {
  return value ? "Some(" + debug_quote(*value) + ")" : std::string("None");
}

// Paths are printed through their native string form, quoted the same way as the other text
// fields, so paths and strings read alike in one message.
std::string path_form(const std::filesystem::path& path) { return debug_quote(path.string()); }

}  // namespace

std::string diagnostic(const BundleLimitError& e) {
  // Fields appear in the order resource, actual, limit, component, path. The path is wrapped
  // inline because optional_text only accepts strings.
  return "BundleLimitError { resource: " + std::string(kResourceMembers[static_cast<std::size_t>(e.resource)]) +
         ", actual: " + std::to_string(e.actual) + ", limit: " + std::to_string(e.limit) +
         ", component: " + optional_text(e.component) +
         ", path: " + (e.path ? "Some(" + path_form(*e.path) + ")" : std::string("None")) + " }";
}

std::string diagnostic(const RegexTokenizerError& e) {
  using Kind = RegexTokenizerError::Kind;
  switch (e.kind) {
    case Kind::Json: return "Json(" + debug_quote(e.message) + ")";
    case Kind::UnsupportedFormat:
      // Only actual comes from the error; the supported format is written as the fixed value 1.
      return "UnsupportedFormat { actual: " + std::to_string(e.actual) + ", supported: 1 }";
    case Kind::RegexCompile: return "RegexCompile { name: " + debug_quote(e.name) + ", source: " + debug_quote(e.message) + " }";
    case Kind::Regex: return "Regex(" + debug_quote(e.message) + ")";
    case Kind::InvalidException: return "InvalidException { text: " + debug_quote(e.text_value) + " }";
  }
  // Reached only when kind holds a value outside the listed enumerators; the result is then an
  // empty string.
  return {};
}

std::string diagnostic(const JapaneseTokenizerError& e) {
  using Kind = JapaneseTokenizerError::Kind;
  switch (e.kind) {
    case Kind::Json: return "Json(" + debug_quote(e.json) + ")";
    case Kind::UnsupportedFormat:
      return "UnsupportedFormat { actual: " + std::to_string(e.actual) + ", supported: 1 }";
    case Kind::InvalidLanguage: return "InvalidLanguage(" + debug_quote(e.value) + ")";
    case Kind::InvalidSplitMode: return "InvalidSplitMode(" + debug_quote(e.value) + ")";
    case Kind::UnsafePath: return "UnsafePath(" + debug_quote(e.value) + ")";
    // MissingFile and the two Read variants print the path field; the other variants print value,
    // json, source or offset.
    case Kind::MissingFile: return "MissingFile(" + path_form(e.path) + ")";
    case Kind::ReadDictionary:
      return "ReadDictionary { path: " + path_form(e.path) + ", source: " + debug_quote(e.source) + " }";
    case Kind::DictionaryChecksum:
      // The expected digest is kept in the shared value field and the computed one in
      // actual_digest.
      return "DictionaryChecksum { expected: " + debug_quote(e.value) + ", actual: " + debug_quote(e.actual_digest) + " }";
    case Kind::ReadConfig:
      return "ReadConfig { path: " + path_form(e.path) + ", source: " + debug_quote(e.source) + " }";
    case Kind::SudachiInit: return "SudachiInit(" + debug_quote(e.value) + ")";
    case Kind::SudachiTokenize: return "SudachiTokenize(" + debug_quote(e.value) + ")";
    case Kind::Alignment: return "Alignment { offset: " + std::to_string(e.offset) + " }";
    case Kind::MissingPos: return "MissingPos(" + debug_quote(e.value) + ")";
  }
  return {};
}

std::string diagnostic(const TokenizerError& e) {
  using Kind = TokenizerError::Kind;
  switch (e.kind) {
    case Kind::BackendDisabled: return "BackendDisabled(" + debug_quote(e.backend) + ")";
    case Kind::Japanese: return "Japanese(" + debug_quote(e.message) + ")";
    case Kind::Io: return "Io { path: " + path_form(e.path) + ", source: " + debug_quote(e.message) + " }";
    case Kind::Regex: return "Regex(" + debug_quote(e.message) + ")";
    // The limit error is rendered in full inside the wrapper, giving for example
    // Limit(BundleLimitError { resource: Tensors, ... }).
    case Kind::Limit: return "Limit(" + diagnostic(e.limit) + ")";
  }
  return {};
}

}  // namespace kovo::plimb
