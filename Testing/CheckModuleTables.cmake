# CheckModuleTables.cmake - compares a built module's export table, and on
# Windows its imports, with what the callers rely on, and a program's imports
# with what it may import.
#
#   cmake -DFORMAT=PE|ELF -DTOOL=<objdump for PE, nm for ELF> -DMODULE=<file>
#         [-DEXPORT_NAMES=<a,b,...>]       exactly these names, none if empty
#         | -DDECORATED_EXPORTS=ON         PE: some names, each Microsoft-decorated
#         [-DEXPORTS_INCLUDE=<list file>]  PE: every name of the list among them
#         [-DEXPORT_ORDINALS=<n,...>]      PE: exactly these ordinals
#         [-DIMPORT_MODULE=<name.dll> -DIMPORT_ORDINALS=<n,...>]
#                                          PE: exactly these, by ordinal only
#         [-DIMPORT_DLLS=<a.dll,...>]      PE: imports from exactly these DLLs
#         [-DREJECTED_DLLS=<regex>]        PE: no DLL imported at the start matches it
#         [-DDECORATED_IMPORTS=<name.dll>] PE: only Microsoft-decorated names from it
#         [-DIMPORT_NAMES=<list file>]     PE: and exactly the names of the list
#         [-DNO_TLS=ON]                    PE: no thread-local-storage directory
#         [-DREQUIRED_IMPORTS=<a,b,...>]   these names among the imported names
#         [-DREJECTED_IMPORTS=<regex>]     no imported name matches it
#         [-DNM=<nm> [-DSYMBOLS=<file>]]   PE: where the last two read the imported
#                                          names, the symbol table of SYMBOLS (the
#                                          module's separate debug file, when it
#                                          ships stripped; else the module)
#         -P CheckModuleTables.cmake
#
# Lists use commas: a semicolon would split the argument on its way here. A
# list file holds one name a line (ModuleTables.cmake, name_list).
#
# The imported names: ELF ties no undefined symbol to a module, so there
# every undefined dynamic symbol counts. GNU ld leaves the directory of delay
# imports empty, so on PE they are read from the symbols: each imported name,
# delayed or not, has its address slot, __imp_<name>, there.

cmake_minimum_required(VERSION 3.20)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/ModuleTables.cmake)
require_arguments(MODULE FORMAT TOOL)

set(failures "")
set(imports "")

# Fails the check unless `got` and `want` hold the same items in any order.
function(expect_same_items what got want)
  list(SORT got)
  list(SORT want)
  if(NOT "${got}" STREQUAL "${want}")
    string(REPLACE ";" ", " got_text "${got}")
    string(REPLACE ";" ", " want_text "${want}")
    set(failures "${failures}\n  ${what}: got [${got_text}], want [${want_text}]" PARENT_SCOPE)
  endif()
endfunction()

# Fails the check unless no item of `items` matches `regex`.
function(expect_none_matching what items regex)
  set(matching "")
  foreach(item ${items})
    if(item MATCHES "${regex}")
      list(APPEND matching "${item}")
    endif()
  endforeach()
  expect_same_items("${what} matching ${regex}" "${matching}" "")
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

string(REPLACE "," ";" want_names "${EXPORT_NAMES}")

if(FORMAT STREQUAL "ELF")
  module_tool_output("${TOOL}" "${MODULE}" symbols --dynamic --defined-only)
  nm_symbol_names("${symbols}" names)
  if(DEFINED EXPORT_NAMES)
    expect_same_items("exported names" "${names}" "${want_names}")
  endif()
  if(DEFINED REQUIRED_IMPORTS OR DEFINED REJECTED_IMPORTS)
    module_tool_output("${TOOL}" "${MODULE}" symbols --dynamic --undefined-only)
    nm_symbol_names("${symbols}" imports)
    # "dlopen@GLIBC_2.34": the name without the version it binds to.
    list(TRANSFORM imports REPLACE "@.*$" "")
  endif()
