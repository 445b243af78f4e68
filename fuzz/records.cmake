# The record file's format code: builder and reader on files it builds
# (fuzz_record_file), and the image reader on images of any shape
# (fuzz_record_image). Both set their own -max_len, large enough for a whole
# file's image (record_fuzz_ops.h).
foreach(target fuzz_record_file fuzz_record_image)
  qud_fuzz(${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp ${QUD_SRC}/records/RecordFormat.cpp)
endforeach()
# The editing of lists in their encoded form against reading them into
# arrays, changing those and building the data area again (fuzz_record_edit).
qud_fuzz(fuzz_record_edit ${CMAKE_CURRENT_LIST_DIR}/fuzz_record_edit.cpp
         ${QUD_SRC}/records/RecordFormat.cpp ${QUD_SRC}/records/RecordEdit.cpp)

# Their seed inputs, made with the targets' cipher at build time, in the
# corpus folders that scripts/fuzz.sh hands each target.
add_executable(record_seeds ${CMAKE_CURRENT_LIST_DIR}/record_seeds.cpp
               ${QUD_SRC}/records/RecordFormat.cpp)
target_include_directories(record_seeds PRIVATE ${QUD_SRC} ${QUD_INCLUDE})
set(image_seeds ${CMAKE_BINARY_DIR}/corpus/fuzz_record_image)
set(file_seeds ${CMAKE_BINARY_DIR}/corpus/fuzz_record_file)
set(edit_seeds ${CMAKE_BINARY_DIR}/corpus/fuzz_record_edit)
add_custom_command(
  OUTPUT ${image_seeds}/seed-few ${image_seeds}/seed-none ${image_seeds}/seed-full-long
         ${image_seeds}/seed-full-empty ${file_seeds}/seed-few ${edit_seeds}/seed-nearly-full
  COMMAND ${CMAKE_COMMAND} -E make_directory ${image_seeds} ${file_seeds} ${edit_seeds}
  COMMAND record_seeds ${image_seeds} ${file_seeds} ${edit_seeds}
  DEPENDS record_seeds
  VERBATIM)
add_custom_target(record_seed_files ALL
                  DEPENDS ${image_seeds}/seed-few ${file_seeds}/seed-few
                          ${edit_seeds}/seed-nearly-full)
