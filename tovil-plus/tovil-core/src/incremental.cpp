/*
 * Keeps a per-session cache of a chunked document so that a new revision reparses only what it
 * must. parse_document_incremental checks the revision against the cache, pairs input chunks with
 * cached ones by position or by id, and fingerprints them by BLAKE3 text hash or by caller-given
 * version. It then assembles the trimmed paragraphs and passes them, with per-paragraph reuse
 * pointers into the cache, to the engine's prepare step. When the chunk order is unchanged, the
 * date is fixed and the engine reports the context unchanged, only the changed chunks' paragraph
 * ranges are parsed; otherwise the whole document is. The output is cut back into chunks by their
 * paragraph counts, and the cache is replaced only at the very end, so every returned error leaves
 * it as it was.
 */
#include "tovil_core/incremental.h"

#include <charconv>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "halvren/era.h"
#include "kovo_hash/blake3.h"
#include "tovil_core/engine.h"
#include "tovil_core/paragraph_split.h"

namespace tovil_core {
namespace {

// Fills the bytes of a version fingerprint past the first eight, which hold the version itself.
constexpr uint8_t kVersionPad = 0xA5;

// Inverse of version_fingerprint: bytes 0 to 7 are read little-endian, so byte 7 ends up most
// significant. For example, bytes 02 01 00 00 00 00 00 00 give 0x0102. The pad bytes are not
// looked at.
uint64_t fingerprint_version(const Fingerprint& fp) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | fp[static_cast<size_t>(i)];
  return v;
}

// ASCII whitespace only: a full-width space counts as text, so it is never trimmed and never makes
// a chunk blank.
bool is_doc_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool is_blank(std::string_view s) {
  for (char c : s)
    if (!is_doc_space(c)) return false;
  return true;
}

// One-line chunks compare by text: their only paragraph is the whole text.
bool text_shortcut(const CachedChunk& cached, std::string_view text) {
  // A chunk qualifies only if its single preparation entry carries kPrepSingleLine. The split loop
  // of parse_document_incremental sets that flag only for a non-empty, untrimmed chunk without a
  // newline.
  if (cached.paragraphs.size() != 1 || cached.preparations.size() != 1) return false;
  if ((cached.preparations[0].flags & kPrepSingleLine) == 0) return false;
  const auto* p = std::get_if<TextParagraph>(&cached.paragraphs[0]);
  return p != nullptr && p->text == text;
}

// Used to confirm a repeated revision in text mode; the direct text comparison spares hashing a
// one-line chunk.
bool same_chunk_text(const CachedChunk& cached, std::string_view text) {
  return text_shortcut(cached, text) || text_fingerprint(text) == cached.fingerprint;
}

// Full comparison, with texts and links, deciding whether a reparsed chunk is reported as changed.
bool same_output(const std::vector<ParagraphContent>& a, const std::vector<ParagraphContent>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!paragraph_equal(a[i], b[i], true)) return false;
  return true;
}

// The assembled document: all chunks' paragraphs in order, how many each chunk gave, and whether
// each chunk is one untrimmed line. counts and single_line have one slot per input chunk, 0 and
// false for chunks outside the trimmed range.
struct Assembly {
  std::vector<ParagraphContent> paragraphs;
  std::vector<size_t> counts;
  std::vector<bool> single_line;
};

