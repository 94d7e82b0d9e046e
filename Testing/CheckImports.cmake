# CheckImports.cmake - the names a program imports.
#
#   cmake -DFORMAT=PE|PE-DELAYED|ELF -DTOOL=<objdump for PE, nm otherwise> -DPROGRAM=<file>
#         [-DFROM=<name.dll>]    PE: the DLL whose imports count
#         [-DSYMBOLS=<file>]     PE-DELAYED: the file whose symbol table is
#                                the program's: its separate debug file, when
#                                the program ships stripped
#         [-DMODULES=<objdump>] [-DREJECT_MODULES=<regex>]
#                                PE and PE-DELAYED: no DLL that the program
#                                imports at its start may match the regex
#         -DREQUIRE=<a,b,...>    names that must be among the imports
#         -DREJECT=<regex>       no import may match it
#         -P CheckImports.cmake
#
# ELF ties no undefined symbol to a module: there every undefined dynamic
# symbol counts. GNU ld leaves the directory of delay imports empty, so
# PE-DELAYED reads the program's symbols instead: each imported name, delayed
# or not, has its address slot, __imp_<name>, there, so it sees the names of
# both tables. Lists use commas: a semicolon would split the argument on its
# way here.
cmake_minimum_required(VERSION 3.20)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/ModuleTables.cmake)
require_arguments(PROGRAM FORMAT TOOL REQUIRE REJECT)

set(imports "")
if(FORMAT STREQUAL "ELF")
  module_tool_output("${TOOL}" "${PROGRAM}" symbols --dynamic --undefined-only)
  nm_symbol_names("${symbols}" imports)
  # "dlopen@GLIBC_2.34": the name without the version it binds to.
  list(TRANSFORM imports REPLACE "@.*$" "")
elseif(FORMAT STREQUAL "PE-DELAYED")
  # "0054863c I __imp___ZN4Util6StatusD1Ev": the slot of _ZN4Util6StatusD1Ev,
  # whose symbol has i386's leading underscore.
  if(NOT DEFINED SYMBOLS)
    set(SYMBOLS "${PROGRAM}")
  endif()
  module_tool_output("${TOOL}" "${SYMBOLS}" symbols --defined-only)
  matches_without("${symbols}" "[^\n]+ I __imp__[^\n]+" "^.* I __imp__" imports)
elseif(FORMAT STREQUAL "PE")
  if(NOT DEFINED FROM)
    message(FATAL_ERROR "FROM is not set")
  endif()
  module_tool_output("${TOOL}" "${PROGRAM}" headers -p)
  pe_import_entries("${headers}" "${FROM}" entries)
  if(NOT entries)
    message(FATAL_ERROR "${PROGRAM} imports nothing from ${FROM}")
  endif()
  foreach(entry ${entries})
    pe_import_name("${entry}" name)
    list(APPEND imports "${name}")
  endforeach()
else()
  message(FATAL_ERROR "FORMAT must be PE or ELF, not ${FORMAT}")
endif()

set(failures "")
if(DEFINED REJECT_MODULES)
  module_tool_output("${MODULES}" "${PROGRAM}" headers -p)
  pe_imported_dlls("${headers}" modules)
  if(NOT modules)
    message(FATAL_ERROR "${PROGRAM} imports from no module at all, which cannot be read right")
  endif()
  foreach(module ${modules})
    if(module MATCHES "${REJECT_MODULES}")
      string(APPEND failures "\n  imports from ${module} at its start")
    endif()
  endforeach()
endif()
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
