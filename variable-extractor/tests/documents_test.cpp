// The contracts of testdata give their parties, amounts, dates, terms and
// rates; each result is kept as a golden file (KOVO_UPDATE_GOLDEN=1 rewrites
// them after a deliberate change).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "extract_helpers.h"
#include "variable_extractor/result_json.h"

namespace variable_extractor {
namespace {

namespace fs = std::filesystem;

// Paths resolve against KOVO_SOURCE_DIR when it is set and against the working directory
// otherwise, so without the variable the test must run from the source root.
fs::path source_dir() {
  const char* dir = std::getenv("KOVO_SOURCE_DIR");
  return dir != nullptr ? fs::path(dir) : fs::path(".");
}

std::string read_file(const fs::path& path) {
  // Binary mode keeps CR bytes, so evidence offsets computed by the extractor line up with the
  // bytes read here.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Document {
  const char* path;
  const char* golden;
};

// Each entry pairs an input path under the source root with a golden file name looked up under
// variable-extractor/tests/golden.
const Document kContracts[] = {
    {"testdata/documents/h13-contract-templates/contracts/service-agreement-sample.md", "service-agreement.json"},
    {"testdata/documents/h13-contract-templates/contracts/nda-sample.md", "nda.json"},
    {"testdata/documents/h13-contract-templates/contracts/employment-contract-sample.md", "employment-contract.json"},
    {"testdata/documents/keiyaku-css-sample/contract.md", "keiyaku-contract.json"},
    {"testdata/documents/tuqulore-employee-handbook/02_賃金規程.md", "wage-rules.json"},
    {"testdata/documents/tuqulore-employee-handbook/03_出張旅費規程.md", "travel-expense-rules.json"},
};

// A std::map keeps field names sorted, so the printed summary comes out in the same order on every
// run.
std::map<std::string, int> count_fields(const VariableExtractionResult& r) {
  std::map<std::string, int> counts;
  for (const auto& v : r.variables) ++counts[std::string(field_name(v.field))];
  return counts;
}

TEST(Documents, ContractsMatchTheirGoldenResults) {
  const bool update = std::getenv("KOVO_UPDATE_GOLDEN") != nullptr;
  for (const Document& doc : kContracts) {
    const fs::path input = source_dir() / doc.path;
    ASSERT_TRUE(fs::is_regular_file(input)) << input;
    const std::string text = read_file(input);
    const auto outcome = extract_contract_variables(text);
    ASSERT_TRUE(std::holds_alternative<VariableExtractionResult>(outcome)) << doc.path;
    const auto& result = std::get<VariableExtractionResult>(outcome);
    for (const auto& v : result.variables) {
      // Every evidence span must reproduce its own text byte for byte from the input, which checks
      // the offsets separately from the golden comparison.
      EXPECT_EQ(text.substr(v.evidence.start, v.evidence.end - v.evidence.start), v.evidence.text);
    }
    std::ostringstream summary;
    for (const auto& [field, n] : count_fields(result)) summary << ' ' << field << '=' << n;
    // The per-field counts are printed for a reader only and are never compared.
    std::cout << doc.golden << ':' << summary.str() << '\n';

    // The trailing newline is part of the comparison, so golden files must end in exactly one
    // newline.
    const std::string json = result_to_json(result) + "\n";
    const fs::path golden = source_dir() / "variable-extractor/tests/golden" / doc.golden;
    if (update) {
      // In update mode the golden is overwritten and the comparison is skipped, so an update run
      // cannot fail on JSON differences.
      std::ofstream(golden, std::ios::binary) << json;
      continue;
    }
    // A missing golden fails the test rather than being created; only update mode writes one.
    ASSERT_TRUE(fs::is_regular_file(golden)) << golden;
    EXPECT_EQ(json, read_file(golden)) << doc.golden;
  }
}


}  // namespace
}  // namespace variable_extractor
