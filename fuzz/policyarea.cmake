# The policy area's format code: header, directory, lookup and records.
qud_fuzz(fuzz_policy_area ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_policy_area.cpp
         ${QUD_SRC}/policyarea/PolicyAreaFormat.cpp)
