# Runs the host program once and checks what it answered.
#   -DHOST=<a|b|...>        the program, with its emulator first where there is one
#   -DARGS=<a|b|...>        its arguments
#   -DEXPECT_EXIT=<n>       the exit status it must give
#   -DEXPECT_OUTPUT=<regex> standard output must match, unless empty
#   -DEXPECT_ERRORS=<regex> standard error must match, unless empty
#   -DREJECT=<regex>        neither standard output nor standard error may
#                           match, unless empty
#   -DEXPECT_JSON=<p|v|...> pairs of JSON path (dot-separated) and value that
#                           standard output, one JSON object, must hold
#   -DINPUT_FILE=<file>     standard input reads the file, unless empty
#   -DOUTPUT_FILE=<file>    standard output goes to the file, unless empty
#   -DERROR_FILE=<file>     standard error goes to the file, unless empty
#   -DCOPY_INTO=<folder>    runs a copy of the program in a fresh folder of
#   -DCOPY_FILES=<a|b|...>  that name, beside copies of the given files only
# Lists come joined with "|", so that they survive the command line whole;
# a ";" inside an argument comes as %3B, and a carriage return in REJECT as
# %0D.
string(REPLACE "|" ";" HOST "${HOST}")
string(REPLACE "|" ";" ARGS "${ARGS}")
string(REPLACE "%3B" "\\;" ARGS "${ARGS}")
string(REPLACE "%0D" "\r" REJECT "${REJECT}")
string(REPLACE "|" ";" EXPECT_JSON "${EXPECT_JSON}")
if(NOT COPY_INTO STREQUAL "")
  string(REPLACE "|" ";" COPY_FILES "${COPY_FILES}")
  list(POP_BACK HOST program)
  file(REMOVE_RECURSE "${COPY_INTO}")
  file(MAKE_DIRECTORY "${COPY_INTO}")
  file(COPY "${program}" ${COPY_FILES} DESTINATION "${COPY_INTO}")
  get_filename_component(program_name "${program}" NAME)
  list(APPEND HOST "${COPY_INTO}/${program_name}")
endif()

set(streams OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT INPUT_FILE STREQUAL "")
  list(APPEND streams INPUT_FILE "${INPUT_FILE}")
endif()
if(NOT OUTPUT_FILE STREQUAL "")
  list(REMOVE_ITEM streams OUTPUT_VARIABLE output)
  list(APPEND streams OUTPUT_FILE "${OUTPUT_FILE}")
  set(output "")
endif()
if(NOT ERROR_FILE STREQUAL "")
  list(REMOVE_ITEM streams ERROR_VARIABLE errors)
  list(APPEND streams ERROR_FILE "${ERROR_FILE}")
  set(errors "")
endif()
execute_process(COMMAND ${HOST} ${ARGS} ${streams} RESULT_VARIABLE exit)

if(NOT exit STREQUAL EXPECT_EXIT)
  message(FATAL_ERROR "exit status ${exit}, expected ${EXPECT_EXIT}\nstdout:\n${output}\nstderr:\n${errors}")
endif()
if(NOT EXPECT_OUTPUT STREQUAL "" AND NOT output MATCHES "${EXPECT_OUTPUT}")
  message(FATAL_ERROR "standard output does not match '${EXPECT_OUTPUT}':\n${output}")
endif()
if(NOT EXPECT_ERRORS STREQUAL "" AND NOT errors MATCHES "${EXPECT_ERRORS}")
  message(FATAL_ERROR "standard error does not match '${EXPECT_ERRORS}':\n${errors}")
endif()

if(NOT REJECT STREQUAL "")
  if(output MATCHES "${REJECT}")
    message(FATAL_ERROR "standard output holds '${CMAKE_MATCH_0}', which it must not:\n${output}")
  endif()
  if(errors MATCHES "${REJECT}")
    message(FATAL_ERROR "standard error holds '${CMAKE_MATCH_0}', which it must not:\n${errors}")
  endif()
endif()

if(EXPECT_JSON)
  list(LENGTH EXPECT_JSON count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET EXPECT_JSON ${i} path)
    list(GET EXPECT_JSON ${j} expected)
    string(REPLACE "." ";" members "${path}")
    string(JSON actual ERROR_VARIABLE problem GET "${output}" ${members})
    if(problem)
      message(FATAL_ERROR "no ${path} in the output (${problem}):\n${output}")
    endif()
    if(NOT actual STREQUAL expected)
      message(FATAL_ERROR "${path} is '${actual}', expected '${expected}':\n${output}")
    endif()
  endforeach()
endif()
message(STATUS "exit ${exit} as expected")
