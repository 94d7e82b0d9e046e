# karvel_import_library(<target> DEF <file.def> OUTPUT <library file name>)
# An import library made from a module-definition file by the toolchain's
# dlltool, as the INTERFACE target <target>: for DLLs that this build links
# against but does not make itself, or not under the names that it imports.
# A __stdcall function is listed with its @N, which makes the symbol that its
# callers reference, and imported by its plain name, as Windows' DLLs export
# it (-k). The libraries that dlltool makes support SafeSEH.
function(karvel_import_library target)
  cmake_parse_arguments(ARG "" "DEF;OUTPUT" "" ${ARGN})
  if(NOT CMAKE_DLLTOOL)
    message(FATAL_ERROR "karvel_import_library(${target}): the toolchain names no CMAKE_DLLTOOL")
  endif()
  set(library ${CMAKE_CURRENT_BINARY_DIR}/${ARG_OUTPUT})
  add_custom_command(OUTPUT ${library}
    COMMAND ${CMAKE_DLLTOOL} -m i386 -k -d ${ARG_DEF} -l ${library}
    DEPENDS ${ARG_DEF}
    COMMENT "Making the import library ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${target}_file DEPENDS ${library})
  add_library(${target} INTERFACE)
  target_link_libraries(${target} INTERFACE ${library})
  add_dependencies(${target} ${target}_file)
endfunction()
