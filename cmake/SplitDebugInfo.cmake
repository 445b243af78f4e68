# CPack pre-build script: before the install tree is zipped, the debug
# information of each shipped binary moves into <name>.debug in the debug
# folder, and the binary itself is stripped and names that file
# (.gnu_debuglink), so that a debugger or addr2line finds it. The MinGW
# run-time DLLs lose the debug sections that the distribution's copies carry
# (their code stays as it is).
file(MAKE_DIRECTORY ${CPACK_QUD_DEBUG_DIR})
file(GLOB_RECURSE installed LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
# The installed file whose path ends in /relative (as text: file names hold
# characters such as '+' that a regular expression would read).
function(find_installed relative out)
  string(LENGTH "/${relative}" suffix_length)
  foreach(f ${installed})
    string(LENGTH "${f}" length)
    if(length LESS suffix_length)
      continue()
    endif()
    math(EXPR start "${length} - ${suffix_length}")
    string(SUBSTRING "${f}" ${start} -1 suffix)
    if(suffix STREQUAL "/${relative}")
      set(${out} ${f} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "split debug info: ${relative} is not in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endfunction()

foreach(relative ${CPACK_QUD_STRIP_FILES})
  find_installed(${relative} binary)
  execute_process(COMMAND ${CPACK_QUD_OBJCOPY} --strip-debug ${binary} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

foreach(relative ${CPACK_QUD_SPLIT_FILES})
  find_installed(${relative} binary)
  get_filename_component(name ${binary} NAME)
  get_filename_component(dir ${binary} DIRECTORY)
  set(debug ${CPACK_QUD_DEBUG_DIR}/${name}.debug)
  execute_process(COMMAND ${CPACK_QUD_OBJCOPY} --only-keep-debug ${binary} ${debug} COMMAND_ERROR_IS_FATAL ANY)
  # --add-gnu-debuglink reads the debug file by the name it records.
  execute_process(COMMAND ${CPACK_QUD_OBJCOPY} --strip-debug --strip-unneeded --add-gnu-debuglink=${name}.debug
                          ${binary}
                  WORKING_DIRECTORY ${CPACK_QUD_DEBUG_DIR} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
