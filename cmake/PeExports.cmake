# The names a Windows module exports, read from what `objdump -p` prints of
# it: for the scripts that check export tables and those that write import
# libraries and forwarders from them.

# pe_export_names(<headers> <output>): the names in the export name table of
# the `objdump -p` text <headers>, in the table's order; none when the module
# exports no names.
function(pe_export_names headers output)
  set(names "")
  string(FIND "${headers}" "[Ordinal/Name Pointer] Table" start)
  if(NOT start EQUAL -1)
    string(SUBSTRING "${headers}" ${start} -1 table)
    # "\t[  12] _ZN4Util6StatusC1ElPKc": one line per exported name.
    string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\n]+" entries "${table}")
    foreach(entry ${entries})
      string(REGEX REPLACE "^\n\t\\[ *[0-9]+\\] " "" name "${entry}")
      list(APPEND names "${name}")
    endforeach()
  endif()
  set(${output} "${names}" PARENT_SCOPE)
endfunction()

# pe_module_export_names(<objdump> <module> <output>): the same, read from the
# module file; a module that cannot be read fails the script.
function(pe_module_export_names objdump module output)
  execute_process(COMMAND ${objdump} -p ${module} OUTPUT_VARIABLE headers RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot read the export table of ${module}")
  endif()
  pe_export_names("${headers}" names)
  set(${output} "${names}" PARENT_SCOPE)
endfunction()