// Trims the document's outer blank chunks and whitespace, then splits every
// chunk; unchanged one-line chunks skip the splitter.
Assembly assemble(std::vector<ChunkInput>& chunks, const std::vector<CachedChunk*>& pred,
                  const std::vector<bool>& unchanged, const std::optional<std::string>& hou_cd) {
  Assembly a;
  const size_t n = chunks.size();
  a.counts.assign(n, 0);
  a.single_line.assign(n, false);
  size_t first = n;
  size_t last = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!is_blank(chunks[i].text)) {
      if (first == n) first = i;
      last = i;
    }
  }
  // A document of blank chunks only yields no paragraphs, and every count stays zero.
  if (first == n) return a;
  // With a law code set, every chunk goes through the splitter, even an unchanged one-line chunk.
  const bool no_law_code = !hou_cd || hou_cd->empty();
  // Blank chunks between the first and last non-blank ones are still split; those outside keep a
  // count of zero.
  for (size_t i = first; i <= last; ++i) {
    // The text is moved out, leaving the caller's chunk empty; the caller clears the chunks right
    // after this call.
    std::string text = std::move(chunks[i].text);
    const size_t original = text.size();
    if (i == first) {
      size_t s = 0;
      while (s < text.size() && is_doc_space(text[s])) ++s;
      text.erase(0, s);
    }
    if (i == last) {
      size_t e = text.size();
      while (e > 0 && is_doc_space(text[e - 1])) --e;
      text.resize(e);
    }
    // A trimmed chunk never counts as single-line, so on the next revision it cannot take the text
    // shortcut.
    const bool shortened = text.size() != original;
    const CachedChunk* p = pred[i];
    // Reuse path: the cached paragraph's position key and offset are kept and only the text is
    // replaced; link info starts empty.
    if (no_law_code && !text.empty() && !shortened && p != nullptr && unchanged[i] && p->preparations.size() == 1 &&
        (p->preparations[0].flags & kPrepSingleLine) != 0 && p->paragraphs.size() == 1 &&
        std::holds_alternative<TextParagraph>(p->paragraphs[0])) {
      const auto& cached = std::get<TextParagraph>(p->paragraphs[0]);
      a.paragraphs.emplace_back(TextParagraph{cached.poskey, std::move(text), {}, cached.offset});
      a.counts[i] = 1;
      a.single_line[i] = true;
      continue;
    }
    a.single_line[i] = !text.empty() && !shortened && text.find('\n') == std::string::npos;
    // The count recorded here is what later maps the parse output back to this chunk.
    std::vector<ParagraphContent> split = split_text_paragraphs(text);
    a.counts[i] = split.size();
    for (auto& para : split) a.paragraphs.push_back(std::move(para));
  }
  return a;
}

// Thrown rather than returned as an IncrementalError, for states that break the contract between
// this file and the engine.
[[noreturn]] void internal_error(const char* what) { throw std::logic_error(what); }

// A chunk's entries after this call: the cached ones with the freshly
// prepared paragraphs' entries put in, or, when the chunk changed its
// paragraph count, the new entries alone. `next` walks `fresh`, whose
// entries come in paragraph order.
std::vector<PreparationEntry> updated_entries(CachedChunk* pred, size_t first, size_t count,
                                              std::vector<std::pair<uint64_t, PreparationEntry>>& fresh,
                                              size_t& next) {
  std::vector<PreparationEntry> out;
  // Cached entries are kept only when the chunk's paragraph count is unchanged; the vector is
  // moved out of the cached chunk.
  const bool keep = pred != nullptr && pred->preparations.size() == count;
  if (keep) out = std::move(pred->preparations);
  out.resize(count);
  for (size_t j = 0; j < count; ++j) {
    // fresh[next].first is a document-wide paragraph index, so it is compared with first + j.
    // Example: a chunk starting at paragraph 4 with count 2 takes the fresh entries for indexes 4
    // and 5.
    const bool is_fresh = next < fresh.size() && fresh[next].first == first + j;
    if (!is_fresh) {
      if (!keep) internal_error("a paragraph of a reshaped chunk has no new preparation entry");
      continue;
    }
    out[j] = std::move(fresh[next].second);
    ++next;
  }
  return out;
}

}  // namespace

Fingerprint text_fingerprint(std::string_view text) { return kovo::hash::blake3(text); }

// Byte i holds bits 8i to 8i+7 of the version for i from 0 to 7, and the rest is kVersionPad.
// Version 0x0102 gives 02 01, then six zero bytes, then padding.
Fingerprint version_fingerprint(uint64_t version) {
  Fingerprint fp;
  fp.fill(kVersionPad);
  for (size_t i = 0; i < 8; ++i) fp[i] = static_cast<uint8_t>(version >> (8 * i));
  return fp;
}

