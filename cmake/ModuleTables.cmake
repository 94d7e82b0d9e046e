# The tables of a built module as the binutils print them: the names a
# Windows module exports and imports, from `objdump -p`, and a symbol list's
# names, from `nm`. For the scripts that check a module's tables and those
# that write import libraries from them.

# require_arguments(<file variable> <names>...): a check script's -D
# arguments, each one set, and the file that the first names there.
function(require_arguments file)
  foreach(required ${file} ${ARGN})
    if(NOT DEFINED ${required})
      message(FATAL_ERROR "${required} is not set")
    endif()
  endforeach()
  if(NOT EXISTS "${${file}}")
    message(FATAL_ERROR "no file at ${${file}}")
  endif()
endfunction()

# module_tool_output(<tool> <file> <output> [<arguments>...]): what `<tool>
# <arguments> <file>` prints; a tool that fails fails the script.
function(module_tool_output tool file output)
  execute_process(COMMAND "${tool}" ${ARGN} "${file}"
                  OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${tool} ${ARGN} ${file} failed (${result}): ${errors}")
  endif()
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

# matches_without(<text> <match> <prefix> <output>): every match of the
# regular expression <match> in <text>, in order, without what <prefix>
# matches at its start.
function(matches_without text match prefix output)
  string(REGEX MATCHALL "${match}" matches "${text}")
  set(values "")
  foreach(value ${matches})
    string(REGEX REPLACE "${prefix}" "" value "${value}")
    list(APPEND values "${value}")
  endforeach()
  set(${output} "${values}" PARENT_SCOPE)
endfunction()

# nm_symbol_names(<symbols> <output>): the names of an `nm` listing, one a
# line and its last field: "000011b1 T DBRenameLog", "         U free".
function(nm_symbol_names symbols output)
  matches_without("${symbols}" "[^\n]+" "^.* " names)
  set(${output} "${names}" PARENT_SCOPE)
endfunction()

# pe_section_after(<text> <start> <output>): the part of <text> from the end
# of <start> up to the first blank line; "" when <start> is not in it.
function(pe_section_after text start output)
  string(FIND "${text}" "${start}" begin)
  if(begin EQUAL -1)
    set(${output} "" PARENT_SCOPE)
    return()
  endif()
  string(LENGTH "${start}" start_length)
  math(EXPR begin "${begin} + ${start_length}")
  string(SUBSTRING "${text}" ${begin} -1 rest)
  string(FIND "${rest}" "\n\n" end)
  string(SUBSTRING "${rest}" 0 ${end} section)
  set(${output} "${section}" PARENT_SCOPE)
endfunction()

# pe_export_names(<headers> <output>): the names in the export name table of
# the `objdump -p` text <headers>, in the table's order; none when the module
# exports no names.
function(pe_export_names headers output)
  set(names "")
  string(FIND "${headers}" "[Ordinal/Name Pointer] Table" start)
  if(NOT start EQUAL -1)
    string(SUBSTRING "${headers}" ${start} -1 table)
    # "\t[  12] _ZN4Util6StatusC1ElPKc": one line per exported name.
    matches_without("${table}" "\n\t\\[ *[0-9]+\\] [^\n]+" "^\n\t\\[ *[0-9]+\\] " names)
  endif()
  set(${output} "${names}" PARENT_SCOPE)
endfunction()

# pe_imported_dlls(<headers> <output>): the DLLs that the module imports from
# at its start, as its import directory names them ("\tDLL Name: KERNEL32.dll").
function(pe_imported_dlls headers output)
  matches_without("${headers}" "\tDLL Name: [^\n]+" "^\tDLL Name: " dlls)
  set(${output} "${dlls}" PARENT_SCOPE)
endfunction()

# pe_import_entries(<headers> <dll> <output>): the lines of the imports from
# <dll>, "<thunk>\t <hint or ordinal>  <name>", as in
# "\t1341d8\t   53  _ZN4Util6StatusD1Ev"; none when nothing is imported from it.
function(pe_import_entries headers dll output)
  pe_section_after("${headers}" "DLL Name: ${dll}\n" imports)
  string(FIND "${imports}" "\n " next_module)
  string(SUBSTRING "${imports}" 0 ${next_module} imports)
  string(REGEX MATCHALL "\t[0-9a-f]+\t +[0-9]+ +[^\n]+" entries "${imports}")
  set(${output} "${entries}" PARENT_SCOPE)
endfunction()

# pe_import_name(<entry> <output>): the name of one of those lines; "<none>"
# for an import by ordinal.
function(pe_import_name entry output)
  string(REGEX REPLACE "^\t[0-9a-f]+\t +[0-9]+ +" "" name "${entry}")
  set(${output} "${name}" PARENT_SCOPE)
endfunction()

# name_list(<file> <output>): the names of a list file, the first field of
# each line that is neither blank nor a "#" comment; what follows a name on
# its line is the declaration it stands for.
function(name_list file output)
  file(STRINGS "${file}" lines REGEX "^[^# \t]")
  matches_without("${lines}" "[^;]+" "[ \t].*$" names)
  set(${output} "${names}" PARENT_SCOPE)
endfunction()

# name_pairs(<file> <first> <second>): the first two fields of each line of
# a list file that holds two names a line (KarvelExports.txt), in order;
# what follows them on the line is the declaration they stand for.
function(name_pairs file first second)
  file(STRINGS "${file}" lines REGEX "^[^# \t]")
  set(firsts "")
  set(seconds "")
  foreach(line ${lines})
    if(NOT line MATCHES "^([^ \t]+)[ \t]+([^ \t]+)")
      message(FATAL_ERROR "${file}: a line without two names: ${line}")
    endif()
    list(APPEND firsts "${CMAKE_MATCH_1}")
    list(APPEND seconds "${CMAKE_MATCH_2}")
  endforeach()
  set(${first} "${firsts}" PARENT_SCOPE)
  set(${second} "${seconds}" PARENT_SCOPE)
endfunction()
