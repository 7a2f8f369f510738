/*
 * Turns named entities from a GiNZA analysis into variables. One character-to-byte table is built
 * per text, and each entity whose kind maps to a field has its character span converted to bytes
 * through it. The entity is then checked against the text and offered to the collector at medium
 * confidence. The pass ends at the first variable the collector refuses.
 */
#include "passes.h"

namespace variable_extractor {

namespace {

// Kind names are compared exactly, so a missing kind or any other spelling gives no field and the
// entity is skipped.
std::optional<VariableField> entity_field(const std::optional<std::string_view>& kind) {
  if (!kind) return std::nullopt;
  if (*kind == "PERSON") return VariableField::person_name;
  if (*kind == "ORG") return VariableField::organization_name;
  if (*kind == "ADDRESS") return VariableField::address;
  if (*kind == "EMAIL") return VariableField::email_address;
  if (*kind == "PHONE") return VariableField::phone_number;
  return std::nullopt;
}

// Entry i is the byte offset of character i; one more entry for the end.
std::vector<std::size_t> character_table(std::string_view text) {
  std::vector<std::size_t> table;
  table.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A byte starts a character unless its top two bits are 10, the UTF-8 continuation pattern;
    // e.g. "aé" (61 C3 A9) gives the table {0, 1, 3}.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) table.push_back(i);
  }
  table.push_back(text.size());
  return table;
}

}  // namespace

void named_entity_pass(std::string_view text, const std::vector<GinzaEntity>& entities, VariableCollector& collector) {
  const std::vector<std::size_t> table = character_table(text);
  for (const GinzaEntity& entity : entities) {
    const std::optional<VariableField> field = entity_field(entity.kind);
    if (!field) continue;
    // end_char may equal the character count, which indexes the final end entry; anything past the
    // table is dropped rather than read out of range.
    if (entity.start_char >= table.size() || entity.end_char >= table.size()) continue;
    const std::size_t start = table[entity.start_char];
    const std::size_t end = table[entity.end_char];
    if (start >= end) continue;
    // An entity whose own text differs from the bytes at the converted span is skipped, so offsets
    // counted in another unit cannot produce a wrong span.
    if (text.substr(start, end - start) != entity.text) continue;
    if (!accept_variable(collector, make_variable(text, *field, ValueKind::text, {start, end}, entity.text,
                                                  entity.text, std::nullopt, std::nullopt, std::nullopt,
                                                  ConfidenceTier::medium, "GiNZA NER entity: " + entity.label))) {
      // A false from accept_variable stops the remaining entities too, not only this one.
      return;
    }
  }
}

}  // namespace variable_extractor
