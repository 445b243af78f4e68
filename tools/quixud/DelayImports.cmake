# cmake -DDLL=... -DOBJDUMP=... -DDEF=... -P DelayImports.cmake
# Writes a module-definition file that lists every export of DLL by name,
# as its export table holds them, for dlltool to make a delayed-import
# library of. (The delayed-import helper finds each by that name when it is
# first called; a name that is not there would be called as address 0.)
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" table "${headers}")
# Each line is "\t[   N] name"; the brackets go first, since a CMake list
# does not split inside them.
string(REGEX REPLACE "\\[Ordinal/Name Pointer\\] Table\n" "" table "${table}")
string(REGEX REPLACE "[ \t]*\\[ *[0-9]+\\] " "" table "${table}")
string(STRIP "${table}" table)
string(REPLACE "\n" ";" names "${table}")
if(NOT names)
  message(FATAL_ERROR "no exports found in ${DLL}")
endif()
get_filename_component(module ${DLL} NAME)
set(text "LIBRARY ${module}\nEXPORTS\n")
# A stdcall name keeps its "@N" in the DLL; without "== name" dlltool would
# look it up without it.
foreach(name ${names})
  if(name MATCHES "@[0-9]+$")
    string(APPEND text "${name} == ${name}\n")
  else()
    string(APPEND text "${name}\n")
  endif()
endforeach()
file(WRITE ${DEF} "${text}")
