# The verified identity area's reader.
qud_fuzz(fuzz_identity_area ${CMAKE_CURRENT_LIST_DIR}/fuzz_identity_area.cpp ${QUD_SRC}/userdata/IdentityArea.cpp)
