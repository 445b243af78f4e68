# The project's one version number reaches the public header
# (QuixUserDataVersion.h) and the VERSIONINFO resource of every shipped
# binary.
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
