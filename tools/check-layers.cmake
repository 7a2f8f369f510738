# Reads the target graph that CMake's file API wrote into BUILD_DIR and fails
# when a folder uses a folder on its own or a higher layer. Run through
# tools/check-layers.sh, which passes the layers one per line in LAYERS_FILE.
#
# A folder is the source directory of a target; an edge is "some target of A
# links some target of B". Header-only (INTERFACE) libraries are not in the
# file API's reply, so their own links are not seen; their users' are.
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${LAYERS_FILE}" layer_lines)
set(layer_count 0)
foreach(line IN LISTS layer_lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  string(REPLACE " " ";" folders "${line}")
  foreach(folder IN LISTS folders)
    if(DEFINED layer_of_${folder})
      message(FATAL_ERROR "check-layers: ${folder} is listed on two layers")
    endif()
    set(layer_of_${folder} ${layer_count})
  endforeach()
  math(EXPR layer_count "${layer_count} + 1")
endforeach()

set(reply "${BUILD_DIR}/.cmake/api/v1/reply")
file(GLOB index_files "${reply}/codemodel-v2-*.json")
list(LENGTH index_files index_count)
if(NOT index_count EQUAL 1)
  message(FATAL_ERROR "check-layers: expected one codemodel reply in ${reply}, found ${index_count}")
endif()
file(READ "${index_files}" codemodel)
string(JSON target_count LENGTH "${codemodel}" configurations 0 targets)
math(EXPR last_target "${target_count} - 1")

# First pass: the folder of every target, keyed by its id.
set(target_files "")
foreach(i RANGE ${last_target})
  string(JSON json_file GET "${codemodel}" configurations 0 targets ${i} jsonFile)
  file(READ "${reply}/${json_file}" target)
  string(JSON id GET "${target}" id)
  string(JSON folder GET "${target}" paths source)
  string(MD5 key "${id}")
  set(folder_of_${key} "${folder}")
  list(APPEND target_files "${json_file}")
endforeach()

# Second pass: every edge between two folders, checked against the layers.
set(problems "")
set(edges "")
foreach(json_file IN LISTS target_files)
  file(READ "${reply}/${json_file}" target)
  string(JSON name GET "${target}" name)
  string(JSON from GET "${target}" paths source)
  string(JSON dep_count ERROR_VARIABLE no_deps LENGTH "${target}" dependencies)
  if(no_deps OR dep_count EQUAL 0)
    continue()
  endif()
  math(EXPR last_dep "${dep_count} - 1")
  foreach(d RANGE ${last_dep})
    string(JSON dep_id GET "${target}" dependencies ${d} id)
    string(MD5 key "${dep_id}")
    set(to "${folder_of_${key}}")
    # Custom-command helpers (ALL_BUILD-like targets, generated tables) and
    # edges inside one folder say nothing about the stack.
    if(to STREQUAL "" OR to STREQUAL from OR to STREQUAL ".")
      continue()
    endif()
    list(APPEND edges "${from}>${to}")
    foreach(folder IN ITEMS "${from}" "${to}")
      if(NOT DEFINED layer_of_${folder})
        list(APPEND problems "${folder} is on no layer: add it to the layers in README.md and tools/check-layers.sh")
      endif()
    endforeach()
    if(DEFINED layer_of_${from} AND DEFINED layer_of_${to}
       AND NOT layer_of_${to} LESS layer_of_${from})
      string(REPLACE "@" "" dep_name "${dep_id}")
      string(REGEX REPLACE "::.*" "" dep_name "${dep_name}")
      list(APPEND problems "${from} uses ${to} (${name} links ${dep_name}), which is not on a lower layer")
    endif()
  endforeach()
endforeach()

# Two folders that use each other are named as such: no layering fixes that,
# only moving the shared part down.
list(REMOVE_DUPLICATES edges)
foreach(edge IN LISTS edges)
  string(REPLACE ">" ";" ends "${edge}")
  list(GET ends 0 a)
  list(GET ends 1 b)
  if("${b}>${a}" IN_LIST edges AND a STRLESS b)
    list(APPEND problems "${a} and ${b} use each other (a cycle)")
  endif()
endforeach()

list(REMOVE_DUPLICATES problems)
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "check-layers: the folder graph is not a plain stack:\n  ${text}")
endif()
list(LENGTH edges edge_count)
message(STATUS "check-layers: ${edge_count} folder dependencies, all pointing down ${layer_count} layers")
