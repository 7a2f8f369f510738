# cmake -DINPUT=<file> -DOUTPUT=<cpp> -DSYMBOL=<name> -P embed_rule_text.cmake
# Writes the file's bytes as a char array with a function returning a view.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR byte_len "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
"// Generated from ${INPUT} at build time.
#include <string_view>
namespace youjiyougo {
namespace {
const unsigned char k_${SYMBOL}[] = {
${bytes}0};
}  // namespace
std::string_view ${SYMBOL}() {
  return std::string_view(reinterpret_cast<const char*>(k_${SYMBOL}), ${byte_len});
}
}  // namespace youjiyougo
")
