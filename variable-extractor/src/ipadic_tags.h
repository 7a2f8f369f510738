// IPADIC's parts of speech in the tag set that pipeline bundles key their POS
// tables by (the analyser they are exported with: UniDic-style names such as
// "名詞-普通名詞-一般" and "空白").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace variable_extractor {

// Whether `tag` (IPADIC's POS fields without "*", joined with "-") is one of
// IPADIC's 69 parts of speech that the bundle tag set does not have under the
// same name (a few, such as "助動詞" and "名詞-固有名詞-人名-姓", are in both).
bool is_ipadic_only_tag(std::string_view tag);

// The fields of an IPADIC morpheme (four POS fields, then conjugation type and
// form) with the four POS fields replaced by the bundle tag's fields, padded
// with "*"; the conjugation fields stay IPADIC's. A part of speech the table
// does not know is kept as it is.
std::vector<std::string> bundle_pos_fields_of_ipadic(const std::vector<std::string>& fields);

}  // namespace variable_extractor
