# The project's one version number reaches the public header
# (QuixUserDataVersion.h) and the VERSIONINFO resource of every shipped
# binary.
#
# The build's version, QUD_BUILD_VERSION, tells builds apart: it is the
# project's version for a build of the commit that the tag vVERSION names,
# and VERSION-dev+SHORTID (the commit's short identifier) for any other
# build, so that a build of unreleased changes cannot pass for the release.
# A source tree without git history (an unpacked archive) gives VERSION-dev.
# The package's name, ProductVersion and quixud --version carry it.
set(QUD_BUILD_VERSION ${PROJECT_VERSION}-dev)
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} rev-parse --short=7 HEAD
                  OUTPUT_VARIABLE qud_commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE qud_git)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} tag --points-at HEAD
                  OUTPUT_VARIABLE qud_tags OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(qud_git EQUAL 0)
    string(REPLACE "\n" ";" qud_tags "${qud_tags}")
    if("v${PROJECT_VERSION}" IN_LIST qud_tags)
      set(QUD_BUILD_VERSION ${PROJECT_VERSION})
    else()
      set(QUD_BUILD_VERSION ${PROJECT_VERSION}-dev+${qud_commit})
    endif()
    # A new commit or tag configures again, so the version follows it.
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} rev-parse --git-path HEAD
                    OUTPUT_VARIABLE qud_head OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} rev-parse --symbolic-full-name HEAD
                    OUTPUT_VARIABLE qud_ref OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(qud_head ${qud_head} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
    set(qud_watched ${qud_head})
    foreach(path ${qud_ref} packed-refs)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} rev-parse --git-path ${path}
                      OUTPUT_VARIABLE qud_path OUTPUT_STRIP_TRAILING_WHITESPACE)
      get_filename_component(qud_path ${qud_path} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
      if(EXISTS ${qud_path} AND NOT IS_DIRECTORY ${qud_path})
        list(APPEND qud_watched ${qud_path})
      endif()
    endforeach()
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${qud_watched})
  endif()
endif()
message(STATUS "QuixUserData build version ${QUD_BUILD_VERSION}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/QuixUserDataVersion.h.in
               ${CMAKE_BINARY_DIR}/include/QuixUserDataVersion.h @ONLY)
include_directories(BEFORE ${CMAKE_BINARY_DIR}/include)

# qud_version_resource(TARGET FILENAME DESCRIPTION [PRODUCT name])
# Compiles a VERSIONINFO resource with windres and links it into TARGET.
# windres runs as a command of its own: the project's compile options are
# the compilers', not the resource compiler's.
function(qud_version_resource target filename description)
  cmake_parse_arguments(R "" "PRODUCT" "" ${ARGN})
  set(QUD_RC_FILENAME ${filename})
  set(QUD_RC_DESCRIPTION ${description})
  set(QUD_RC_PRODUCT QuixUserData)
  if(R_PRODUCT)
    set(QUD_RC_PRODUCT ${R_PRODUCT})
  endif()
  get_filename_component(QUD_RC_INTERNAL ${filename} NAME_WE)
  if(filename MATCHES "\\.dll$")
    set(QUD_RC_FILETYPE VFT_DLL)
  else()
    set(QUD_RC_FILETYPE VFT_APP)
  endif()
  set(dir ${CMAKE_BINARY_DIR}/versioninfo)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/VersionInfo.rc.in ${dir}/${target}.rc @ONLY)
  add_custom_command(
    OUTPUT ${dir}/${target}.res.o
    COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${dir}/${target}.rc -o ${dir}/${target}.res.o
    DEPENDS ${dir}/${target}.rc
    VERBATIM)
  add_custom_target(${target}_versioninfo DEPENDS ${dir}/${target}.res.o)
  add_dependencies(${target} ${target}_versioninfo)
  target_link_libraries(${target} PRIVATE ${dir}/${target}.res.o)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${dir}/${target}.res.o)
endfunction()