elseif(FORMAT STREQUAL "PE")
  module_tool_output("${TOOL}" "${MODULE}" headers -p)

  # "[   36] +base[ 139] 14b0 Export RVA": one line per exported ordinal.
  pe_section_after("${headers}" "Export Address Table -- Ordinal Base" address_table)
  string(REGEX MATCHALL "\\+base\\[ *[0-9]+\\]" entries "${address_table}")
  set(ordinals "")
  foreach(entry ${entries})
    string(REGEX REPLACE "[^0-9]" "" ordinal "${entry}")
    list(APPEND ordinals ${ordinal})
  endforeach()
  if(DEFINED EXPORT_ORDINALS)
    string(REPLACE "," ";" want_ordinals "${EXPORT_ORDINALS}")
    expect_same_items("exported ordinals" "${ordinals}" "${want_ordinals}")
  endif()

  pe_export_names("${headers}" names)
  if(DECORATED_EXPORTS)
    set(undecorated "")
    foreach(name ${names})
      if(NOT name MATCHES "^\\?")
        list(APPEND undecorated "${name}")
      endif()
    endforeach()
    if(NOT names)
      set(undecorated "(no exports at all)")
    endif()
    expect_same_items("exported names without Microsoft's decoration" "${undecorated}" "")
  elseif(DEFINED EXPORT_NAMES)
    expect_same_items("exported names" "${names}" "${want_names}")
  endif()
  if(DEFINED EXPORTS_INCLUDE)
    name_list("${EXPORTS_INCLUDE}" listed)
    set(missing ${listed})
    if(names)
      list(REMOVE_ITEM missing ${names})
    endif()
    expect_same_items("names of ${EXPORTS_INCLUDE} not exported" "${missing}" "")
  endif()

  if(DEFINED IMPORT_MODULE)
    # "8000008b	  139  <none>": an import by ordinal sets the top bit of its
    # thunk and has no name; an import by name shows its hint and name.
    pe_import_entries("${headers}" "${IMPORT_MODULE}" entries)
    set(by_ordinal "")
    set(by_name "")
    foreach(entry ${entries})
      string(REGEX MATCH "\t([0-9a-f]+)\t +([0-9]+) +(.+)" parsed "${entry}")
      # Copied first: the next MATCHES overwrites CMAKE_MATCH_<n>.
      set(thunk "${CMAKE_MATCH_1}")
      set(number "${CMAKE_MATCH_2}")
      set(name "${CMAKE_MATCH_3}")
      if(thunk MATCHES "^8[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]$" AND name STREQUAL "<none>")
        list(APPEND by_ordinal ${number})
      else()
        list(APPEND by_name "${name}")
      endif()
    endforeach()
    string(REPLACE "," ";" want_ordinals "${IMPORT_ORDINALS}")
    expect_same_items("imports from ${IMPORT_MODULE} by ordinal" "${by_ordinal}" "${want_ordinals}")
    expect_same_items("imports from ${IMPORT_MODULE} by name" "${by_name}" "")
  endif()

  if(DEFINED IMPORT_DLLS)
    # The loader matches the names in any case.
    pe_imported_dlls("${headers}" dlls)
    string(TOLOWER "${dlls}" dlls)
    string(TOLOWER "${IMPORT_DLLS}" want_dlls)
    string(REPLACE "," ";" want_dlls "${want_dlls}")
    expect_same_items("imported DLLs" "${dlls}" "${want_dlls}")
  endif()

  if(DEFINED REJECTED_DLLS)
    pe_imported_dlls("${headers}" dlls)
    if(NOT dlls)
      string(APPEND failures "\n  imports from no DLL at all, which cannot be read right")
    endif()
    expect_none_matching("DLLs imported at the start" "${dlls}" "${REJECTED_DLLS}")
  endif()

  if(DEFINED DECORATED_IMPORTS)
    pe_import_entries("${headers}" "${DECORATED_IMPORTS}" entries)
    set(undecorated "")
    foreach(entry ${entries})
      pe_import_name("${entry}" name)
      if(NOT name MATCHES "^\\?")
        list(APPEND undecorated "${name}")
      endif()
    endforeach()
    list(LENGTH entries count)
    if(count EQUAL 0)
      set(undecorated "(no imports at all)")
    endif()
    expect_same_items("names from ${DECORATED_IMPORTS} without Microsoft's decoration" "${undecorated}" "")

    if(DEFINED IMPORT_NAMES)
      set(imported "")
      foreach(entry ${entries})
        pe_import_name("${entry}" name)
        list(APPEND imported "${name}")
      endforeach()
      name_list("${IMPORT_NAMES}" listed)
      set(unlisted ${imported})
      set(missing ${listed})
      if(listed)
        list(REMOVE_ITEM unlisted ${listed})
      endif()
      if(imported)
        list(REMOVE_ITEM missing ${imported})
      endif()
      expect_same_items("names from ${DECORATED_IMPORTS} that ${IMPORT_NAMES} does not list" "${unlisted}" "")
      expect_same_items("names of ${IMPORT_NAMES} not imported from ${DECORATED_IMPORTS}" "${missing}" "")
    endif()
  endif()

  if(DEFINED REQUIRED_IMPORTS OR DEFINED REJECTED_IMPORTS)
    if(NOT DEFINED SYMBOLS)
      set(SYMBOLS "${MODULE}")
    endif()
    # "0054863c I __imp___ZN4Util6StatusD1Ev": the slot of _ZN4Util6StatusD1Ev,
    # whose symbol has i386's leading underscore.
    module_tool_output("${NM}" "${SYMBOLS}" symbols --defined-only)
    matches_without("${symbols}" "[^\n]+ I __imp__[^\n]+" "^.* I __imp__" imports)
  endif()

  if(NO_TLS)
    # "Entry 9 00000000 00000000 Thread Storage Directory [.tls]"
    string(REGEX MATCH "Entry 9 ([0-9a-f]+) ([0-9a-f]+) Thread Storage" tls "${headers}")
    if(NOT tls OR NOT CMAKE_MATCH_1 MATCHES "^0+$")
      set(failures "${failures}\n  a thread-local-storage directory: ${tls}")
    endif()
  endif()
else()
  message(FATAL_ERROR "FORMAT must be PE or ELF, not ${FORMAT}")
endif()

string(REPLACE "," ";" required_imports "${REQUIRED_IMPORTS}")
foreach(name ${required_imports})
  if(NOT name IN_LIST imports)
    string(APPEND failures "\n  does not import ${name}")
  endif()
endforeach()
if(DEFINED REJECTED_IMPORTS)
  expect_none_matching("imported names" "${imports}" "${REJECTED_IMPORTS}")
endif()

if(failures)
  message(FATAL_ERROR "${MODULE}:${failures}")
endif()
message(STATUS "${MODULE}: tables as expected")
