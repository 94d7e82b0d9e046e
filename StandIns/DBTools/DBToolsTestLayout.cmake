# dbtools_test_layout(<target> NO_DBTOOL9A|NO_FINI [MODULES <targets>...])
# Puts the program <target> in a folder of its own under bin/ where
# "dbtool9a.dll" is either missing (NO_DBTOOL9A: bin/no-dbtool9a/) or the
# variant without "_DBToolsFini@4" (NO_FINI: bin/no-fini/). Every module the
# program needs must lie beside it: the stand-ins' own (DBToolsScript,
# dbtool9) and the utility library are copied there; MODULES names the
# program's other shared libraries, such as the library under test.
function(dbtools_test_layout target)
  cmake_parse_arguments(ARG "NO_DBTOOL9A;NO_FINI" "" "MODULES" ${ARGN})
  if(ARG_NO_DBTOOL9A AND NOT ARG_NO_FINI)
    set(folder no-dbtool9a)
  elseif(ARG_NO_FINI AND NOT ARG_NO_DBTOOL9A)
    set(folder no-fini)
    add_dependencies(${target} dbtool9a_no_fini)
  else()
    message(FATAL_ERROR "dbtools_test_layout(${target}): give exactly one of NO_DBTOOL9A and NO_FINI")
  endif()
  set(directory ${CMAKE_BINARY_DIR}/bin/${folder})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${directory})
  # Windows also looks for a DLL in the current folder, so the test runs in
  # its layout's folder: any other could hold a full dbtool9a.dll.
  get_target_property(tests ${target} KARVEL_TESTS)
  if(tests)
    set_tests_properties(${tests} PROPERTIES WORKING_DIRECTORY ${directory})
  endif()

  # One copy target per folder and module, shared by all the folder's
  # programs: programs built in parallel never write the same file at once.
  foreach(module DBToolsScript dbtool9 VemoUtilities ${ARG_MODULES})
    set(copy dbtools_copy_${module}_to_${folder})
    if(NOT TARGET ${copy})
      add_custom_target(${copy}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${module}> ${directory}
        VERBATIM)
      add_dependencies(${copy} ${module})
    endif()
    add_dependencies(${target} ${copy})
  endforeach()
endfunction()