// Structural paragraph equality. With `full` false only the position key and
// the numbers count: the chunk fingerprint already covers the texts.
bool paragraph_equal(const ParagraphContent& a, const ParagraphContent& b, bool full) {
  // Different alternatives are never equal; after this check, std::get on b cannot throw.
  if (a.index() != b.index()) return false;
  if (const auto* ta = std::get_if<TextParagraph>(&a)) {
    const auto& tb = std::get<TextParagraph>(b);
    return ta->poskey == tb.poskey && ta->offset == tb.offset &&
           (!full || (ta->text == tb.text && ta->link_info_list == tb.link_info_list));
  }
  const auto& ga = std::get<CellGroup>(a);
  const auto& gb = std::get<CellGroup>(b);
  // Cell groups match only with the same key and the same number of rows, and each row needs the
  // same cell type and cell count.
  if (ga.poskey != gb.poskey || ga.tr_list.size() != gb.tr_list.size()) return false;
  for (size_t r = 0; r < ga.tr_list.size(); ++r) {
    const Tr& ra = ga.tr_list[r];
    const Tr& rb = gb.tr_list[r];
    if (ra.cell_type != rb.cell_type || ra.cell_list.size() != rb.cell_list.size()) return false;
    for (size_t c = 0; c < ra.cell_list.size(); ++c) {
      const Cell& ca = ra.cell_list[c];
      const Cell& cb = rb.cell_list[c];
      // Cell layout always counts; cell text and links count only when full is set.
      if (ca.offset != cb.offset || ca.column_no != cb.column_no || ca.rowspan != cb.rowspan ||
          ca.colspan != cb.colspan)
        return false;
      if (full && (ca.text != cb.text || ca.link_info_list != cb.link_info_list)) return false;
    }
  }
  return true;
}

IncrementalCache new_incremental_cache(std::shared_ptr<const DocumentParser> engine, std::string jkg_style,
                                       std::optional<std::string> hou_cd, std::optional<std::string> naiyo_gz_ymd) {
  IncrementalCache cache;
  cache.engine = std::move(engine);
  cache.jkg_style = std::move(jkg_style);
  cache.hou_cd = std::move(hou_cd);
  cache.naiyo_gz_ymd = std::move(naiyo_gz_ymd);
  return cache;
}

IncrementalError IncrementalError::duplicate_chunk_id(std::string id) {
  return IncrementalError(Kind::DuplicateChunkId, std::move(id), 0, 0);
}
IncrementalError IncrementalError::stale_revision(uint64_t current, uint64_t received) {
  return IncrementalError(Kind::StaleRevision, {}, current, received);
}
IncrementalError IncrementalError::revision_content_mismatch(uint64_t revision) {
  return IncrementalError(Kind::RevisionContentMismatch, {}, revision, 0);
}
IncrementalError IncrementalError::chunk_boundary_mismatch(uint64_t expected, uint64_t actual) {
  return IncrementalError(Kind::ChunkBoundaryMismatch, {}, expected, actual);
}
IncrementalError IncrementalError::chunk_version_count_mismatch(uint64_t expected, uint64_t actual) {
  return IncrementalError(Kind::ChunkVersionCountMismatch, {}, expected, actual);
}

std::string IncrementalError::text() const {
  switch (kind_) {
    case Kind::DuplicateChunkId:
      return "duplicate chunk id: " + id_;
    case Kind::StaleRevision:
      return "stale document revision: current=" + std::to_string(a_) + ", received=" + std::to_string(b_);
    case Kind::RevisionContentMismatch:
      return "revision " + std::to_string(a_) + " has different chunk contents";
    case Kind::ChunkBoundaryMismatch:
      return "chunk paragraph boundaries do not match the whole document: expected=" + std::to_string(a_) +
             ", actual=" + std::to_string(b_);
    case Kind::FingerprintFailed:
      return "failed to fingerprint parse result: " + id_;
    case Kind::ChunkVersionCountMismatch:
      return "chunk version count does not match input chunks: expected=" + std::to_string(a_) +
             ", actual=" + std::to_string(b_);
  }
  return {};
}

DocumentOptions document_options(const IncrementalCache& cache) {
  DocumentOptions o;
  o.style_code = style_code(cache.jkg_style);
  o.hou_cd = cache.hou_cd;
  bool have_date = false;
  // A stored date is used only when it is exactly seven characters and std::from_chars reads all
  // of them as a decimal number. For example, "1234567" gives date_code 1234567, while "123456x"
  // or a six-digit string falls back to the system clock's current date.
  if (cache.naiyo_gz_ymd && cache.naiyo_gz_ymd->size() == 7) {
    const std::string& s = *cache.naiyo_gz_ymd;
    uint64_t v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc() && ptr == s.data() + s.size()) {
      o.date_code = static_cast<int64_t>(v);
      have_date = true;
    }
  }
  if (!have_date) o.date_code = halvren::to_wareki_date_code(halvren::SystemClock().now());
  return o;
}

