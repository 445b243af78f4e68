# The form of a configuration text that the write rules keep.
qud_fuzz(fuzz_config_text ${CMAKE_CURRENT_LIST_DIR}/fuzz_config_text.cpp)
