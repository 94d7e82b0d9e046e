# ShippedFiles.cmake - what every PE file of the product must be when it
# ships, as a host team's release process and binary scanner look at it:
# versioned, hardened, and with its debug information beside it rather than
# in it. For CheckProductZip.cmake and CheckShippedFile.cmake.
#
# The release's facts (company, copyright line, product, version, build
# number) come from the build's KarvelRelease.cmake, which
# VersionResource.cmake writes: include it first.
include(${CMAKE_CURRENT_LIST_DIR}/ModuleTables.cmake)

foreach(tool OBJDUMP=i686-w64-mingw32-objdump READOBJ=llvm-readobj-14 PDBUTIL=llvm-pdbutil-14 EXIFTOOL=exiftool
             GDB=gdb)
  string(REPLACE "=" ";" tool "${tool}")
  list(GET tool 0 tool_variable)
  list(GET tool 1 tool_program)
  find_program(KARVEL_${tool_variable} ${tool_program})
  if(NOT KARVEL_${tool_variable})
    message(FATAL_ERROR "${tool_program} is not installed (scripts/install-deps installs it)")
  endif()
endforeach()

# version_resource_problems(<file> <out>): the fields that a host's
# installer and legal review read, each as this release gives it; the fourth
# field of both versions is the build number.
function(version_resource_problems file out)
  set(problems "")
  execute_process(COMMAND ${KARVEL_EXIFTOOL} -j -CompanyName -LegalCopyright -ProductName -FileDescription
                          -OriginalFileName -FileVersionNumber -ProductVersionNumber ${file}
    OUTPUT_VARIABLE json RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "exiftool cannot read ${file}: ${errors}")
  endif()
  file(STRINGS ${KARVEL_BUILD_NUMBER_FILE} number LIMIT_COUNT 1)
  get_filename_component(name ${file} NAME)
  foreach(field "CompanyName=${KARVEL_COMPANY}" "LegalCopyright=${KARVEL_COPYRIGHT}"
                "ProductName=${KARVEL_PRODUCT}" "OriginalFileName=${name}"
                "FileVersionNumber=${KARVEL_VERSION}.${number}" "ProductVersionNumber=${KARVEL_VERSION}.${number}"
                "FileDescription=")
    string(FIND "${field}" "=" split)
    string(SUBSTRING "${field}" 0 ${split} key)
    math(EXPR split "${split} + 1")
    string(SUBSTRING "${field}" ${split} -1 want)
    string(JSON got ERROR_VARIABLE missing GET "${json}" 0 ${key})
    if(missing)
      list(APPEND problems "its version resource has no ${key}")
    elseif(want STREQUAL "" AND got STREQUAL "")
      list(APPEND problems "its version resource's ${key} is empty")
    elseif(NOT want STREQUAL "" AND NOT got STREQUAL want)
      list(APPEND problems "its version resource's ${key} is \"${got}\", not \"${want}\"")
    endif()
  endforeach()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

