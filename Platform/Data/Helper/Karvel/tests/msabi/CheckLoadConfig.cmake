# Fails unless MODULE has a load configuration with a table of safe exception
# handlers (SafeSEH) that lists at least one handler, and Control Flow Guard:
# the module is marked for it, its code is instrumented, its check function
# is set and its table of call targets lists at least one. The module's C++
# code has handlers, so an empty SafeSEH table would make the loader refuse
# every exception that unwinds through it.
#   cmake -DREADOBJ=<llvm-readobj> -DMODULE=<dll> -P CheckLoadConfig.cmake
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

if(NOT tables MATCHES "IMAGE_DLL_CHARACTERISTICS_GUARD_CF")
  message(FATAL_ERROR "${MODULE} is not marked for Control Flow Guard")
endif()
# GuardFlags: IMAGE_GUARD_CF_INSTRUMENTED (0x100) and
# IMAGE_GUARD_CF_FUNCTION_TABLE_PRESENT (0x400).
if(NOT tables MATCHES "GuardFlags: 0x([0-9A-F]+)")
  message(FATAL_ERROR "${MODULE}'s load configuration has no Control Flow Guard fields:\n${tables}")
endif()
math(EXPR guard_flags "0x${CMAKE_MATCH_1} & 0x500")
if(NOT guard_flags EQUAL 0x500)
  message(FATAL_ERROR "${MODULE}'s GuardFlags lack instrumentation or the function table:\n${tables}")
endif()
if(NOT tables MATCHES "GuardCFCheckFunction: 0x([0-9A-F]+)" OR CMAKE_MATCH_1 MATCHES "^0+$")
  message(FATAL_ERROR "${MODULE} names no Control Flow Guard check function:\n${tables}")
endif()
if(NOT tables MATCHES "GuardCFFunctionCount: ([0-9]+)" OR CMAKE_MATCH_1 EQUAL 0)
  message(FATAL_ERROR "${MODULE}'s Control Flow Guard table lists no function:\n${tables}")
endif()
message(STATUS "${MODULE}: SafeSEH table of ${count} handlers, Control Flow Guard table of ${CMAKE_MATCH_1} functions")
