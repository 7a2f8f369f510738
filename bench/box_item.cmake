# Box item reading: the one-pass text road against parsing into a value tree
# and decoding that (the upload road), and writing the item back.
if(TARGET box_client)
  kovo_bench(NAME box_item_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/box_item_bench.cpp DEPS box_client)
  target_compile_definitions(box_item_bench PRIVATE KOVO_BOX_ITEM_BODY="${PROJECT_SOURCE_DIR}/box-client/fuzz/corpus/full_item.json")
endif()