# hardening_problems(<file> <reference> <out>): address space layout
# randomisation with the relocations it needs, no code in data pages, the
# oldest Windows that <reference> (Karvel.dll) names, and structured
# exception handlers that a loader can trust: a table of the safe ones, or
# none at all, which the code must then bear out by registering none (a
# frame handler is registered by a write to the thread's %fs:0).
function(hardening_problems file reference out)
  set(problems "")
  module_tool_output(${KARVEL_OBJDUMP} ${file} headers -p)
  module_tool_output(${KARVEL_OBJDUMP} ${reference} reference_headers -p)
  foreach(flag DYNAMIC_BASE NX_COMPAT)
    if(NOT headers MATCHES "\n\t+${flag}\n")
      list(APPEND problems "it is not marked ${flag}")
    endif()
  endforeach()
  if(NOT headers MATCHES "\nEntry 5 ([0-9a-f]+) ([0-9a-f]+) Base Relocation" OR CMAKE_MATCH_2 MATCHES "^0+$")
    list(APPEND problems "it has no relocations, so it cannot move")
  endif()
  foreach(field MajorSubsystemVersion MinorSubsystemVersion MajorOSystemVersion MinorOSystemVersion)
    string(REGEX MATCH "\n${field}\t+([0-9]+)" ignored "${headers}")
    set(got "${CMAKE_MATCH_1}")
    string(REGEX MATCH "\n${field}\t+([0-9]+)" ignored "${reference_headers}")
    if(NOT got STREQUAL CMAKE_MATCH_1)
      list(APPEND problems "its ${field} is ${got}, where ${reference}'s is ${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(headers MATCHES "\n\t+NO_SEH\n")
    execute_process(COMMAND ${KARVEL_OBJDUMP} -d ${file} COMMAND grep -c -E ",%fs:0x0$"
      OUTPUT_VARIABLE writes OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT writes EQUAL 0)
      list(APPEND problems "it is marked NO_SEH, yet ${writes} of its instructions register a handler at %fs:0")
    endif()
  else()
    module_tool_output(${KARVEL_READOBJ} ${file} tables --coff-load-config)
    if(NOT tables MATCHES "SEHandlerCount: ([0-9]+)" OR CMAKE_MATCH_1 EQUAL 0)
      list(APPEND problems "it has neither a table of safe exception handlers nor the mark NO_SEH")
    endif()
  endif()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

# debug_information_problems(<file> <out>): no DWARF inside the file; beside
# it, its PDB of the very link (the debug directory's GUID and age are the
# PDB's) or its separate DWARF file, which gdb finds through the file's
# .gnu_debuglink.
function(debug_information_problems file out)
  set(problems "")
  module_tool_output(${KARVEL_OBJDUMP} ${file} sections -h)
  if(sections MATCHES " \\.debug_")
    list(APPEND problems "it is not stripped: its DWARF sections ship inside it")
  endif()
  get_filename_component(folder ${file} DIRECTORY)
  get_filename_component(name ${file} NAME)
  module_tool_output(${KARVEL_READOBJ} ${file} directory --coff-debug-directory)
  if(directory MATCHES "PDBGUID: \\(([0-9A-F ]+)\\)\n *PDBAge: ([0-9]+)\n *PDBFileName: ([^\n]+)")
    set(age ${CMAKE_MATCH_2})
    set(pdb ${folder}/${CMAKE_MATCH_3})
    # The bytes as they lie, the GUID as a PDB prints it: its first three
    # fields are little-endian numbers.
    string(REPLACE " " "" bytes "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "^(..)(..)(..)(..)(..)(..)(..)(..)(....)" "{\\4\\3\\2\\1-\\6\\5-\\8\\7-\\9-" guid "${bytes}")
    string(APPEND guid "}")
    if(NOT EXISTS ${pdb})
      list(APPEND problems "its PDB ${CMAKE_MATCH_3} is not beside it")
    else()
      module_tool_output(${KARVEL_PDBUTIL} ${pdb} summary dump --summary)
      if(NOT summary MATCHES "GUID: ${guid}" OR NOT summary MATCHES "Age: ${age}\n")
        list(APPEND problems "${pdb} is not its PDB: it names ${guid}, age ${age}")
      endif()
    endif()
  elseif(sections MATCHES " \\.gnu_debuglink ")
    if(NOT EXISTS ${file}.debug)
      list(APPEND problems "its debug information ${name}.debug is not beside it")
    else()
      execute_process(COMMAND ${KARVEL_GDB} -batch -ex "info line main" ${file}
        OUTPUT_VARIABLE lines ERROR_VARIABLE lines)
      if(NOT lines MATCHES "Line [0-9]+ of \"[^\"]+\" starts at address")
        list(APPEND problems "gdb finds no debug information for it:\n    ${lines}")
      endif()
    endif()
  else()
    list(APPEND problems "it names no debug information: neither a PDB nor a separate DWARF file")
  endif()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

# shipped_file_problems(<file> <reference> <out>): all of the above, one
# line a problem, each naming the file.
function(shipped_file_problems file reference out)
  version_resource_problems(${file} version)
  hardening_problems(${file} ${reference} hardening)
  debug_information_problems(${file} debug)
  set(problems "")
  foreach(problem ${version} ${hardening} ${debug})
    string(APPEND problems "\n  ${file}: ${problem}")
  endforeach()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()
