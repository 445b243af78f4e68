# The hexadecimal form of the configuration values.
qud_fuzz(fuzz_hex_codec ${CMAKE_CURRENT_LIST_DIR}/fuzz_hex_codec.cpp ${QUD_SRC}/userdata/HexCodec.cpp)
