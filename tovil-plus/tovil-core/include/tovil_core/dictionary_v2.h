// The compiled law dictionary of one jurisdiction (file "<jtt_cd>.vxqd",
// magic "VXQDICT2"): a 64-byte header, a section directory and the sections
// (string pool, law records, name records, matching-name ids, an optional
// law-code index and an optional name index, magic "VXQNAM01").
//
//   auto image = tovil_core::DictionaryV2::open_file("JP.vxqd");
//   if (!image.ok()) log(image.error().text());
//   auto view = image.value()->view();               // unchecked after open
//   auto law = tovil_core::find_law_by_code(view.value(), "H129AC0000000089");
//
// Everything read from the file is range-checked before use: a damaged file
// yields a DictionaryV2Error, never a read outside the image. An opened image
// owns a private copy of the file's bytes; images and views are immutable and
// may be shared by any number of threads.
#pragma once

#include "common/result/result.h"
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovil_core {

inline constexpr std::string_view kDictionaryMagic = "VXQDICT2";
inline constexpr std::string_view kNameIndexMagic = "VXQNAM01";
inline constexpr std::string_view kDictionaryExtension = ".vxqd";
inline constexpr size_t kDictionaryHeaderLen = 64;
inline constexpr size_t kSectionEntryLen = 48;
inline constexpr uint32_t kMaxSections = 1024;
inline constexpr size_t kLawRecordLen = 32;
inline constexpr size_t kNameRecordLen = 40;
inline constexpr size_t kNameIndexHeaderLen = 40;
inline constexpr uint32_t kDispatchEntries = 65536;
// Far above any real law list (the Japanese one is a few MiB); a larger file
// is refused before it is read.
inline constexpr uint64_t kMaxDictionaryBytes = uint64_t{2} << 30;

enum class SectionKind : uint32_t {
  Metadata = 1,
  ConfigJson = 2,
  StringOffsets = 3,
  StringData = 4,
  Jurisdictions = 5,
  LawRecords = 6,
  NameRecords = 7,
  MatchNameIds = 8,
  LawCodeIndex = 9,
  NameAutomaton = 10,
  NamePostingOffsets = 11,
  NamePostings = 12,
};
std::string_view section_kind_name(SectionKind kind);

class DictionaryV2Error {
 public:
  enum class Kind {
    InvalidDictionary,
    InvalidSection,
    DuplicateSection,
    MissingSection,
    UnsupportedMajorVersion,
    UnsupportedSectionCodec,
    UnknownRequiredSection,
    SectionChecksumMismatch,
    LimitExceeded,
    MapFailed,
  };
  static DictionaryV2Error invalid(std::string message) { return {Kind::InvalidDictionary, 0, std::move(message)}; }
  static DictionaryV2Error section(uint32_t kind, std::string message) {
    return {Kind::InvalidSection, kind, std::move(message)};
  }
  static DictionaryV2Error limit(std::string message) { return {Kind::LimitExceeded, 0, std::move(message)}; }
  static DictionaryV2Error missing(SectionKind kind) { return {Kind::MissingSection, static_cast<uint32_t>(kind), {}}; }
  static DictionaryV2Error map_failed(std::string os_text) { return {Kind::MapFailed, 0, std::move(os_text)}; }
  static DictionaryV2Error with_number(Kind kind, uint64_t number) { return {kind, number, {}}; }

  Kind kind() const { return kind_; }
  // The kind number, codec or major version carried, when the variant has one.
  uint64_t number() const { return number_; }
  const std::string& message() const { return message_; }
  // The fixed display text, e.g. "section checksum mismatch: 6".
  std::string text() const;

 private:
  DictionaryV2Error(Kind kind, uint64_t number, std::string message)
      : kind_(kind), number_(number), message_(std::move(message)) {}
  Kind kind_;
  uint64_t number_;
  std::string message_;
};

// A value or the error that stopped producing it.
template <class T>
using DictResult = kovo::Result<T, DictionaryV2Error>;
// Nothing on success, else the error.
using DictStatus = std::optional<DictionaryV2Error>;

struct SectionEntry {
  uint32_t kind = 0;
  uint16_t codec = 0;
  uint16_t flags = 0;  // 0 optional, 1 required
  uint64_t offset = 0;
  uint64_t length = 0;
  uint64_t raw_length = 0;
  std::array<uint8_t, 16> digest{};
};

struct DictionaryHeaderInfo {
  std::vector<SectionEntry> sections;  // directory order
  std::array<uint8_t, 16> identity{};
};

DictResult<DictionaryHeaderInfo> read_dictionary_header(std::string_view image);
DictStatus verify_section_digests(std::string_view image, const std::vector<SectionEntry>& sections);
// The bytes of the first section of `kind`, or none.
std::optional<std::string_view> find_section(std::string_view image, const std::vector<SectionEntry>& sections,
                                             uint32_t kind);

class StringPool {
 public:
  StringPool() = default;
  StringPool(std::string_view offsets, std::string_view data, uint64_t count)
      : offsets_(offsets), data_(data), count_(count) {}
  // None for an id past the end, offsets outside the data or bytes that are
  // not UTF-8.
  std::optional<std::string_view> get(uint32_t id) const;
  uint64_t count() const { return count_; }

 private:
  std::string_view offsets_;
  std::string_view data_;
  uint64_t count_ = 0;
};

struct LawRecord {
  uint32_t code_id = 0;
  uint32_t sti_kof_ymd = 0;
  uint32_t sti_sko_ymd = 0;
  uint32_t skk_ymd = 0;
  uint32_t first_name = 0;
  uint32_t name_count = 0;
  bool kaisei_flg = false;
  bool has_names = false;
};

struct NameRecord {
  uint32_t name_id = 0;
  uint32_t kaisei_cnt = 0;
  uint32_t kof_ymd = 0;
  uint32_t sko_ymd = 0;
  uint32_t skk_ymd = 0;
  uint32_t first_match = 0;
  uint32_t match_count = 0;
  bool kyu_prefix = false;
  bool syou_suffix = false;
  bool has_matching = false;
};

// The compiled name index, read in place.
struct NameIndexView {
  uint16_t version = 0;
  uint32_t node_count = 0;
  uint32_t edge_count = 0;
  uint32_t terminal_count = 0;
  uint32_t max_depth = 0;
  std::string_view nodes;
  std::string_view edges;
  std::string_view labels;
  std::string_view dispatch;  // empty in version 1
  std::string_view posting_offsets;
  std::string_view postings;

  struct Node {
    uint32_t first_edge = 0;
    uint32_t edge_count = 0;
    uint32_t terminal = 0;  // 0: none, t + 1: terminal t
  };
  struct Edge {
    uint32_t child = 0;
    std::string_view label;
  };
  std::optional<Node> node(uint32_t index) const;
  DictResult<Edge> edge(uint64_t index) const;
};

class DictionaryView {
 public:
  const StringPool& strings() const { return strings_; }
  uint64_t law_count() const { return laws_.size() / kLawRecordLen; }
  uint64_t name_count() const { return names_.size() / kNameRecordLen; }
  uint64_t match_count() const { return match_ids_.size() / 4; }
  const std::optional<std::string_view>& law_code_index() const { return code_index_; }
  const std::optional<NameIndexView>& name_index() const { return name_index_; }

  DictResult<std::optional<LawRecord>> law(uint64_t index) const;
  DictResult<std::optional<NameRecord>> name(uint64_t index) const;
  std::optional<uint32_t> match_id(uint64_t index) const;
  DictResult<std::string_view> law_code(uint64_t index) const;

 private:
  friend class DictionaryV2;
  friend DictResult<DictionaryView> make_view(std::shared_ptr<const std::string>, const std::vector<SectionEntry>&, bool);
  std::shared_ptr<const std::string> owner_;  // keeps the image's bytes alive
  StringPool strings_;
  std::string_view laws_;
  std::string_view names_;
  std::string_view match_ids_;
  std::optional<std::string_view> code_index_;
  std::optional<NameIndexView> name_index_;
};

class DictionaryV2 {
 public:
  // Header, directory, digests and full validation, in that order; the
  // returned image is marked validated.
  static DictResult<std::shared_ptr<const DictionaryV2>> open_bytes(std::string bytes);
  // Reads the file into private memory first (MapFailed when it cannot be
  // read), then open_bytes.
  static DictResult<std::shared_ptr<const DictionaryV2>> open_file(const std::filesystem::path& path);

  // Full validation while the image is not validated, the unchecked view after.
  DictResult<DictionaryView> view() const;
  const std::array<uint8_t, 16>& identity() const { return identity_; }
  const std::vector<SectionEntry>& sections() const { return sections_; }
  std::string_view bytes() const { return *bytes_; }
  bool validated() const { return validated_; }

 private:
  DictionaryV2() = default;
  std::shared_ptr<const std::string> bytes_;
  std::vector<SectionEntry> sections_;
  std::array<uint8_t, 16> identity_{};
  bool validated_ = false;
};

// Full validation (`checked`) or only section presence and the name-index
// header (unchecked).
DictResult<DictionaryView> make_view(std::shared_ptr<const std::string> bytes, const std::vector<SectionEntry>& sections,
                                     bool checked);

// The law whose code equals `code`: by binary search over the law-code index
// when there is one, else by a scan in law order.
DictResult<std::optional<uint32_t>> find_law_by_code(const DictionaryView& view, std::string_view code);

// Whether `bytes` begin with one complete, valid UTF-8 character; its value
// and length.
struct FirstChar {
  char32_t ch = 0;
  size_t len = 0;
};
std::optional<FirstChar> decode_first_char(std::string_view bytes);

}  // namespace tovil_core
