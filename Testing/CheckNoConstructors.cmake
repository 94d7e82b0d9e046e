# Fails when any of OBJECTS (a ;-list of object files) holds a static
# constructor table: .ctors (GCC's PE/COFF), .CRT$XC* (Microsoft's) or
# .init_array (ELF). Loading the
# library must run none of its own code.
#   cmake -DOBJDUMP=<objdump> -DOBJECTS=<files> -P CheckNoConstructors.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/ModuleTables.cmake)

foreach(object IN LISTS OBJECTS)
  # A compiled resource holds no code.
  if(object MATCHES "\\.res$")
    continue()
  endif()
  module_tool_output(${OBJDUMP} ${object} sections -h)
  if(sections MATCHES "[ \t](\\.ctors|\\.init_array|\\.CRT\\$XC)[^ \t\n]*")
    message(FATAL_ERROR "${object} has a constructor table (${CMAKE_MATCH_1}): a static object needs construction at load")
  endif()
  message(STATUS "${object}: no constructor table")
endforeach()
