// Japanese text to pipeline tokens: analyse, merge white space, align the
// morphemes to the text (stretches no morpheme covers become "空白" gap
// tokens) and give each token its POS id from the exported tables.
#include "plimb/japanese_tokenizer.h"

#include "kovo_unicode/utf.h"

namespace kovo::plimb {

namespace {

using Error = JapaneseTokenizerError;
using Kind = JapaneseTokenizerError::Kind;

// Tag used three ways below: it marks the white-space morphemes that get merged, it is the key for
// looking up a gap token's POS, and it becomes the tag of every gap token.
constexpr std::string_view kSpaceTag = "空白";
constexpr uint64_t kNoFeatures = 456;  // the id of "_"

// One morpheme after field translation. surface is a view into the caller's text, so these records
// must not outlive the tokenize call; the other fields are owned copies.
struct AnalysedToken {
  std::string_view surface;
  std::string tag;
  std::string inflection;
  std::string lemma;
  std::string norm;
  std::string reading;
};

// Joins fields in [from, min(to, size)) with sep and skips "*" placeholders. For example,
// {"名詞","普通名詞","一般","*"} from 0 to 4 with '-' gives "名詞-普通名詞-一般". An empty range gives "".
std::string join_fields(const std::vector<std::string>& fields, std::size_t from, std::size_t to, char sep) {
  std::string out;
  for (std::size_t i = from; i < std::min(to, fields.size()); ++i) {
    if (fields[i] == "*") continue;
    if (!out.empty()) out += sep;
    out += fields[i];
  }
  return out;
}

// Either part is left out when empty. Any '=' or '|' inside the reading becomes '_', so the result
// still splits cleanly on those two separators. The result is "" when both parts are empty, which
// the caller turns into kNoFeatures.
std::string feature_text(const AnalysedToken& t) {
  std::string out;
  if (!t.inflection.empty()) out = "Inflection=" + t.inflection;
  if (!t.reading.empty()) {
    std::string reading = t.reading;
    for (char& c : reading) {
      if (c == '=' || c == '|') c = '_';
    }
    if (!out.empty()) out += '|';
    out += "Reading=" + reading;
  }
  return out;
}

// offset is a character offset, not a byte offset. Orth, lemma and norm share one symbol, and the
// whitespace flag is never set here.
DocToken gap_token(std::string_view text, uint64_t offset, uint64_t pos) {
  DocToken t;
  t.text = std::string(text);
  t.orth = symbol_id(text);
  t.idx = offset;
  t.lemma = t.orth;
  t.norm = t.orth;
  t.pos = pos;
  t.tag = symbol_id(kSpaceTag);
  t.morph = kNoFeatures;
  return t;
}

}  // namespace

// Relies on decode_utf8 advancing pos past each code point. The empty string counts as not white
// space, which also keeps empty surfaces out of the white-space paths.
bool is_white_space_text(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!kovo::unicode::is_white_space(kovo::unicode::decode_utf8(text, pos))) return false;
  }
  return true;
}

// Tries three sources in order. An exact (tag, orth) entry wins. Next comes a bigram rule on (tag,
// next_tag), whose own pos overrides the tag map and whose second value is an optional POS for the
// following token. Last comes the plain tag map. MissingPos carrying the tag is returned when
// nothing matches, or when a matching bigram rule has no pos and the tag map has no entry.
Result<std::pair<uint64_t, std::optional<uint64_t>>, Error> resolve_pos(const JapaneseTokenizer& tokenizer,
                                                                         std::string_view orth, std::string_view tag,
                                                                         std::optional<std::string_view> next_tag) {
  const std::string tag_key(tag);
  if (auto by_tag = tokenizer.tag_orth_map.find(tag_key); by_tag != tokenizer.tag_orth_map.end()) {
    if (auto hit = by_tag->second.find(std::string(orth)); hit != by_tag->second.end()) {
      return std::pair<uint64_t, std::optional<uint64_t>>{hit->second, std::nullopt};
    }
  }
  // Looked up once because both the bigram branch and the final fallback need it.
  const auto tagged = tokenizer.tag_map.find(tag_key);
  if (next_tag) {
    if (auto rule = tokenizer.bigrams.find({tag_key, std::string(*next_tag)}); rule != tokenizer.bigrams.end()) {
      if (rule->second.first) return std::pair<uint64_t, std::optional<uint64_t>>{*rule->second.first, rule->second.second};
      if (tagged != tokenizer.tag_map.end()) {
        return std::pair<uint64_t, std::optional<uint64_t>>{tagged->second, rule->second.second};
      }
      Error e;
      e.kind = Kind::MissingPos;
      e.value = tag_key;
      return err(std::move(e));
    }
  }
  if (tagged != tokenizer.tag_map.end()) return std::pair<uint64_t, std::optional<uint64_t>>{tagged->second, std::nullopt};
  Error e;
  e.kind = Kind::MissingPos;
  e.value = tag_key;
  return err(std::move(e));
}

