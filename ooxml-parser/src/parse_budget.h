// The bounds of one parse. The parts of a .docx are capped by what they may
// inflate to, but a part well under that cap can still describe a model many
// times its size: a few bytes of XML per empty paragraph or per table level
// become hundreds of bytes of model and reply for every paragraph. These
// bounds sit well above the largest real documents (a thousand-page contract
// holds some tens of thousands of paragraphs) and stop a parse before the
// model is built past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "build_state.h"

namespace ooxml_parser {

inline constexpr std::size_t kMaxBlocks = 200'000;             // paragraphs and table rows
inline constexpr std::size_t kMaxCellPathEntries = 2'000'000;  // table cells over all paragraphs' paths
inline constexpr std::uint64_t kMaxModelBytes = std::uint64_t{256} << 20;

// "document exceeds the parse budget: <what>".
std::string parse_budget_error(std::string_view what);

// Empty when the blocks are within kMaxBlocks and their table-cell paths
// (one entry per enclosing cell) within kMaxCellPathEntries; else the error.
// Counts without building the paths.
std::string check_block_budget(const Tree& t, const std::vector<NodeId>& blocks);

// Bytes the model keeps for one paragraph: its texts and its lists.
std::uint64_t paragraph_model_bytes(const WalkedParagraph& w);

}  // namespace ooxml_parser
