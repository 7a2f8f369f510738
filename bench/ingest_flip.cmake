# A file flipped between a regular file and a link while it is ingested (a
# plain program, not a Google Benchmark); see ingest_flip.cpp.
add_executable(ingest_flip ${CMAKE_CURRENT_LIST_DIR}/ingest_flip.cpp)
target_link_libraries(ingest_flip PRIVATE notebook doc_similarity orvane_rag orvane_embed)
