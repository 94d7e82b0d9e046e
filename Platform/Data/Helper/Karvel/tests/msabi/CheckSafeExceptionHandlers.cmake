# Fails unless MODULE has a load configuration with a table of safe exception
# handlers (SafeSEH) that lists at least one handler: the module's C++ code
# has handlers, so an empty table would make the loader refuse every
# exception that unwinds through it.
#   cmake -DREADOBJ=<llvm-readobj> -DMODULE=<dll> -P CheckSafeExceptionHandlers.cmake
execute_process(COMMAND ${READOBJ} --file-headers --coff-load-config ${MODULE}
  OUTPUT_VARIABLE tables RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot read ${MODULE}: ${errors}")
endif()
if(tables MATCHES "IMAGE_DLL_CHARACTERISTICS_NO_SEH")
  message(FATAL_ERROR "${MODULE} is marked as using no structured exception handling")
endif()
if(NOT tables MATCHES "LoadConfig \\[")
  message(FATAL_ERROR "${MODULE} has no load configuration")
endif()
if(NOT tables MATCHES "SEHandlerTable: 0x([0-9A-F]+)" OR CMAKE_MATCH_1 MATCHES "^0+$")
  message(FATAL_ERROR "${MODULE}'s load configuration has no SafeSEH table:\n${tables}")
endif()
if(NOT tables MATCHES "SEHandlerCount: ([0-9]+)" OR CMAKE_MATCH_1 EQUAL 0)
  message(FATAL_ERROR "${MODULE}'s SafeSEH table lists no handler:\n${tables}")
endif()
set(count ${CMAKE_MATCH_1})
# The table as llvm-readobj reads it from the module must hold that many.
string(REGEX MATCH "SEHTable \\[[^]]*\\]" table "${tables}")
string(REGEX MATCHALL "0x[0-9A-F]+" handlers "${table}")
list(LENGTH handlers listed)
if(NOT listed EQUAL count)
  message(FATAL_ERROR "${MODULE}'s SafeSEH table holds ${listed} handlers where its count says ${count}")
endif()
message(STATUS "${MODULE}: SafeSEH table of ${count} handlers")
