# Fails when a binary of the build names NtQuerySystemInformation (or its Zw
# or Ex form), whether it imports it or looks it up by name: asked for the
# system's handle list (classes 16 and 64), Wine 8's server reads past the
# handle table of a process that has just started and dies, taking every
# program of the prefix with it. No binary needs any other class of it.
# Usage: cmake -DLIST=<file naming one binary a line> -DSTAMP=<file> -P no-system-handle-list.cmake
file(STRINGS "${LIST}" binaries)
set(found "")
foreach(binary IN LISTS binaries)
  file(STRINGS "${binary}" names REGEX "(Nt|Zw)QuerySystemInformation")
  if(names)
    list(APPEND found "${binary}")
  endif()
endforeach()
if(found)
  list(JOIN found "\n  " found)
  message(FATAL_ERROR "These binaries name NtQuerySystemInformation, which can ask Wine's server for the "
                      "system's handle list and crash it; count a process's own handles by probing them "
                      "(qudtest::CountProcessHandles):\n  ${found}")
endif()
file(TOUCH "${STAMP}")
