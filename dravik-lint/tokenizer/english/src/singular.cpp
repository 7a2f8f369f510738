/*
 * Maps a lower-case English word to its singular by trying, in order, the irregular table, the
 * words that stay unchanged, the singular words ending in s, and then the suffix rules; the first
 * match decides. Comparisons are byte-wise, so upper-case input matches none of the tables.
 */
#include "english_tokenizer/singular.h"

#include <array>
#include <utility>

namespace english_tokenizer {

namespace {

bool ends_with(std::string_view w, std::string_view s) {
  return w.size() >= s.size() && w.substr(w.size() - s.size()) == s;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kIrregular{{
    {"people", "person"}, {"men", "man"},       {"women", "woman"},   {"children", "child"},
    {"teeth", "tooth"},   {"feet", "foot"},     {"geese", "goose"},   {"mice", "mouse"},
    {"oxen", "ox"},       {"criteria", "criterion"}, {"phenomena", "phenomenon"},
    {"indices", "index"}, {"appendices", "appendix"}, {"matrices", "matrix"},
    {"analyses", "analysis"}, {"bases", "basis"}, {"crises", "crisis"}, {"theses", "thesis"},
    {"parentheses", "parenthesis"}, {"hypotheses", "hypothesis"}, {"lives", "life"},
    {"wives", "wife"}, {"knives", "knife"}, {"leaves", "leaf"},
}};

// Words whose plural is the word itself, or that take no plural.
constexpr std::array<std::string_view, 22> kUnchanged{{
    "data", "equipment", "information", "news", "series", "species", "software", "hardware",
    "advice", "evidence", "furniture", "sheep", "fish", "deer", "aircraft", "staff",
    "personnel", "research", "means", "headquarters", "this", "is",
}};

// Words ending in "s" that are already singular.
constexpr std::array<std::string_view, 16> kSingularS{{
    "bus", "gas", "lens", "plus", "status", "campus", "bonus", "census", "virus", "thus",
    "yes", "was", "has", "does", "us", "its",
}};

}  // namespace

std::string singularize(std::string_view w) {
  for (auto [plural, single] : kIrregular) {
    if (w == plural) return std::string(single);
  }
  for (std::string_view u : kUnchanged) {
    if (w == u) return std::string(w);
  }
  for (std::string_view s : kSingularS) {
    if (w == s) return std::string(w);
  }
  // One- and two-letter words pass unchanged, e.g. "as".
  if (w.size() <= 2) return std::string(w);
  // Words such as "class", "cactus" and "axis" keep their s.
  if (ends_with(w, "ss") || ends_with(w, "us") || ends_with(w, "is")) return std::string(w);
  // The length check keeps "ties" (four letters) out, so it falls through to the final rule and
  // becomes "tie", while "companies" becomes "company".
  if (ends_with(w, "ies") && w.size() > 4) return std::string(w.substr(0, w.size() - 3)) + "y";
  // "wolves" becomes "wolf".
  if (ends_with(w, "ves") && w.size() > 4) return std::string(w.substr(0, w.size() - 3)) + "f";
  // Drops "es": "classes" becomes "class" and "boxes" becomes "box".
  for (std::string_view s : {"sses", "shes", "ches", "xes", "zes"}) {
    if (ends_with(w, s)) return std::string(w.substr(0, w.size() - 2));
  }
  // "heroes" becomes "hero".
  if (ends_with(w, "oes") && w.size() > 4) return std::string(w.substr(0, w.size() - 2));
  // Any other final s is dropped: "cats" becomes "cat".
  if (ends_with(w, "s")) return std::string(w.substr(0, w.size() - 1));
  return std::string(w);
}

}  // namespace english_tokenizer