IncrementalResult parse_document_checked(IncrementalCache& cache, uint64_t revision, std::vector<ChunkInput> chunks,
                                         std::vector<uint64_t> versions, const std::atomic<bool>* stop) {
  // Turns a version-count mismatch into a returned error; parse_document_incremental throws on it
  // instead.
  if (versions.size() != chunks.size())
    return IncrementalError::chunk_version_count_mismatch(chunks.size(), versions.size());
  return parse_document_incremental(cache, revision, std::move(chunks), std::move(versions), stop);
}

// Copies each cached chunk's id and paragraphs, in cache order.
std::vector<ChunkResult> collect_chunk_results(const IncrementalCache& cache) {
  std::vector<ChunkResult> out;
  out.reserve(cache.chunks.size());
  for (const CachedChunk& c : cache.chunks) out.emplace_back(c.id, c.paragraphs);
  return out;
}

IncrementalResult parse_document_incremental(IncrementalCache& cache, uint64_t revision,
                                             std::vector<ChunkInput> chunks,
                                             std::optional<std::vector<uint64_t>> versions,
                                             const std::atomic<bool>* stop) {
  const bool with_versions = versions.has_value();
  const size_t n = chunks.size();
  // versions, when present, needs one entry per chunk; parse_document_checked returns an error for
  // this case instead.
  if (with_versions && versions->size() != n) internal_error("one version per chunk is required");

  // The same revision must bring the same document.
  if (cache.previous_revision) {
    const uint64_t p = *cache.previous_revision;
    // A lower revision is refused. An equal one passes only as the same call again: the same
    // fingerprint mode, the same ids in the same order and the same fingerprints.
    if (revision < p) return IncrementalError::stale_revision(p, revision);
    if (revision == p) {
      bool same = with_versions == cache.has_versions && n == cache.chunks.size();
      for (size_t i = 0; same && i < n; ++i) {
        const CachedChunk& c = cache.chunks[i];
        same = c.id == chunks[i].id && (with_versions ? version_fingerprint((*versions)[i]) == c.fingerprint
                                                      : same_chunk_text(c, chunks[i].text));
      }
      if (!same) return IncrementalError::revision_content_mismatch(revision);
    }
  }

  // Fingerprints of the other mode are never compared, so a switch between text hashes and
  // versions marks every chunk changed.
  const bool same_kind = !cache.previous_revision || with_versions == cache.has_versions;
  // aligned means the same ids in the same order as the cache, so chunk i pairs with cached chunk
  // i.
  bool aligned = n == cache.chunks.size();
  for (size_t i = 0; aligned && i < n; ++i) aligned = chunks[i].id == cache.chunks[i].id;

  // Text hashes are kept only in text mode; in version mode this vector stays empty.
  std::vector<Fingerprint> new_fp(with_versions ? 0 : n);
  std::vector<CachedChunk*> pred(n, nullptr);
  std::vector<bool> unchanged(n, false);
  std::vector<size_t> changed_list;
  uint64_t reused = 0;
  if (aligned) {
    for (size_t i = 0; i < n; ++i) {
      CachedChunk& c = cache.chunks[i];
      pred[i] = &c;
      if (with_versions) {
        unchanged[i] = same_kind && fingerprint_version(c.fingerprint) == (*versions)[i];
      } else if (same_kind && text_shortcut(c, chunks[i].text)) {
        new_fp[i] = c.fingerprint;
        unchanged[i] = true;
      } else {
        new_fp[i] = text_fingerprint(chunks[i].text);
        unchanged[i] = same_kind && new_fp[i] == c.fingerprint;
      }
      if (unchanged[i]) {
        ++reused;
      } else {
        changed_list.push_back(i);
      }
    }
  } else {
    // Duplicate ids are checked only on this path. Chunks pair with cached ones by id, and
    // changed_list stays empty, which together with aligned being false forces a whole-document
    // parse.
    std::unordered_set<std::string_view> ids;
    ids.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      if (!ids.insert(chunks[i].id).second) return IncrementalError::duplicate_chunk_id(chunks[i].id);
      if (!with_versions) new_fp[i] = text_fingerprint(chunks[i].text);
    }
    std::unordered_map<std::string_view, CachedChunk*> by_id;
    by_id.reserve(cache.chunks.size());
    for (CachedChunk& c : cache.chunks) by_id[c.id] = &c;
    for (size_t i = 0; i < n; ++i) {
      auto it = by_id.find(chunks[i].id);
      if (it == by_id.end()) continue;
      pred[i] = it->second;
      if (!same_kind) continue;
      unchanged[i] = with_versions ? fingerprint_version(pred[i]->fingerprint) == (*versions)[i]
                                   : pred[i]->fingerprint == new_fp[i];
      if (unchanged[i]) ++reused;
    }
  }

  // Nothing changed and the date is fixed, so only the revision advances and the cached output
  // stands. Without a stored date, the options take the clock's date and the document is prepared
  // again.
  if (cache.previous_revision && aligned && changed_list.empty() && cache.naiyo_gz_ymd) {
    cache.previous_revision = revision;
    IncrementalOutput out;
    out.stats = {n, reused, 0, n, false, false};
    out.revision = revision;
    out.cache_hit = true;
    return out;
  }

  // Ids are copied before the inputs are cleared; the next chunk list takes them.
  std::vector<std::string> input_ids;
  input_ids.reserve(n);
  for (const ChunkInput& c : chunks) input_ids.push_back(c.id);
  Assembly doc = assemble(chunks, pred, unchanged, cache.hou_cd);
  chunks.clear();

  // shape holds only while every changed chunk kept its number of paragraphs; it is passed to
  // prepare.
  bool shape = cache.previous_revision.has_value() && aligned;
  for (size_t i : changed_list) shape = shape && doc.counts[i] == cache.chunks[i].preparations.size();

  DocumentOptions options = document_options(cache);
  options.stop = stop;
  uint64_t counted = 0;
  for (size_t c : doc.counts) counted += c;
  const uint64_t assembled = doc.paragraphs.size();
  // What each paragraph may take from its chunk's cached preparation.
  std::vector<ParagraphReuse> reuse(doc.paragraphs.size());
  {
    size_t at = 0;
    // reuse[at, at + k) belongs to chunk i. Pointers into the cached chunk are set only when it
    // has exactly k paragraphs and k entries; otherwise the slots stay default. The pointers stay
    // valid through prepare, since cached entries are moved only afterwards.
    for (size_t i = 0; i < n && at < reuse.size(); ++i) {
      const size_t k = doc.counts[i];
      const CachedChunk* p = pred[i];
      const bool same_shape = p != nullptr && p->paragraphs.size() == k && p->preparations.size() == k;
      for (size_t j = 0; same_shape && j < k && at + j < reuse.size(); ++j)
        reuse[at + j] = {&p->preparations[j], &p->paragraphs[j], unchanged[i]};
      at += k;
    }
  }
  Preparation prep = cache.engine->prepare(options, std::move(doc.paragraphs), reuse, shape);
  if (prep.document == nullptr) internal_error("the parser returned no prepared document");
  // A prepared document whose paragraph count differs from the chunks' total is refused, because
  // its output could not be cut back into chunks.
  if (counted != assembled || counted != prep.document->paragraph_count())
    return IncrementalError::chunk_boundary_mismatch(counted, prep.document->paragraph_count());
  const bool context_unchanged = prep.context_unchanged;

  // A selective parse needs a previous revision, the same chunk order, a context the engine
  // reports unchanged and a fixed date; otherwise every chunk is parsed again.
  const bool incremental = cache.previous_revision && aligned && context_unchanged && cache.naiyo_gz_ymd;
  IncrementalOutput out;
  out.revision = revision;
  out.stats.input_chunks = n;
  out.stats.reused_input_chunks = reused;
  std::vector<bool> parsed(n, !incremental);
  std::vector<ParagraphContent> results;
  std::vector<size_t> starts(n, 0);
  // starts[i] is the first paragraph of chunk i. Example: counts {2, 0, 3} give starts {0, 2, 2}.
  for (size_t i = 1; i < n; ++i) starts[i] = starts[i - 1] + doc.counts[i - 1];
  if (incremental) {
    std::vector<std::pair<size_t, size_t>> ranges;
    // changed_list is in ascending chunk order, the same order in which the split loop below takes
    // the results.
    for (size_t i : changed_list) {
      parsed[i] = true;
      ranges.emplace_back(starts[i], doc.counts[i]);
    }
    results = cache.engine->parse_selected(*prep.document, ranges);
    out.stats.reparsed_chunks = changed_list.size();
  } else {
    results = cache.engine->parse_whole(std::move(prep.document));
    out.stats.reparsed_chunks = n;
    out.stats.reparsed_document = true;
    // context_changed stays false on the first call, and also when only the missing stored date
    // forced the whole parse.
    out.stats.context_changed = cache.previous_revision.has_value() && !(aligned && context_unchanged);
  }
  out.stats.reused_output_chunks = n - out.stats.reparsed_chunks;

  // Split the parse output by chunk and build the new chunk list.
  std::vector<CachedChunk> next(n);
  size_t taken = 0;
  size_t next_entry = 0;
  for (size_t i = 0; i < n; ++i) {
    CachedChunk& c = next[i];
    c.id = std::move(input_ids[i]);
    const size_t k = doc.counts[i];
    // Parsed chunks take the next k paragraphs of results; the others take back their cached
    // paragraphs.
    if (parsed[i]) {
      if (taken + k > results.size()) internal_error("parse output is shorter than the parsed chunks");
      c.paragraphs.assign(std::make_move_iterator(results.begin() + static_cast<std::ptrdiff_t>(taken)),
                          std::make_move_iterator(results.begin() + static_cast<std::ptrdiff_t>(taken + k)));
      taken += k;
    } else {
      if (pred[i] == nullptr) internal_error("a chunk that was not parsed has no cached result");
      // The cache is replaced below and nothing reads these again; a throw
      // from here on drops the whole session.
      c.paragraphs = std::move(pred[i]->paragraphs);
    }
    c.preparations = updated_entries(pred[i], starts[i], k, prep.entries, next_entry);
    // Only single-entry chunks carry the flag. It is set or cleared from this revision's text, so
    // that text_shortcut next time tests against the right text.
    if (c.preparations.size() == 1) {
      uint8_t& f = c.preparations[0].flags;
      f = static_cast<uint8_t>(doc.single_line[i] ? (f | kPrepSingleLine) : (f & ~kPrepSingleLine));
    }
    if (with_versions) {
      // In version mode an unchanged chunk keeps its stored fingerprint. Text mode stores the new
      // hash, or the cached one when the shortcut matched.
      c.fingerprint = (aligned && unchanged[i]) ? pred[i]->fingerprint : version_fingerprint((*versions)[i]);
    } else {
      c.fingerprint = new_fp[i];
    }
  }
  // Every result paragraph and every fresh entry has to land in exactly one chunk.
  if (taken != results.size()) internal_error("parse output has paragraphs outside every chunk");
  if (next_entry != prep.entries.size()) internal_error("a new preparation entry belongs to no chunk");

  // Only reparsed chunks can be reported, and only when they are new or their full output differs.
  // pred's paragraphs are still intact here, because only unparsed chunks had theirs moved.
  for (size_t i = 0; i < n; ++i) {
    if (!parsed[i]) continue;
    if (pred[i] != nullptr && same_output(next[i].paragraphs, pred[i]->paragraphs)) continue;
    out.changed.emplace_back(next[i].id, next[i].paragraphs);
  }
  // With aligned ids nothing can be removed; otherwise every cached id missing from the input is
  // reported.
  if (!aligned) {
    std::unordered_set<std::string_view> ids;
    for (const CachedChunk& c : next) ids.insert(c.id);
    for (const CachedChunk& c : cache.chunks)
      if (!ids.contains(c.id)) out.removed.push_back(c.id);
  }

  // The cache is replaced only after every check has passed.
  cache.previous_revision = revision;
  cache.has_versions = with_versions;
  cache.chunks = std::move(next);
  return out;
}

}  // namespace tovil_core
