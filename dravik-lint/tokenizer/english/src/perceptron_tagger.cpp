/*
 * Loads a perceptron part-of-speech tagger from a class list and two JSON documents, then tags
 * words greedily from left to right. load turns every weight row into a dense float vector indexed
 * by class position, so scoring is plain vector addition. tag normalizes the words and pads them
 * with two start and two end markers. For each word it takes the tag dictionary's answer, or else
 * sums the weight vectors of the fourteen features from word_features and picks the
 * highest-scoring class. Each chosen tag feeds the next words' features as prev and prev2, so an
 * early choice shapes later ones.
 */
#include "english_tokenizer/perceptron_tagger.h"

#include "common/json/record.h"
#include "common/json/value.h"
#include "kovo_unicode/utf.h"

namespace english_tokenizer {

namespace {

// The tagging context holds two start markers before the words and two end
// markers after them, so that the two neighbours on either side of every word
// exist: word i sits at i + kContextPad.
constexpr std::size_t kContextPad = 2;

// The last three bytes of a word longer than three bytes, moved forward to
// the next character boundary so that no character is cut.
std::string_view suffix3(std::string_view x) {
  // For "cats" (4 bytes) the start is byte 1, giving "ats"; words of three bytes or fewer give an
  // empty suffix.
  if (x.size() <= 3) return {};
  std::size_t start = x.size() - 3;
  while (start < x.size() && (static_cast<unsigned char>(x[start]) & 0xC0) == 0x80) ++start;
  return x.substr(start);
}

// The second character of a word (empty for a one-character word).
std::string_view second_char(std::string_view w) {
  std::size_t pos = 0;
  if (w.empty()) return {};
  kovo::unicode::decode_utf8(w, pos);
  // The first decode only moves pos past the first character; a one-character word stops here.
  if (pos >= w.size()) return {};
  std::size_t end = pos;
  kovo::unicode::decode_utf8(w, end);
  return w.substr(pos, end - pos);
}

}  // namespace

std::string normalize_word(std::string_view word) {
  if (word.find("'-'") != std::string_view::npos && !word.starts_with("-")) return "!HYPHEN";
  // Four bytes of digits, or a plus followed by three digits: "1999" and "+123" both become !YEAR.
  if (word.size() == 4) {
    std::string_view digits = word.starts_with("+") ? word.substr(1) : word;
    bool all = !digits.empty();
    for (char c : digits) all = all && c >= '0' && c <= '9';
    if (all) return "!YEAR";
  }
  std::string_view second = second_char(word);
  // Only a single-byte ASCII digit in second place counts, so "A1" and "12" become !DIGITS.
  if (second.size() == 1 && second[0] >= '0' && second[0] <= '9') return "!DIGITS";
  return std::string(word);
}

std::vector<std::string> word_features(std::size_t i, std::string_view word,
                                       const std::vector<std::string>& c, std::string_view prev,
                                       std::string_view prev2) {
  auto f = [](std::string_view name, std::string_view value) {
    return std::string(name) + " " + std::string(value);
  };
  // The two markers of padding on each side keep at-2 through at+2 inside the context for every
  // word.
  const std::size_t at = i + kContextPad;
  const std::string& cur = c[at];
  // Each feature is its name, a space and its value, e.g. "i-1 tag DT", and scores only if it
  // equals a key of weights.json; the suffix and second-character features read the raw word,
  // while the word features read the normalized context.
  return {
      "bias",
      f("i suffix", suffix3(word)),
      f("i pref1", second_char(word)),
      f("i-1 tag", prev),
      f("i-2 tag", prev2),
      f("i tag+i-2 tag", std::string(prev) + " " + std::string(prev2)),
      f("i word", cur),
      f("i-1 tag+i word", std::string(prev) + " " + cur),
      f("i-1 word", c[at - 1]),
      f("i-2 word", c[at - 2]),
      f("i+1 word", c[at + 1]),
      f("i+2 word", c[at + 2]),
      f("i+1 suffix", suffix3(c[at + 1])),
      f("i-1 suffix", suffix3(c[at - 1])),
  };
}

PerceptronTagger::LoadResult PerceptronTagger::load(std::string_view classes,
                                                    std::string_view weights_json,
                                                    std::string_view tags_json) {
  PerceptronTagger t;
  std::size_t start = 0;
  // Splits on LF and trims each line, which also drops the CR of a CR LF; blank lines are skipped,
  // so a class's index is its position among the non-empty lines.
  while (start <= classes.size()) {
    std::size_t nl = classes.find('\n', start);
    std::string_view line = classes.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    line = kovo::unicode::trim_white_space(line);
    if (!line.empty()) t.classes_.emplace_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  std::unordered_map<std::string, std::size_t> index;
  // With a repeated class name the later position wins, so only that slot of a weight row gets
  // filled.
  for (std::size_t i = 0; i < t.classes_.size(); ++i) index[t.classes_[i]] = i;

  auto weights = kovo::json::decode<kovo::json::Value>(weights_json);
  if (!weights.ok()) return std::string("weights.json could not be converted to a JSON value: ") + weights.error().message;
  if (!weights->is_object()) return std::string("weights.json: the top level is not an object");
  for (const auto& [feature, row] : weights->as_object()) {
    if (!row.is_object()) return "weights.json: the value of " + feature + " is not an object";
    std::vector<float> w(t.classes_.size(), 0.0f);
    // Tags missing from a row keep weight 0, and tags outside the class list are skipped before
    // their value is checked, so a non-number under an unknown tag is no error.
    for (const auto& [tag, value] : row.as_object()) {
      auto it = index.find(tag);
      if (it == index.end()) continue;
      if (!value.is_number()) return "weights.json: a weight of " + feature + " is not a number";
      w[it->second] = static_cast<float>(value.as_double());
    }
    t.weights_[feature] = std::move(w);
  }
  auto tags = kovo::json::decode<kovo::json::Value>(tags_json);
  if (!tags.ok()) return std::string("tags.json could not be converted to a JSON value: ") + tags.error().message;
  if (!tags->is_object()) return std::string("tags.json: the top level is not an object");
  for (const auto& [word, tag] : tags->as_object()) {
    if (!tag.is_string()) return "tags.json: the tag of " + word + " is not a string";
    t.tag_dictionary_[word] = tag.as_string();
  }
  return t;
}

std::vector<std::string> PerceptronTagger::tag(const std::vector<std::string>& words) const {
  std::vector<std::string> context;
  context.reserve(words.size() + 2 * kContextPad);
  context.emplace_back("-START-");
  context.emplace_back("-START2-");
  for (const std::string& w : words) context.push_back(normalize_word(w));
  context.emplace_back("-END-");
  context.emplace_back("-END2-");
  std::vector<std::string> out;
  out.reserve(words.size());
  std::string prev = "-START-", prev2 = "-START2-";
  std::vector<float> scores(classes_.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string tag;
    // The dictionary is looked up with the raw word, not its normalized form.
    if (auto it = tag_dictionary_.find(words[i]); it != tag_dictionary_.end()) {
      tag = it->second;
    } else if (!classes_.empty()) {
      std::fill(scores.begin(), scores.end(), 0.0f);
      for (const std::string& feature : word_features(i, words[i], context, prev, prev2)) {
        auto it = weights_.find(feature);
        if (it == weights_.end()) continue;
        for (std::size_t c = 0; c < scores.size(); ++c) scores[c] += it->second[c];
      }
      // When no feature has weights, all scores are 0 and the tie rule picks the last class.
      std::size_t best = 0;
      for (std::size_t c = 1; c < scores.size(); ++c) {
        if (scores[c] >= scores[best]) best = c;  // ties go to the later class
      }
      tag = classes_[best];
    }
    out.push_back(tag);
    // The chosen tag, whether from the dictionary or the scores, becomes the previous tag of the
    // next word.
    prev2 = std::move(prev);
    prev = tag;
  }
  return out;
}

}  // namespace english_tokenizer
