# The install tree (cmake --install):
#   README.txt, CHANGELOG.md      what each file is and what must stand beside it; the changes
#   include/                      the public headers
#   lib/libQuixUserData.dll.a     the import library
#   bin/                          QuixUserData.dll, quixud.exe with quixud-tool.dll, the MinGW run-time DLLs
#   lib/cmake/QuixUserData/       package config and version file, and the toolchain file
# The stand-ins of the agent's Lodestore.dll and Corekit.dll are no part of
# it: they are the "development" component, installed only on request
# (cmake --install build --component development), with their README and
# the empty record folder that Corekit.dll's stand-in names by default.
include(CMakePackageConfigHelpers)

set(QUD_CMAKE_DIR lib/cmake/QuixUserData)

install(TARGETS QuixUserData EXPORT QuixUserDataTargets
        RUNTIME DESTINATION bin
        ARCHIVE DESTINATION lib
        INCLUDES DESTINATION include)
install(FILES ${CMAKE_SOURCE_DIR}/include/QuixUserData.h ${CMAKE_SOURCE_DIR}/include/QuixUserDataResults.h
              ${CMAKE_BINARY_DIR}/include/QuixUserDataVersion.h
        DESTINATION include)
# quixud.exe is a launcher that loads the commands, quixud-tool.dll, beside it.
install(TARGETS quixud quixud_commands RUNTIME DESTINATION bin)
# Callers share the library's C++ run-time: it travels with it.
install(FILES ${QUD_LIBSTDCXX} ${QUD_LIBGCC} ${QUD_WINPTHREAD} DESTINATION bin)

install(EXPORT QuixUserDataTargets NAMESPACE QuixUserData:: DESTINATION ${QUD_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/QuixUserDataConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/QuixUserDataConfig.cmake
                              INSTALL_DESTINATION ${QUD_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QuixUserDataConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QuixUserDataConfig.cmake ${CMAKE_BINARY_DIR}/QuixUserDataConfigVersion.cmake
              ${CMAKE_SOURCE_DIR}/cmake/toolchain-i686-mingw.cmake
        DESTINATION ${QUD_CMAKE_DIR})

configure_file(${CMAKE_SOURCE_DIR}/packaging/README.txt ${CMAKE_BINARY_DIR}/packaging/README.txt @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/README.txt ${CMAKE_SOURCE_DIR}/CHANGELOG.md DESTINATION .)

install(TARGETS Lodestore Corekit RUNTIME DESTINATION bin COMPONENT development EXCLUDE_FROM_ALL)
configure_file(${CMAKE_SOURCE_DIR}/packaging/README-development.txt
               ${CMAKE_BINARY_DIR}/packaging/README-development.txt @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/README-development.txt DESTINATION .
        COMPONENT development EXCLUDE_FROM_ALL)
# The folders the stand-ins' default settings point at, beside the binaries,
# each with a line on what lives there on a machine with the agent: the
# library never creates them, and a write into a missing one fails.
set(qud_dev_folders
    "Data|the agent's Data folder: GlobalConfig.sys, the configuration of every key but LastLogon and the server keys"
    "Key|the agent's key folder: KeyConfig.sys, which keeps LastLogon"
    "Records|the agent's record folder: one enciphered record list per key identifier (<32 hex digits>.udr) and records.lock")
foreach(entry ${qud_dev_folders})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 folder)
  list(GET parts 1 text)
  file(WRITE ${CMAKE_BINARY_DIR}/packaging/${folder}/README.txt
       "bin\\${folder}: for the development stand-ins, ${text}.\r\n")
  install(DIRECTORY ${CMAKE_BINARY_DIR}/packaging/${folder} DESTINATION bin COMPONENT development EXCLUDE_FROM_ALL)
endforeach()

# scripts/package.sh: the install tree as a ZIP, with the debug information
# of the shipped binaries split off into a second ZIP before packing (the
# binaries in the release ZIP are stripped and name their debug file).
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME QuixUserData)
set(CPACK_PACKAGE_VENDOR "the agent's developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "QuixUserData.dll, the agent's user-data library, with quixud.exe")
set(CPACK_PACKAGE_FILE_NAME QuixUserData-${QUD_BUILD_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_QUD_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_QUD_DEBUG_DIR ${CMAKE_BINARY_DIR}/debuginfo)
set(CPACK_QUD_SPLIT_FILES bin/QuixUserData.dll bin/quixud.exe bin/quixud-tool.dll)
# Plain paths, compared as text (SplitDebugInfo.cmake): no regular expression.
set(CPACK_QUD_STRIP_FILES bin/libstdc++-6.dll bin/libgcc_s_dw2-1.dll bin/libwinpthread-1.dll)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/SplitDebugInfo.cmake)
include(CPack)
