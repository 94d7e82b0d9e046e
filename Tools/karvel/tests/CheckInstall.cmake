# CheckInstall.cmake - installs the build into a fresh PREFIX and fails
# unless each of FILES lies there.
#   cmake -DBUILD=<build folder> -DPREFIX=<scratch folder> -DFILES=<a,b,...> -P CheckInstall.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} failed:\n${output}")
endif()
string(REPLACE "," ";" files "${FILES}")
set(missing "")
foreach(file ${files})
  if(NOT EXISTS ${PREFIX}/${file})
    string(APPEND missing "\n  ${file}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "the install into ${PREFIX} lacks:${missing}")
endif()
message(STATUS "the install holds ${FILES}")
