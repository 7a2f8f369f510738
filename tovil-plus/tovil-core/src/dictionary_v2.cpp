/*
 * Opens and reads version-2 dictionary images. open_file and open_bytes parse the header and
 * section directory, compare every section's digest, and build one fully checked DictionaryView;
 * after that, DictionaryV2::view makes views without repeating the checks. A view holds the string
 * pool and record sections as slices of the shared image and decodes fixed-size law and name
 * records on demand. find_law_by_code looks laws up by code, by binary search when the code index
 * is present. Errors travel as DictionaryV2Error values, whose text() gives the message.
 */
#include "tovil_core/dictionary_v2.h"

#include <algorithm>
#include <cstring>

#include "dictionary_bytes.h"
#include "kovo_fs/regular_file.h"
#include "kovo_hash/blake3.h"
#include "kovo_unicode/utf.h"
#include "kovo_unicode/utf8_step.h"
#include "name_index.h"

namespace tovil_core {

using detail::compare_bytes;
using detail::le16;
using detail::le32;
using detail::le64;

// Used for missing-section messages; a value outside the enum gives "Unknown".
std::string_view section_kind_name(SectionKind kind) {
  switch (kind) {
    case SectionKind::Metadata: return "Metadata";
    case SectionKind::ConfigJson: return "ConfigJson";
    case SectionKind::StringOffsets: return "StringOffsets";
    case SectionKind::StringData: return "StringData";
    case SectionKind::Jurisdictions: return "Jurisdictions";
    case SectionKind::LawRecords: return "LawRecords";
    case SectionKind::NameRecords: return "NameRecords";
    case SectionKind::MatchNameIds: return "MatchNameIds";
    case SectionKind::LawCodeIndex: return "LawCodeIndex";
    case SectionKind::NameAutomaton: return "NameAutomaton";
    case SectionKind::NamePostingOffsets: return "NamePostingOffsets";
    case SectionKind::NamePostings: return "NamePostings";
  }
  return "Unknown";
}

// number_ holds a section kind, a version or a codec depending on kind_, and MissingSection turns
// it back into a kind name.
std::string DictionaryV2Error::text() const {
  const std::string n = std::to_string(number_);
  switch (kind_) {
    case Kind::InvalidDictionary: return "invalid dictionary: " + message_;
    case Kind::InvalidSection: return "invalid section " + n + ": " + message_;
    case Kind::DuplicateSection: return "duplicate section: " + n;
    case Kind::MissingSection:
      return "missing section: " + std::string(section_kind_name(static_cast<SectionKind>(number_)));
    case Kind::UnsupportedMajorVersion: return "unsupported dictionary major version: " + n;
    case Kind::UnsupportedSectionCodec: return "unsupported section codec: " + n;
    case Kind::UnknownRequiredSection: return "unknown required section: " + n;
    case Kind::SectionChecksumMismatch: return "section checksum mismatch: " + n;
    case Kind::LimitExceeded: return "dictionary limit exceeded: " + message_;
    case Kind::MapFailed: return "failed to mmap dictionary: " + message_;
  }
  return message_;
}

// Returns the first code point and its byte length, or nothing for empty input or bytes the strict
// decoder rejects. The builder uses it to cut labels at character boundaries.
std::optional<FirstChar> decode_first_char(std::string_view b) {
  if (b.empty()) return std::nullopt;
  std::size_t len = 0;
  std::optional<char32_t> cp = kovo::unicode::decode_utf8_strict(b, len);
  if (!cp) return std::nullopt;
  return FirstChar{*cp, len};
}

// Checks run in the order the fields are needed, and sums of offsets and lengths are tested for
// overflow before they are formed, so a corrupt header cannot send a later read out of range. The
// directory ends at dir_off + count * kSectionEntryLen, which must lie within the file.
DictResult<DictionaryHeaderInfo> read_dictionary_header(std::string_view b) {
  using E = DictionaryV2Error;
  if (b.size() < kDictionaryHeaderLen) return E::invalid("header is truncated");
  if (b.substr(0, 8) != kDictionaryMagic) return E::invalid("magic does not match");
  const uint16_t major = le16(b, 8);
  if (major != 2) return E::with_number(E::Kind::UnsupportedMajorVersion, major);
  if (le32(b, 12) != kDictionaryHeaderLen) return E::invalid("header length does not match");
  const uint64_t file_len = le64(b, 16);
  if (file_len != b.size()) return E::invalid("file length does not match");
  const uint64_t dir_off = le64(b, 24);
  if (dir_off < kDictionaryHeaderLen || dir_off % 8 != 0) return E::invalid("directory offset is invalid");
  const uint32_t count = le32(b, 32);
  if (count > kMaxSections) return E::limit("too many sections");
  if (le32(b, 36) != 0) return E::invalid("unknown header flags");
  const uint64_t dir_len = uint64_t{kSectionEntryLen} * count;
  if (dir_off > UINT64_MAX - dir_len) return E::invalid("section directory overflows");
  const uint64_t dir_end = dir_off + dir_len;
  if (dir_end > file_len) return E::invalid("section directory is truncated");

  DictionaryHeaderInfo info;
  std::memcpy(info.identity.data(), b.data() + 40, 16);
  std::vector<uint32_t> seen;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = dir_off + size_t{kSectionEntryLen} * i;
    SectionEntry e;
    e.kind = le32(b, at);
    e.codec = le16(b, at + 4);
    e.flags = le16(b, at + 6);
    e.offset = le64(b, at + 8);
    e.length = le64(b, at + 16);
    e.raw_length = le64(b, at + 24);
    std::memcpy(e.digest.data(), b.data() + at + 32, 16);
    if (e.codec != 0) return E::with_number(E::Kind::UnsupportedSectionCodec, e.codec);
    if (e.flags > 1) return E::section(e.kind, "unknown section flags");
    // Only kinds 1 to 12 are known. An unknown kind with flag 0 is kept in the list, while one
    // with flag 1 makes the image unreadable.
    if (e.flags == 1 && (e.kind < 1 || e.kind > 12)) return E::with_number(E::Kind::UnknownRequiredSection, e.kind);
    if (std::find(seen.begin(), seen.end(), e.kind) != seen.end()) {
      return E::with_number(E::Kind::DuplicateSection, e.kind);
    }
    seen.push_back(e.kind);
    // A section may not start inside the header or directory and must be 8-byte aligned. Since
    // only codec 0 is accepted, the stored and raw lengths must agree.
    if (e.offset < dir_end || e.offset % 8 != 0) return E::section(e.kind, "section offset is invalid");
    if (e.offset > UINT64_MAX - e.length) return E::section(e.kind, "section range overflows");
    if (e.offset + e.length > file_len) return E::section(e.kind, "section is truncated");
    if (e.raw_length != e.length) return E::section(e.kind, "uncompressed section length does not match");
    info.sections.push_back(e);
  }

