// Widening a question into several search queries, and the one rewriter of
// the system: a language model asked for paraphrases with a fixed prompt.
//
// LlmQueryRewriter never fails: a model error, an empty query or a request
// for no variants all give the query alone.
//
//   orvane::LlmQueryRewriter rewriter(llm, {});
//   auto rewrite = rewriter.rewrite("解約の手続", 3).value();
//   auto queries = orvane::query_variant_list(rewrite);  // query first
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvane_rag/llm.h"

namespace orvane {

struct QueryRewrite {
  std::string query_text;
  std::vector<std::string> variants;
};

class QueryRewriter {
 public:
  virtual ~QueryRewriter() = default;
  virtual Result<QueryRewrite> rewrite(std::string_view query, std::size_t max_variants) = 0;
};

extern const std::string_view kRewriteSystemPrompt;
extern const std::string_view kRewriteCaptionRule;

class LlmQueryRewriter final : public QueryRewriter {
 public:
  LlmQueryRewriter(std::shared_ptr<Llm> model, std::vector<std::string> captions, float temperature = 0.7f,
                   std::uint32_t max_tokens = 256)
      : captions_(std::move(captions)), model_(std::move(model)), temperature_(temperature), max_tokens_(max_tokens) {}
  Result<QueryRewrite> rewrite(std::string_view query, std::size_t max_variants) override;

  // The request rewrite() sends for this query and count.
  LlmRequest build_request(std::string_view query, std::size_t max_variants) const;

 private:
  std::vector<std::string> captions_;
  std::shared_ptr<Llm> model_;
  float temperature_;
  std::uint32_t max_tokens_;
};

std::vector<std::string> parse_rewrite_lines(std::string_view reply);
std::vector<std::string> query_variant_list(const QueryRewrite& rewrite);

}  // namespace orvane