Result<Doc, Error> tokenize_japanese(const JapaneseTokenizer& tokenizer, std::string_view text) {
  if (text.empty()) return Doc{};
  // Held for the whole call, so a dropped tokenizer cannot free it mid-way.
  const std::shared_ptr<const JapaneseDictionary> dictionary = tokenizer.dictionary;
  auto morphemes = dictionary->analyse(text, tokenizer.split_mode);
  if (!morphemes) {
    Error e;
    e.kind = Kind::SudachiTokenize;
    e.value = morphemes.error();
    return err(std::move(e));
  }
  std::vector<AnalysedToken> kept;
  for (const Morpheme& m : *morphemes) {
    // Morphemes with an empty or reversed span, or one ending past the text, are dropped, so the
    // substr below stays inside text.
    if (m.begin >= m.end || m.end > text.size()) continue;
    AnalysedToken t;
    t.surface = text.substr(m.begin, m.end - m.begin);
    // With bundle_tags the dictionary translates the POS fields first. Otherwise the raw fields
    // are used, and the empty vector exists only so the reference below has something to bind to.
    const std::vector<std::string> translated =
        tokenizer.bundle_tags ? dictionary->bundle_pos_fields(m) : std::vector<std::string>();
    const std::vector<std::string>& fields = tokenizer.bundle_tags ? translated : m.pos_fields;
    // The first four fields form the tag; all later fields, joined with ';', form the inflection.
    t.tag = join_fields(fields, 0, 4, '-');
    t.inflection = join_fields(fields, 4, fields.size(), ';');
    t.lemma = m.dictionary_form.empty() ? m.dictionary_surface : m.dictionary_form;
    t.norm = m.normalized_form.empty() ? m.dictionary_surface : m.normalized_form;
    t.reading = m.reading_form.empty() ? m.dictionary_surface : m.reading_form;
    const bool space = t.tag == kSpaceTag && is_white_space_text(t.surface);
    // A kSpaceTag white-space morpheme that directly follows another one is dropped, so each run
    // keeps only its first morpheme.
    if (space && !kept.empty() && kept.back().tag == kSpaceTag && is_white_space_text(kept.back().surface)) continue;
    kept.push_back(std::move(t));
  }
  if (kept.empty()) return Doc{};

  // When every kept surface is white space, the whole input becomes one gap token at offset 0.
  bool all_space = true;
  for (const AnalysedToken& t : kept) all_space = all_space && is_white_space_text(t.surface);
  if (all_space) {
    auto pos = resolve_pos(tokenizer, text, kSpaceTag, std::nullopt);
    if (!pos) return err(pos.error());
    return Doc{gap_token(text, 0, pos->first)};
  }

  Doc doc;
  // p is a byte position in text and c is the character offset stored as idx. Every step advances
  // both. pending holds a POS that the previous token's bigram rule forces on the next token.
  std::size_t p = 0;
  uint64_t c = 0;
  std::optional<uint64_t> pending;
  auto emit_gap = [&](std::string_view gap) -> std::optional<Error> {
    auto pos = resolve_pos(tokenizer, gap, kSpaceTag, std::nullopt);
    if (!pos) return pos.error();
    doc.push_back(gap_token(gap, c, pos->first));
    p += gap.size();
    c += char_count(gap);
    return std::nullopt;
  };
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const AnalysedToken& t = kept[i];
    // White-space morphemes are never aligned. The text they covered is either skipped by the
    // trailing-space flag or becomes a gap before the next match. For example, "猫 が" yields "猫"
    // with the flag set, p=4 and c=2, and then "が" matches at byte 4 with no gap.
    if (is_white_space_text(t.surface)) continue;
    // The search runs forward from p, so surfaces must appear in text order. A surface not found
    // yields Alignment at character offset c.
    const std::size_t at = text.find(t.surface, p);
    if (at == std::string_view::npos) {
      Error e;
      e.kind = Kind::Alignment;
      e.offset = c;
      return err(std::move(e));
    }
    if (at > p) {
      if (auto failed = emit_gap(text.substr(p, at - p))) return err(std::move(*failed));
    }
    std::optional<std::string_view> next_tag;
    if (i + 1 < kept.size()) next_tag = kept[i + 1].tag;
    uint64_t pos_id = 0;
    // A forced POS replaces this token's whole lookup. Because the lookup is skipped, this token
    // cannot force a POS on the one after it.
    if (pending) {
      pos_id = *pending;
      pending.reset();
    } else {
      auto pos = resolve_pos(tokenizer, t.surface, t.tag, next_tag);
      if (!pos) return err(pos.error());
      pos_id = pos->first;
      pending = pos->second;
    }
    // Only a following morpheme that is exactly one ASCII space sets the flag, whatever its tag.
    // That one byte is then consumed by both c and p. Any further white space in the run becomes a
    // gap token.
    const bool flag = i + 1 < kept.size() && kept[i + 1].surface == " ";
    DocToken token;
    token.text = std::string(t.surface);
    token.orth = symbol_id(t.surface);
    token.idx = c;
    // Lemma falls back to the surface when both dictionary_form and dictionary_surface were empty.
    token.lemma = symbol_id(t.lemma.empty() ? t.surface : std::string_view(t.lemma));
    token.norm = symbol_id(t.norm);
    token.pos = pos_id;
    token.tag = symbol_id(t.tag);
    const std::string features = feature_text(t);
    token.morph = features.empty() ? kNoFeatures : symbol_id(features);
    token.whitespace = flag;
    doc.push_back(std::move(token));
    c += char_count(t.surface) + (flag ? 1 : 0);
    p = at + t.surface.size() + (flag ? 1 : 0);
  }
  // Text after the last match becomes a final gap token.
  if (p < text.size()) {
    if (auto failed = emit_gap(text.substr(p))) return err(std::move(*failed));
  }
  return doc;
}

