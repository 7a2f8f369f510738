// Feeds arbitrary bytes to the reader in three ways: as a value tree, as a
// record with nested lists, and as a thrown-away value. None may crash, hang
// or leave an error without a message; a tree that was read must write and
// read back to the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json/body.h"
#include "common/json/record.h"

namespace {

// `values` is defaulted in its record, so an Inner without that key still reads, while `number`
// may be present or absent.
struct Inner {
  std::string text;
  std::optional<int32_t> number;
  std::vector<double> values;
};

struct Other {
  std::string name;
};

using Choice = std::variant<Inner, Other>;
// Objects whose "kind" key names the alternative, one name per alternative of Choice.
const kovo::json::TaggedTable<Choice>& json_tagged(kovo::json::Tag<Choice>) {
  static const kovo::json::TaggedTable<Choice> t{"Choice", "kind", {"inner", "other"}};
  return t;
}
using Either = std::variant<std::vector<int64_t>, Other>;
// Untagged, so the shape of the JSON decides the alternative: an array of integers or an Other
// object.
const kovo::json::UntaggedTable<Either>& json_untagged(kovo::json::Tag<Either>) {
  static const kovo::json::UntaggedTable<Either> t{"Either"};
  return t;
}
using Shape = std::variant<std::monostate, Inner, std::string>;
// Externally tagged form for a variant that includes monostate and a plain string.
const kovo::json::ExternalTable<Shape>& json_external(kovo::json::Tag<Shape>) {
  static const kovo::json::ExternalTable<Shape> t{"Shape", {"Empty", "Inner", "Named"}};
  return t;
}

struct Outer {
  std::string id;
  std::vector<Inner> items;
  std::map<std::string, kovo::json::Value> extra;
  bool flag = false;
  std::vector<Choice> choices;
  std::optional<Either> either;
  std::vector<Shape> shapes;
  std::map<std::string, kovo::json::Value> rest;
};

const kovo::json::Record<Inner>& json_record(kovo::json::Tag<Inner>) {
  using kovo::json::field;
  static const kovo::json::Record<Inner> r("Inner", {
      field<&Inner::text>("text"),
      field<&Inner::number>("number"),
      field<&Inner::values>("values").defaulted(),
  });
  return r;
}

const kovo::json::Record<Other>& json_record(kovo::json::Tag<Other>) {
  using kovo::json::field;
  static const kovo::json::Record<Other> r("Other", {field<&Other::name>("name")});
  return r;
}

// Only id (also accepted as "ident") and items must be present. Keys the record does not name go
// into rest, so the unknown-keys path is exercised.
const kovo::json::Record<Outer>& json_record(kovo::json::Tag<Outer>) {
  using kovo::json::field;
  static const kovo::json::Record<Outer> r("Outer", {
      field<&Outer::id>("id").alias("ident"),
      field<&Outer::items>("items"),
      field<&Outer::extra>("extra").defaulted(),
      field<&Outer::flag>("flag").defaulted(),
      field<&Outer::choices>("choices").defaulted(),
      field<&Outer::either>("either").defaulted(),
      field<&Outer::shapes>("shapes").defaulted(),
      kovo::json::unknown_keys<&Outer::rest>(),
  });
  return r;
}

}  // namespace

// A crash, hang or abort on any input is a finding. Each pass below checks its own rule.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  auto tree = kovo::json::decode<kovo::json::Value>(in);
  if (tree.ok()) {
    std::string text = kovo::json::to_json(*tree);
    auto again = kovo::json::decode<kovo::json::Value>(text);
    // Only text the writer produced must reproduce itself. The fuzz input itself need not come
    // back byte for byte.
    if (!again.ok() || kovo::json::to_json(*again) != text) std::abort();
  } else if (tree.error().message.empty() || tree.error().line == 0) {
    std::abort();
  }

  // The content type is fixed as valid, so a rejection can only be 400 (not JSON) or 422 (JSON
  // that does not fit Outer). Any other status aborts.
  auto rec = kovo::json::accept_json_body<Outer>("application/json", in);
  if (auto* rej = std::get_if<kovo::json::Rejection>(&rec)) {
    if (rej->status != 400 && rej->status != 422) std::abort();
  } else {
    // What was read writes out and reads back to the same text.
    std::string text = kovo::json::to_json(std::get<Outer>(rec));
    auto again = kovo::json::decode<Outer>(text);
    if (!again.ok() || kovo::json::to_json(*again) != text) std::abort();
  }

  kovo::json::Reader skipper(in);
  // The results are ignored here; skipping only has to finish without crashing, including on
  // deeply nested input.
  if (skipper.skip_value()) (void)skipper.finish();
  return 0;
}
