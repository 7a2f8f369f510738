# Time and peak memory of a search and of indexing five short files when the
# model folder's tokenizer.json grows a text step by step (a plain program:
# each case runs in its own process); see tokenizer_growth.cpp.
add_executable(tokenizer_growth ${CMAKE_CURRENT_LIST_DIR}/tokenizer_growth.cpp)
target_link_libraries(tokenizer_growth PRIVATE doc_similarity orvane_rag orvane_embed_static_jp orvane_embed_testing)
