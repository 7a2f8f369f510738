#pragma once
// POST "/style-proofread" and "/style-import": the fonts and character
// formatting of a Word document checked against, or read into, the expected
// fonts of its four areas. Both parse on the blocking pool, keep nothing
// between requests and answer HTTP 200 for every outcome once the body has
// been read.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app_state.h"
#include "common/json/record.h"
#include "http/router.h"
#include "style_proofreading/style_check.h"

// The wire tables of the library's records (defined with the route).
namespace style_proofreading {
const kovo::json::Record<TargetSettings>& json_record(kovo::json::Tag<TargetSettings>);
const kovo::json::Record<StyleProofreadingSettings>& json_record(kovo::json::Tag<StyleProofreadingSettings>);
const kovo::json::Record<StyleIssue>& json_record(kovo::json::Tag<StyleIssue>);
const kovo::json::EnumTable<CoordinateMode>& json_enum(kovo::json::Tag<CoordinateMode>);
}  // namespace style_proofreading

namespace kovo_server {
namespace style_route {

struct RuntimeTextRangeDto {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

struct RuntimeParagraphDto {
  std::string target;
  std::string text;
  bool use_runtime_text_ranges = false;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::vector<RuntimeTextRangeDto> text_ranges;
};

struct VirtualParagraphDto {
  std::optional<std::int32_t> para_id;
  std::string revision_applied_text;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

struct ParagraphOverrideDto {
  std::int32_t para_id = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

struct StyleCheckRequest {
  std::string xml;
  style_proofreading::StyleProofreadingSettings settings;
  std::vector<RuntimeParagraphDto> runtime_paragraphs;
  std::vector<VirtualParagraphDto> virtual_paragraphs;
  std::vector<ParagraphOverrideDto> paragraph_overrides;
};

struct StyleImportRequest {
  std::string xml;
};

const kovo::json::Record<RuntimeTextRangeDto>& json_record(kovo::json::Tag<RuntimeTextRangeDto>);
const kovo::json::Record<RuntimeParagraphDto>& json_record(kovo::json::Tag<RuntimeParagraphDto>);
const kovo::json::Record<VirtualParagraphDto>& json_record(kovo::json::Tag<VirtualParagraphDto>);
const kovo::json::Record<ParagraphOverrideDto>& json_record(kovo::json::Tag<ParagraphOverrideDto>);
const kovo::json::Record<StyleCheckRequest>& json_record(kovo::json::Tag<StyleCheckRequest>);
const kovo::json::Record<StyleImportRequest>& json_record(kovo::json::Tag<StyleImportRequest>);

// The task's outcome other than a value: cancelled, or failed with a text.
struct StyleTaskError {
  bool cancelled = false;
  std::string message;
};

// The blocking tasks; `cancel` is polled between steps and paragraphs.
std::variant<std::vector<style_proofreading::StyleIssue>, StyleTaskError> style_proofread_task(
    StyleCheckRequest request, const std::atomic<bool>& cancel);
std::variant<style_proofreading::StyleProofreadingSettings, StyleTaskError> style_import_task(
    const std::string& xml, const std::atomic<bool>& cancel);

// Reply bodies.
std::string proofread_success_body(std::vector<style_proofreading::StyleIssue> issues);
std::string import_success_body(const style_proofreading::StyleProofreadingSettings& settings);
// {"status"} with "message" only when given.
std::string status_body(std::string_view status, std::optional<std::string_view> message);

}  // namespace style_route

void register_style_proofreading_routes(RouteGroup& group, const AppState& state);

}  // namespace kovo_server