namespace {

// Adapts the tokenizer to the pipeline interface and turns each error into its message text. It
// shares ownership of the tokenizer.
class JapanesePipelineTokenizer : public PipelineTokenizer {
 public:
  explicit JapanesePipelineTokenizer(std::shared_ptr<const JapaneseTokenizer> tokenizer)
      : tokenizer_(std::move(tokenizer)) {}
  Result<Doc, std::string> tokenize(std::string_view text) const override {
    auto doc = tokenize_japanese(*tokenizer_, text);
    if (!doc) return err(doc.error().text());
    return std::move(*doc);
  }

 private:
  std::shared_ptr<const JapaneseTokenizer> tokenizer_;
};

}  // namespace

// Returns a factory that builds a tokenizer from a bundle root and configuration bytes with the
// captured analyser. The lambda keeps the analyser alive, and the analyser must be non-null when
// the factory runs.
std::function<Result<std::shared_ptr<const PipelineTokenizer>, std::string>(const std::filesystem::path&,
                                                                            std::string_view)>
japanese_tokenizer_backend(std::shared_ptr<const JapaneseAnalyser> analyser) {
  return [analyser = std::move(analyser)](const std::filesystem::path& root, std::string_view bytes)
             -> Result<std::shared_ptr<const PipelineTokenizer>, std::string> {
    auto built = build_japanese_tokenizer(root, bytes, *analyser);
    if (!built) return err(built.error().text());
    return std::shared_ptr<const PipelineTokenizer>(std::make_shared<JapanesePipelineTokenizer>(std::move(*built)));
  };
}

}  // namespace kovo::plimb
