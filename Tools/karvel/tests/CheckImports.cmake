# CheckImports.cmake - the names a program imports from one module.
#
#   cmake -DFORMAT=PE|ELF -DTOOL=<objdump for PE, nm for ELF> -DPROGRAM=<file>
#         [-DFROM=<name.dll>]    PE: the DLL whose imports count
#         -DREQUIRE=<a,b,...>    names that must be among the imports
#         -DREJECT=<regex>       no import may match it
#         -P CheckImports.cmake
#
# ELF ties no undefined symbol to a module: there every undefined dynamic
# symbol counts. Lists use commas: a semicolon would split the argument on
# its way here.
cmake_minimum_required(VERSION 3.20)

foreach(required FORMAT TOOL PROGRAM REQUIRE REJECT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "${required} is not set")
  endif()
endforeach()
if(NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "no program at ${PROGRAM}")
endif()

function(run_tool output)
  execute_process(COMMAND "${TOOL}" ${ARGN} "${PROGRAM}"
                  OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${ARGN} ${PROGRAM} failed (${result}): ${errors}")
  endif()
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

set(imports "")
if(FORMAT STREQUAL "ELF")
  # "         U _ZN4Util6StatusD1Ev": the name is the last field.
  run_tool(symbols --dynamic --undefined-only)
  string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
  foreach(line ${lines})
    string(REGEX REPLACE "^.* " "" name "${line}")
    list(APPEND imports "${name}")
  endforeach()
elseif(FORMAT STREQUAL "PE")
  if(NOT DEFINED FROM)
    message(FATAL_ERROR "FROM is not set")
  endif()
  # "\tDLL Name: VemoUtilities.dll", then one line per import up to a blank
  # line: "\t1341d8\t   53  _ZN4Util6StatusD1Ev".
  run_tool(headers -p)
  set(start "\tDLL Name: ${FROM}\n")
  string(FIND "${headers}" "${start}" begin)
  if(begin EQUAL -1)
    message(FATAL_ERROR "${PROGRAM} imports nothing from ${FROM}")
  endif()
  string(SUBSTRING "${headers}" ${begin} -1 section)
  string(FIND "${section}" "\n\n" end)
  string(SUBSTRING "${section}" 0 ${end} section)
  string(REGEX MATCHALL "\t[0-9a-f]+\t +[0-9]+ +[^\n]+" entries "${section}")
  foreach(entry ${entries})
    string(REGEX REPLACE "^\t[0-9a-f]+\t +[0-9]+ +" "" name "${entry}")
    list(APPEND imports "${name}")
  endforeach()
else()
  message(FATAL_ERROR "FORMAT must be PE or ELF, not ${FORMAT}")
endif()

set(failures "")
string(REPLACE "," ";" required_names "${REQUIRE}")
foreach(name ${required_names})
  if(NOT name IN_LIST imports)
    string(APPEND failures "\n  does not import ${name}")
  endif()
endforeach()
foreach(name ${imports})
  if(name MATCHES "${REJECT}")
    string(APPEND failures "\n  imports ${name}")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${PROGRAM}:${failures}")
endif()
message(STATUS "${PROGRAM}: imports as expected")
