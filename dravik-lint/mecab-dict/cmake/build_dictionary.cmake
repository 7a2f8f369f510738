# Run at build time: compiles the UTF-8 IPADIC sources with the project's own
# builder, reusing a compressed image from the per-user build cache when one
# was made from the same inputs, and writes the assembler file that embeds it.
#
# -DBUILDER -DSOURCES -DCACHE_DIR -DBLOB -DASM -DKEY_FILES (joined with "|")
string(REPLACE "|" ";" KEY_FILES "${KEY_FILES}")
set(inputs ${SOURCES}/lexicon.csv ${SOURCES}/matrix.def ${SOURCES}/char.def ${SOURCES}/unk.def)
set(key_input "")
foreach(f IN LISTS inputs KEY_FILES)
  file(SHA256 "${f}" h)
  string(APPEND key_input "${h}\n")
endforeach()
string(SHA256 key "${key_input}")
set(cached "${CACHE_DIR}/${key}.dic.zst")

if(NOT EXISTS "${cached}" OR NOT EXISTS "${cached}.meta")
  file(MAKE_DIRECTORY "${CACHE_DIR}")
  string(RANDOM LENGTH 12 tag)
  set(work "${CACHE_DIR}/work-${tag}")
  file(MAKE_DIRECTORY "${work}")
  execute_process(
    COMMAND "${BUILDER}" ${inputs} "${work}/ipadic.dic" "${work}/ipadic.dic.zst"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(REMOVE_RECURSE "${work}")
    message(FATAL_ERROR "building the IPADIC dictionary failed (${rc})")
  endif()
  # The meta file is renamed last: its presence marks a complete entry.
  file(RENAME "${work}/ipadic.dic.zst" "${cached}")
  file(RENAME "${work}/ipadic.dic.zst.meta" "${cached}.meta")
  file(REMOVE_RECURSE "${work}")
endif()

# The image in use counts as the newest.
file(TOUCH_NOCREATE "${cached}")

# Keep the four newest images: enough to switch between branches without
# rebuilding, without letting the cache grow by 15 MB per change.
file(GLOB images "${CACHE_DIR}/*.dic.zst")
set(stamped "")
foreach(img IN LISTS images)
  file(TIMESTAMP "${img}" t "%Y%m%d%H%M%S" UTC)
  list(APPEND stamped "${t}|${img}")
endforeach()
list(SORT stamped ORDER DESCENDING)
list(LENGTH stamped n)
if(n GREATER 4)
  list(SUBLIST stamped 4 -1 old)
  foreach(entry IN LISTS old)
    string(REGEX REPLACE "^[0-9]+\\|" "" img "${entry}")
    if(NOT img STREQUAL cached)
      file(REMOVE "${img}" "${img}.meta")
    endif()
  endforeach()
endif()

file(READ "${cached}.meta" meta)
string(STRIP "${meta}" meta)
string(REPLACE " " ";" meta "${meta}")
list(GET meta 0 image_size)
list(GET meta 1 image_hash)

file(COPY_FILE "${cached}" "${BLOB}" ONLY_IF_DIFFERENT)
get_filename_component(blob_dir "${BLOB}" DIRECTORY)
file(COPY_FILE "${SOURCES}/COPYING" "${blob_dir}/COPYING.ipadic" ONLY_IF_DIFFERENT)

set(asm "/* Generated at build time from the IPADIC inputs with key ${key}. */
  .section .rodata.kovo_ipadic,\"a\",@progbits
  .balign 64
  .globl kovo_ipadic_zst_begin
  .type kovo_ipadic_zst_begin,@object
kovo_ipadic_zst_begin:
  .incbin \"${BLOB}\"
  .globl kovo_ipadic_zst_end
kovo_ipadic_zst_end:
  .balign 8
  .globl kovo_ipadic_image_size
  .type kovo_ipadic_image_size,@object
kovo_ipadic_image_size:
  .quad ${image_size}
  .globl kovo_ipadic_image_hash
  .type kovo_ipadic_image_hash,@object
kovo_ipadic_image_hash:
  .quad 0x${image_hash}
  .section .note.GNU-stack,\"\",@progbits
")
set(old "")
if(EXISTS "${ASM}")
  file(READ "${ASM}" old)
endif()
if(NOT old STREQUAL asm)
  file(WRITE "${ASM}" "${asm}")
endif()
