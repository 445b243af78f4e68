# The Lodestore stand-in's journal lines and script files, as tests read them.
qud_fuzz(fuzz_store_files ${CMAKE_CURRENT_LIST_DIR}/fuzz_store_files.cpp)
target_include_directories(fuzz_store_files PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../standins)
