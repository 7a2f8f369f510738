// Diagnostic forms of the bundle and tokenizer errors, for logs and test
// failures: the variant name, then its fields by name in declaration order;
// optional fields show None or Some(value).
//
//   diagnostic(limit_error)
//   // BundleLimitError { resource: TokenizerBytes, actual: 65, limit: 64,
//   //                    component: Some("tokenizer"), path: Some("b/t.json") }
//
// The wrapped tokenizer errors of TokenizerError are kept as their texts, so
// its Japanese and Regex variants show those texts.
#pragma once

#include <string>

#include "plimb/bundle.h"
#include "plimb/japanese_tokenizer.h"
#include "plimb/pipeline.h"
#include "plimb/regex_tokenizer.h"

namespace kovo::plimb {

std::string diagnostic(const BundleLimitError& e);
std::string diagnostic(const RegexTokenizerError& e);
std::string diagnostic(const JapaneseTokenizerError& e);
std::string diagnostic(const TokenizerError& e);

}  // namespace kovo::plimb
