# Writes the law-link init file: the packed configuration text and the
# jurisdictions whose dictionaries lie beside it.
#   cmake -DCONFIG_TEXT=<packed text file> -DJURISDICTIONS=JP -DOUT=<vxq_config.json> -P write_init_file.cmake
file(READ "${CONFIG_TEXT}" config)
string(STRIP "${config}" config)
string(REPLACE "\\" "\\\\" config "${config}")
string(REPLACE "\"" "\\\"" config "${config}")
string(REPLACE "\n" "\\n" config "${config}")
set(list "")
foreach(code IN LISTS JURISDICTIONS)
  if(NOT list STREQUAL "")
    string(APPEND list ",")
  endif()
  string(APPEND list "{\"jtt_cd\":\"${code}\",\"hourei_json_list\":[]}")
endforeach()
file(WRITE "${OUT}.tmp" "{\"config\":\"${config}\",\"jititai_list\":[${list}]}\n")
file(RENAME "${OUT}.tmp" "${OUT}")