  // Zero-length sections occupy no bytes and are left out. The rest are sorted by offset, and each
  // must start at or after the previous one's end: a section at 64 of length 16 allows the next at
  // 80 but not at 72.
  std::vector<const SectionEntry*> ranges;
  for (const SectionEntry& e : info.sections) {
    if (e.length > 0) ranges.push_back(&e);
  }
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const SectionEntry* x, const SectionEntry* y) { return x->offset < y->offset; });
  for (size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i]->offset < ranges[i - 1]->offset + ranges[i - 1]->length) {
      return E::section(ranges[i]->kind, "section ranges overlap");
    }
  }
  return info;
}

// Expects entries already range-checked by read_dictionary_header. Each section's BLAKE3 digest is
// cut to its first 16 bytes, which must equal the stored ones.
DictStatus verify_section_digests(std::string_view image, const std::vector<SectionEntry>& sections) {
  for (const SectionEntry& e : sections) {
    const kovo::hash::Digest256 d = kovo::hash::blake3(image.substr(e.offset, e.length));
    if (std::memcmp(d.data(), e.digest.data(), 16) != 0) {
      return DictionaryV2Error::with_number(DictionaryV2Error::Kind::SectionChecksumMismatch, e.kind);
    }
  }
  return std::nullopt;
}

// Returns the first entry of the kind whose range lies within the image, or nothing. Writing the
// test as a subtraction keeps offset plus length from overflowing.
std::optional<std::string_view> find_section(std::string_view image, const std::vector<SectionEntry>& sections,
                                             uint32_t kind) {
  for (const SectionEntry& e : sections) {
    if (e.kind == kind && e.offset <= image.size() && e.length <= image.size() - e.offset) {
      return image.substr(e.offset, e.length);
    }
  }
  return std::nullopt;
}

