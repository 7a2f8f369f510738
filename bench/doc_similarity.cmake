# Similar-documents latency over an index of the statutes in testdata, with a
# generated static model on the persistent engine.
kovo_bench(NAME doc_similarity_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/doc_similarity_bench.cpp
  DEPS doc_similarity orvane_core orvane_embed_testing orvane_ingest_testing)
if(TARGET doc_similarity_bench)
  target_compile_definitions(doc_similarity_bench PRIVATE KOVO_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
endif()
