# Document sessions and the chunker on a generated 10,000-paragraph contract:
# a patch sync (patch, then a parse of the whole text), a full snapshot, and
# chunking of the parsed document.
if(TARGET document_session AND TARGET docx_chunker)
  kovo_bench(NAME session_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_bench.cpp DEPS document_session docx_chunker)
endif()
