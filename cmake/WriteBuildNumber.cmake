# WriteBuildNumber.cmake - writes the build number (VersionResource.cmake)
# into OUTPUT, and only when it changed.
#   cmake -DSOURCE=<tree> -DGIT=<git, or empty> -DGIVEN=<number, or empty> -DOUTPUT=<file>
#         -P WriteBuildNumber.cmake
set(number "${GIVEN}")
if(number STREQUAL "" AND GIT)
  # Only a checkout of this very tree counts: a copy of the tree inside
  # another repository would count that one's commits.
  execute_process(COMMAND ${GIT} -C ${SOURCE} rev-parse --show-toplevel
    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result ERROR_QUIET)
  if(result EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE}" source)
  endif()
  if(result EQUAL 0 AND top STREQUAL source)
    execute_process(COMMAND ${GIT} -C ${SOURCE} rev-list --count HEAD
      OUTPUT_VARIABLE number OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result ERROR_QUIET)
    if(NOT result EQUAL 0)
      set(number "")
    endif()
  endif()
endif()
if(number STREQUAL "")
  message(WARNING "${SOURCE} is no git checkout and KARVEL_BUILD_NUMBER is not set: the build number is 0")
  set(number 0)
endif()
# The field is 16 bits wide.
if(NOT number MATCHES "^[0-9]+$" OR number GREATER 65535)
  message(FATAL_ERROR "the build number must be a whole number from 0 to 65535, not \"${number}\"")
endif()
set(written "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} written)
endif()
if(NOT written STREQUAL "${number}\n")
  file(WRITE ${OUTPUT} "${number}\n")
endif()
