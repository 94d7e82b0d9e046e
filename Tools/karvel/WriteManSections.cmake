# WriteManSections.cmake - the sections of karvel's manual page beyond its
# --help: each command's help and the JSON output's, as help2man's include
# file, so that the page lists every option of every command.
#
#   cmake -DPROGRAM=<karvel> -DOUTPUT=<file> -P WriteManSections.cmake
#
# Each help is kept as it is laid out (.nf), with roff's escape character
# and its control characters at the start of a line made plain.
set(sections "")
foreach(topic rename-log unload batch batch-report json)
  execute_process(COMMAND ${PROGRAM} help ${topic} OUTPUT_VARIABLE text RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "karvel help ${topic} failed: ${result}")
  endif()
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(TOUPPER "${topic}" name)
  if(topic STREQUAL "json")
    set(name "THE JSON OUTPUT")
  else()
    set(name "COMMAND ${name}")
  endif()
  string(APPEND sections "[${name}]\n.nf\n${text}.fi\n\n")
endforeach()
file(WRITE ${OUTPUT} "${sections}")
