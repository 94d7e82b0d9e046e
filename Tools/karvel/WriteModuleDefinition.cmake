# Writes a module-definition file that lists every name a DLL exports, for
# dlltool to make a delay-import library of it.
#   cmake -DOBJDUMP=<objdump> -DMODULE=<name.dll> -DOUTPUT=<file.def> -P WriteModuleDefinition.cmake
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE headers RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot read the export table of ${MODULE}")
endif()
# "[  12] _ZN4Util6StatusC1ElPKc": one line per exported name.
string(FIND "${headers}" "[Ordinal/Name Pointer] Table" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${MODULE} exports no names")
endif()
string(SUBSTRING "${headers}" ${start} -1 table)
string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\n]+" entries "${table}")
get_filename_component(name ${MODULE} NAME)
set(text "LIBRARY ${name}\nEXPORTS\n")
foreach(entry ${entries})
  string(REGEX REPLACE "^\n\t\\[ *[0-9]+\\] " "" export "${entry}")
  string(APPEND text "    ${export}\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
