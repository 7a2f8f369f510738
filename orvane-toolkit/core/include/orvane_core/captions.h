// Pure readers of the opening of a chunk's text, written for Japanese
// statutes, ordinances and contracts: the parenthesised caption above an
// article, the lead sentence of an article, and 「X」という definitions.
//
// Results that are std::string_view refer into the argument.
// Thread safety: pure functions.
//
//   orvane::leading_caption("(目的)\n第一条　…");          // "目的"
//   orvane::leading_article_label("第三条　この法律は…。");  // "この法律は…"
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace orvane {

// True when the text is too thin to show (few letters, mostly leaders, or
// an outline of numbered lines).
bool is_low_content_text(std::string_view text);
// The caption in ASCII parentheses at the start, skipping one amendment note.
std::optional<std::string_view> leading_caption(std::string_view text);
// The first sentence (up to 80 characters) after a 第N条 label.
std::optional<std::string_view> leading_article_label(std::string_view text);
// Terms defined as 「X」という or 「X」をいう, each once, in order.
std::vector<std::string_view> extract_defined_terms(std::string_view text);
// A parenthesised note about an ordinance amendment (条例 with 改正 etc.).
bool is_amendment_note(std::string_view text);

}  // namespace orvane
