# The record file's format code: image reader, parser and builder.
qud_fuzz(fuzz_record_file ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_record_file.cpp
         ${QUD_SRC}/records/RecordFormat.cpp)
