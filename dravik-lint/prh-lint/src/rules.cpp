/*
 * Reads prh rule JSON into ProofreadItem lists. kovo::json records describe the file's shape:
 * RawItem mirrors one rule with every key optional, and PatternTexts accepts either one string or
 * a list. parse_prh_rules decodes the RawRules and moves each RawItem into a ProofreadItem.
 * load_prh_rules_file reads a capped regular file, checks that it is UTF-8 and then parses it,
 * reporting any failure as text in LoadedRules::error.
 */
#include "prh_lint/rules.h"

#include <cstring>
#include <variant>

#include <fstream>
#include <sstream>

#include "common/json/record.h"
#include "kovo_fs/regular_file.h"
#include "kovo_unicode/utf.h"

namespace prh_lint {

// "pattern" and "patterns" each hold one text or a list of texts.
struct PatternTexts {
  std::vector<std::string> texts;
};

}  // namespace prh_lint

template <>
struct kovo::json::Codec<prh_lint::PatternTexts> {
  static bool decode(Reader& r, prh_lint::PatternTexts& out) {
    out.texts.clear();
    // A "[" means a list; anything else must be a single string, which becomes a one-element list.
    if (r.peek() == '[') return Codec<std::vector<std::string>>::decode(r, out.texts);
    return r.read_string(out.texts.emplace_back(), "a string or a sequence of strings");
  }
  // Always writes a list, so a single string read in comes back out as a one-element list.
  static void encode(Writer& w, const prh_lint::PatternTexts& v) { Codec<std::vector<std::string>>::encode(w, v.texts); }
};

namespace prh_lint {

const kovo::json::Record<ProofreadItemOptions>& json_record(kovo::json::Tag<ProofreadItemOptions>) {
  using kovo::json::field;
  // Built once on first call and shared by every later decode.
  static const kovo::json::Record<ProofreadItemOptions> r("ProofreadItemOptions", {
      field<&ProofreadItemOptions::word_boundary>("wordBoundary"),
  });
  return r;
}

namespace {

struct RawItem {
  std::string expected;
  // Kept optional so an absent "pattern" stays unset, unlike "patterns", which simply decodes as
  // empty.
  std::optional<PatternTexts> pattern;
  PatternTexts patterns;
  std::optional<std::string> regexp_must_empty;
  ProofreadItemOptions options;
  std::optional<std::string> message;
};

struct RawRules {
  std::vector<RawItem> rules;
};

const kovo::json::Record<RawItem>& json_record(kovo::json::Tag<RawItem>) {
  using kovo::json::field;
  static const kovo::json::Record<RawItem> r("ProofreadItem", {
      field<&RawItem::expected>("expected").defaulted(),
      field<&RawItem::pattern>("pattern").defaulted(),
      field<&RawItem::patterns>("patterns").defaulted(),
      field<&RawItem::regexp_must_empty>("regexpMustEmpty").defaulted(),
      field<&RawItem::options>("options").defaulted(),
      field<&RawItem::message>("message").alias("prh").defaulted(),
  });
  return r;
}

const kovo::json::Record<RawRules>& json_record(kovo::json::Tag<RawRules>) {
  using kovo::json::field;
  static const kovo::json::Record<RawRules> r("ProofreadRules", {
      field<&RawRules::rules>("rules"),
  });
  return r;
}

}  // namespace

std::optional<ProofreadRules> parse_prh_rules(std::string_view json, kovo::json::Error* error) {
  kovo::json::Result<RawRules> raw = kovo::json::decode<RawRules>(json);
  if (!raw.ok()) {
    // The error is reported only when the caller passes somewhere to put it.
    if (error != nullptr) *error = raw.error();
    return std::nullopt;
  }
  ProofreadRules out;
  out.rules.reserve(raw->rules.size());
  for (RawItem& r : raw->rules) {
    ProofreadItem item;
    item.expected = std::move(r.expected);
    // An explicit empty "pattern" list still sets the field, but build_prh_lint then falls back to
    // "patterns".
    if (r.pattern) item.pattern = std::move(r.pattern->texts);
    item.patterns = std::move(r.patterns.texts);
    item.regexp_must_empty = std::move(r.regexp_must_empty);
    item.options = r.options;
    item.message = std::move(r.message);
    out.rules.push_back(std::move(item));
  }
  return out;
}

LoadedRules load_prh_rules_file(const std::string& path) {
  LoadedRules out;
  // Only a regular file is read, and never more than the cap, so a device, a
  // pipe or a directory named here cannot stall or exhaust the server.
  auto read = kovo::fs::read_regular_file(path, kMaxRuleFileBytes);
  if (auto* error = std::get_if<kovo::fs::OpenError>(&read)) {
    switch (error->kind) {
      case kovo::fs::OpenErrorKind::TooLarge:
        out.error = "Failed to read file: file is larger than " + std::to_string(kMaxRuleFileBytes) + " bytes";
        break;
      case kovo::fs::OpenErrorKind::NotRegular:
        // A non-regular target reports the system error text when one was recorded, and a generic
        // reason otherwise.
        out.error = error->error_number != 0 ? "Failed to read file: " + std::string(std::strerror(error->error_number))
                                             : "Failed to read file: not a regular file";
        break;
      case kovo::fs::OpenErrorKind::System:
        out.error = "Failed to read file: " + std::string(std::strerror(error->error_number));
        break;
    }
    return out;
  }
  const std::string& text = std::get<std::string>(read);
  if (!kovo::unicode::is_valid_utf8(text)) {
    out.error = "Failed to read file: stream did not contain valid UTF-8";
    return out;
  }
  // No error detail is requested here, so the message names only the path.
  std::optional<ProofreadRules> rules = parse_prh_rules(text);
  if (!rules) {
    out.error = "Failed to parse rules from " + path;
    return out;
  }
  out.rules = std::move(rules->rules);
  return out;
}

}  // namespace prh_lint
