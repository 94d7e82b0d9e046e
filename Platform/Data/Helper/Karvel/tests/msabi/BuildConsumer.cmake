# Installs the build into a fresh prefix and builds a host's project against
# the package there, with the same toolchain.
#   cmake -DBUILD=<build dir> -DWORK=<scratch dir> -DTOOLCHAIN=<file>
#         -DSOURCE=<consumer project> -DGENERATOR=<generator> -P BuildConsumer.cmake
file(REMOVE_RECURSE ${WORK})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed (${result}):\n${output}")
  endif()
endfunction()
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix)
foreach(file bin/Karvel.dll lib/Karvel.lib include/Karvel/Karvel.h include/Karvel/KarvelExport.h
             include/Karvel/Status.h include/Karvel/UtilApi.h lib/cmake/Karvel/KarvelConfig.cmake)
  if(NOT EXISTS ${WORK}/prefix/${file})
    message(FATAL_ERROR "the installed package lacks ${file}")
  endif()
endforeach()
file(GLOB_RECURSE stand_ins ${WORK}/prefix/*VemoUtilities* ${WORK}/prefix/*dbtool9*)
if(stand_ins)
  message(FATAL_ERROR "the installed package holds stand-ins: ${stand_ins}")
endif()
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build -G ${GENERATOR} -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
    -DCMAKE_PREFIX_PATH=${WORK}/prefix -DVEMO_UTILITIES_LIBRARY_DIR=${BUILD}/lib)
run(${CMAKE_COMMAND} --build ${WORK}/build)
if(NOT EXISTS ${WORK}/build/consumer.exe)
  message(FATAL_ERROR "no consumer.exe was built")
endif()
message(STATUS "a host's project built against the installed package")