// String id spans offsets id and id+1, so it needs 8 bytes of offsets starting at id*4. Bounds and
// UTF-8 are checked on every call, so even a view built without checks returns nothing for a bad
// string instead of reading past the data.
std::optional<std::string_view> StringPool::get(uint32_t id) const {
  if (id >= count_) return std::nullopt;
  const size_t at = size_t{id} * 4;
  if (at + 8 > offsets_.size()) return std::nullopt;
  const uint32_t begin = le32(offsets_, at);
  const uint32_t end = le32(offsets_, at + 4);
  if (begin > end || end > data_.size()) return std::nullopt;
  std::string_view s = data_.substr(begin, end - begin);
  if (!kovo::unicode::is_valid_utf8(s)) return std::nullopt;
  return s;
}

namespace {

using E = DictionaryV2Error;

// The record of `len` bytes at `index`, none past the end.
DictResult<std::optional<std::string_view>> record_at(std::string_view section, uint64_t index, size_t len) {
  // len must be non-zero, and callers pass the fixed record lengths. With len 32 and a 70-byte
  // section, index 2 starts at 64 with only 6 bytes left, which is an error; index 3 starts at 96,
  // past the end, and gives an empty result.
  if (index > UINT64_MAX / len) return E::invalid("record offset overflows");
  const uint64_t at = index * len;
  if (at >= section.size()) return std::optional<std::string_view>{};
  if (section.size() - at < len) return E::invalid("record is truncated");
  return std::optional<std::string_view>{section.substr(at, len)};
}

}  // namespace

// The layout matches the builder: code id, three dates, first name, name count, flags at 24 and a
// reserved word at 28. Only flag values 1 (kaisei_flg) and 2 (has names) are known; any other bit,
// or a non-zero reserved word, is an error.
DictResult<std::optional<LawRecord>> DictionaryView::law(uint64_t index) const {
  auto r = record_at(laws_, index, kLawRecordLen);
  if (!r.ok()) return r.error();
  if (!r.value()) return std::optional<LawRecord>{};
  std::string_view b = *r.value();
  const uint32_t flags = le32(b, 24);
  if ((flags & ~3u) != 0 || le32(b, 28) != 0) return E::invalid("law record has unknown flags or reserved values");
  LawRecord l{le32(b, 0), le32(b, 4), le32(b, 8), le32(b, 12), le32(b, 16), le32(b, 20),
              (flags & 1) != 0, (flags & 2) != 0};
  return std::optional<LawRecord>{l};
}

