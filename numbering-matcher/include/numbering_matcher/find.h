// Finding the numberings of paragraphs: the references each paragraph holds
// (with their target numbering and UTF-16 range), optionally how each is
// classified, and optionally the paragraph's own number.
//
// Thread safety: every function is pure and may run on many threads at
// once; the fixed patterns are compiled once per process on first use.
//
// Use:
//   numbering_matcher::ParagraphRequest p{.id = "p1", .text = "前条の規定"};
//   p.context = numbering_matcher::Numbering{...};
//   auto r = numbering_matcher::find_paragraph_numberings(p, NumberingLocale::automatic,
//                                                         ResolutionPolicy::legacy, nullptr, false);
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "numbering_matcher/records.h"

namespace numbering_matcher {

struct ParagraphRequest {
  std::string id;
  std::string text;
  std::optional<Numbering> context;
  std::optional<std::string> list_label;
  std::optional<int32_t> list_level;
  std::optional<int32_t> list_value;
  bool parse_branch = false;
};

struct ParagraphNumberingResult {
  std::string id;
  std::vector<NumberingHit> hits;
  std::optional<std::vector<ClassifiedHit>> classified_hits;
  std::optional<NumberingBranch> branch;
};

ParagraphNumberingResult find_paragraph_numberings(const ParagraphRequest& paragraph, NumberingLocale locale,
                                                   ResolutionPolicy policy, const DocumentContext* document,
                                                   bool include_classifications);

// All paragraphs on the data-parallel pool, results in request order.
// `cancel` (optional) is polled between paragraphs; when set, the function
// stops early and returns std::nullopt.
std::optional<std::vector<ParagraphNumberingResult>> find_numberings(const std::vector<ParagraphRequest>& paragraphs,
                                                                     NumberingLocale locale, ResolutionPolicy policy,
                                                                     const DocumentContext* document,
                                                                     bool include_classifications,
                                                                     const std::atomic<bool>* cancel = nullptr);

// What one request may ask of find_numberings_bounded: a paragraph longer
// than any a document holds, or more references than a document holds, is
// refused instead of being answered with a reply of hundreds of megabytes.
inline constexpr std::size_t kMaxParagraphTextBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxReferencesPerRequest = 100'000;

enum class FindStatus : std::uint8_t { complete, cancelled, too_many_references };

struct FindNumberingsRun {
  FindStatus status = FindStatus::complete;
  std::vector<ParagraphNumberingResult> paragraphs;  // complete only
};

// find_numberings with the request bounds: stops (too_many_references) once
// the paragraphs found more than `max_references` hits and classified hits
// together, and stops within one pattern search of `cancel` being set, also
// in the middle of a paragraph. REQUIRES: paragraphs within
// kMaxParagraphTextBytes (the caller refuses longer ones first).
FindNumberingsRun find_numberings_bounded(const std::vector<ParagraphRequest>& paragraphs, NumberingLocale locale,
                                          ResolutionPolicy policy, const DocumentContext* document,
                                          bool include_classifications, const std::atomic<bool>* cancel,
                                          std::size_t max_references = kMaxReferencesPerRequest);

std::vector<NumberingHit> find_references(std::string_view text, NumberingLocale locale,
                                          const std::optional<Numbering>& context, ResolutionPolicy policy,
                                          const DocumentContext* document);
std::vector<ClassifiedHit> classify_references(std::string_view text, NumberingLocale locale,
                                               const std::optional<Numbering>& context,
                                               const DocumentContext* document);
std::optional<NumberingBranch> parse_paragraph_numbering(std::string_view text, NumberingLocale locale);
NumberingBranch parse_list_label(std::string_view label, int32_t list_level, int32_t list_value, NumberingLocale locale);

// The language detectors on their own (hits with UTF-16 ranges).
std::vector<NumberingHit> scan_references_ja(std::string_view text, const std::optional<Numbering>& context,
                                             const DocumentContext* document);
std::vector<NumberingHit> find_english_references(std::string_view text, const std::optional<Numbering>& context);

}  // namespace numbering_matcher
