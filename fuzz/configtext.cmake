# The form of a configuration text that the write rules keep, and the
# folding of a key to the switch names' letters.
qud_fuzz(fuzz_config_text ${CMAKE_CURRENT_LIST_DIR}/fuzz_config_text.cpp ${QUD_SRC}/userdata/SwitchFold.cpp)