// Name records follow the same pattern: name id, four values, first match, match count, flags at
// 28 with values 1, 2 and 4, and reserved words at 32 and 36 that must be zero.
DictResult<std::optional<NameRecord>> DictionaryView::name(uint64_t index) const {
  auto r = record_at(names_, index, kNameRecordLen);
  if (!r.ok()) return r.error();
  if (!r.value()) return std::optional<NameRecord>{};
  std::string_view b = *r.value();
  const uint32_t flags = le32(b, 28);
  if ((flags & ~7u) != 0 || le32(b, 32) != 0 || le32(b, 36) != 0) {
    return E::invalid("name record has unknown flags or reserved values");
  }
  NameRecord n{le32(b, 0),  le32(b, 4),        le32(b, 8),        le32(b, 12),       le32(b, 16),
               le32(b, 20), le32(b, 24), (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0};
  return std::optional<NameRecord>{n};
}

std::optional<uint32_t> DictionaryView::match_id(uint64_t index) const {
  if (index >= match_count()) return std::nullopt;
  return le32(match_ids_, index * 4);
}

// Every failure, whether a bad record, an index past the end or an unreadable string id, comes
// back as the same "law code is missing" error.
DictResult<std::string_view> DictionaryView::law_code(uint64_t index) const {
  auto r = law(index);
  if (!r.ok() || !r.value()) return E::invalid("law code is missing");
  std::optional<std::string_view> s = strings_.get(r.value()->code_id);
  if (!s) return E::invalid("law code is missing");
  return *s;
}

namespace {

// Walks the law records, checking each name range against a running total. For example, name
// counts 2, 0, 3 require first_name values 0, 2, 2, and the total must reach the name count
// exactly, so every name belongs to one law. Name records get the same check against matching ids,
// and each matching id must name a string. With a code index, codes read in index order must rise
// strictly, which also rules out repeats.
DictStatus validate_records(const DictionaryView& v, uint64_t string_count) {
  const uint64_t law_count = v.law_count();
  const uint64_t name_count = v.name_count();
  const uint64_t match_count = v.match_count();
  uint64_t next_name = 0;
  for (uint64_t i = 0; i < law_count; ++i) {
    auto r = v.law(i);
    if (!r.ok()) return r.error();
    const LawRecord& l = *r.value();
    if (l.code_id >= string_count) return E::invalid("law record string ID is out of bounds");
    const uint64_t end = uint64_t{l.first_name} + l.name_count;
    if (end > UINT32_MAX) return E::invalid("law name range overflows");
    if (end > name_count) return E::invalid("law name range is out of bounds");
    if (l.name_count != 0 && !l.has_names) return E::invalid("law record without names has a non-empty range");
    if (l.first_name != next_name) return E::invalid("law name ranges do not form a contiguous partition");
    next_name += l.name_count;
  }
  if (next_name < name_count) return E::invalid("orphan name records exist");
  if (v.name_index()) {
    // Name postings are checked only after the law name ranges are known to be sound.
    if (DictStatus s = detail::check_name_postings(*v.name_index(), v)) return s;
  }
  uint64_t next_match = 0;
  for (uint64_t i = 0; i < name_count; ++i) {
    auto r = v.name(i);
    if (!r.ok()) return r.error();
    const NameRecord& n = *r.value();
    if (n.name_id >= string_count) return E::invalid("name record string ID is out of bounds");
    const uint64_t end = uint64_t{n.first_match} + n.match_count;
    if (end > UINT32_MAX) return E::invalid("matching name range overflows");
    if (end > match_count) return E::invalid("matching name range is out of bounds");
    if (n.match_count != 0 && !n.has_matching) {
      return E::invalid("name record without matching names has a non-empty range");
    }
    if (n.first_match != next_match) return E::invalid("matching ranges do not form a contiguous partition");
    next_match += n.match_count;
  }
  if (next_match < match_count) return E::invalid("orphan matching name IDs exist");
  for (uint64_t i = 0; i < match_count; ++i) {
    if (*v.match_id(i) >= string_count) return E::invalid("matching string ID is out of bounds");
  }
  if (v.law_code_index() && law_count > 0) {
    std::string_view index = *v.law_code_index();
    std::optional<std::string_view> prev;
    for (uint64_t i = 0; i < law_count; ++i) {
      auto code = v.law_code(le32(index, i * 4));
      if (!code.ok()) return code.error();
      if (prev && compare_bytes(*prev, code.value()) >= 0) return E::invalid("law code index is not strictly sorted");
      prev = code.value();
    }
  }
  return std::nullopt;
}

}  // namespace

// checked decides how much is verified. Without it, only the presence of the required sections and
// validate_name_index's unchecked pass are tested, which suits images that were already validated.
// With it, the string table, the section lengths and every record are also checked. The view keeps
// a shared_ptr to the bytes, so its slices stay valid as long as it lives.
DictResult<DictionaryView> make_view(std::shared_ptr<const std::string> bytes, const std::vector<SectionEntry>& sections,
                                     bool checked) {
  std::string_view image = *bytes;
  auto section = [&](SectionKind k) { return find_section(image, sections, static_cast<uint32_t>(k)); };
  DictionaryView v;
  v.owner_ = bytes;
  std::optional<std::string_view> offsets = section(SectionKind::StringOffsets);
  if (!offsets) return E::missing(SectionKind::StringOffsets);
  std::optional<std::string_view> data = section(SectionKind::StringData);
  if (!data) return E::missing(SectionKind::StringData);
  // The offsets table has one more entry than there are strings; an empty table gives 0 instead of
  // wrapping below zero.
  uint64_t string_count = offsets->size() / 4 == 0 ? 0 : offsets->size() / 4 - 1;
  if (checked) {
    if (offsets->size() < 4 || offsets->size() % 4 != 0) return E::invalid("string offsets length is invalid");
    if (le32(*offsets, 0) != 0) return E::invalid("first string offset is not zero");
    if (le32(*offsets, offsets->size() - 4) != data->size()) {
      return E::invalid("last string offset does not match data length");
    }
    for (uint64_t i = 0; i < string_count; ++i) {
      const uint32_t begin = le32(*offsets, i * 4);
      const uint32_t end = le32(*offsets, i * 4 + 4);
      if (end < begin || end > data->size()) return E::invalid("string offsets are not monotonic");
      if (!kovo::unicode::is_valid_utf8(data->substr(begin, end - begin))) return E::invalid("string is not valid UTF-8");
    }
  }
  v.strings_ = StringPool(*offsets, *data, string_count);
  std::optional<std::string_view> laws = section(SectionKind::LawRecords);
  if (!laws) return E::missing(SectionKind::LawRecords);
  std::optional<std::string_view> names = section(SectionKind::NameRecords);
  if (!names) return E::missing(SectionKind::NameRecords);
  std::optional<std::string_view> match_ids = section(SectionKind::MatchNameIds);
  if (!match_ids) return E::missing(SectionKind::MatchNameIds);
  v.laws_ = *laws;
  v.names_ = *names;
  v.match_ids_ = *match_ids;
  v.code_index_ = section(SectionKind::LawCodeIndex);
  auto index = detail::validate_name_index(image, sections, checked);
  if (!index.ok()) return index.error();
  v.name_index_ = index.value();
  if (!checked) return v;

  if (laws->size() % kLawRecordLen != 0) return E::invalid("law record section length does not match");
  if (names->size() % kNameRecordLen != 0) return E::invalid("name record section length does not match");
  if (match_ids->size() % 4 != 0) return E::invalid("matching ID section length does not match");
  // The code index holds one 4-byte law number per law record.
  if (v.code_index_ && v.code_index_->size() != 4 * v.law_count()) {
    return E::invalid("law code index length does not match");
  }
  if (string_count > UINT32_MAX) return E::limit("too many strings");
  if (v.name_count() > UINT32_MAX) return E::limit("too many law names");
  if (v.match_count() > UINT32_MAX) return E::limit("too many matching names");
  if (DictStatus s = validate_records(v, string_count)) return *s;
  return v;
}

// The header, the digests and a checked view must all pass before a DictionaryV2 is returned. The
// checked view itself is discarded, and validated_ records that later views may skip the checks.
DictResult<std::shared_ptr<const DictionaryV2>> DictionaryV2::open_bytes(std::string bytes) {
  auto owned = std::make_shared<const std::string>(std::move(bytes));
  auto header = read_dictionary_header(*owned);
  if (!header.ok()) return header.error();
  if (DictStatus s = verify_section_digests(*owned, header.value().sections)) return *s;
  auto checked = make_view(owned, header.value().sections, true);
  if (!checked.ok()) return checked.error();
  std::shared_ptr<DictionaryV2> image(new DictionaryV2());
  image->bytes_ = std::move(owned);
  image->sections_ = std::move(header.value().sections);
  image->identity_ = header.value().identity;
  image->validated_ = true;
  return std::shared_ptr<const DictionaryV2>(std::move(image));
}

DictResult<std::shared_ptr<const DictionaryV2>> DictionaryV2::open_file(const std::filesystem::path& path) {
  // A private copy, not a shared mapping: a file changed on disk after the
  // check could otherwise break what the validation proved.
  auto read = kovo::fs::read_regular_file(path, kMaxDictionaryBytes);
  // Read failures are reported as the MapFailed kind, carrying the reader's message.
  if (auto* err = std::get_if<kovo::fs::OpenError>(&read)) {
    return E::map_failed(err->message);
  }
  return open_bytes(std::move(std::get<std::string>(read)));
}

// A validated image gets unchecked views, so each call avoids repeating the full pass.
DictResult<DictionaryView> DictionaryV2::view() const { return make_view(bytes_, sections_, !validated_); }

// The code index lists law numbers sorted by code, and each probe reads the code of the law it
// points to. With codes law0 "B", law1 "C" and law2 "A", the index is 2, 0, 1. Searching "C":
// probe 1 reads law 0 ("B", smaller), so lo becomes 2; probe 2 reads law 1, a match, and returns
// 1. Without an index, every law is compared in order. A missing code gives an empty result, and
// an unreadable code stops the search with its error.
DictResult<std::optional<uint32_t>> find_law_by_code(const DictionaryView& view, std::string_view code) {
  const uint64_t count = view.law_count();
  if (const auto& index = view.law_code_index()) {
    if (count == 0) return std::optional<uint32_t>{};
    uint64_t lo = 0;
    uint64_t hi = count;
    while (lo < hi) {
      const uint64_t probe = lo + (hi - lo) / 2;
      if (probe * 4 + 4 > index->size()) return E::invalid("u32 index is truncated");
      const uint32_t law = le32(*index, probe * 4);
      auto c = view.law_code(law);
      if (!c.ok()) return c.error();
      const int cmp = compare_bytes(c.value(), code);
      if (cmp == 0) return std::optional<uint32_t>{law};
      if (cmp > 0) {
        hi = probe;
      } else {
        lo = probe + 1;
      }
    }
    return std::optional<uint32_t>{};
  }
  for (uint64_t i = 0; i < count; ++i) {
    auto c = view.law_code(i);
    if (!c.ok()) return c.error();
    if (c.value() == code) return std::optional<uint32_t>{static_cast<uint32_t>(i)};
  }
  return std::optional<uint32_t>{};
}

}  // namespace tovil_core
