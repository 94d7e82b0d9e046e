# Writes the linker options that make the Microsoft-ABI face of the stand-in
# utility library pass every export of the MinGW stand-in on to it, one
# /EXPORT:name=DLL.name per line, as a response file of lld-link. (In a
# module-definition file lld-link would decorate the target's name.)
#   cmake -DOBJDUMP=<objdump> -DMODULE=<VemoUtilities.dll> -DTARGET=<dll name
#         without .dll> -DOUTPUT=<file.rsp> -P WriteForwards.cmake
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE headers RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot read the export table of ${MODULE}")
endif()
# "[  12] _ZN4Util6StatusC1ElPKc": one line per exported name.
string(FIND "${headers}" "[Ordinal/Name Pointer] Table" start)
string(SUBSTRING "${headers}" ${start} -1 table)
string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\n]+" entries "${table}")
set(options "")
foreach(entry ${entries})
  string(REGEX REPLACE "^\n\t\\[ *[0-9]+\\] " "" name "${entry}")
  string(APPEND options "/EXPORT:${name}=${TARGET}.${name}\n")
endforeach()
file(WRITE ${OUTPUT} "${options}")
