# Writes a module-definition file that lists every name a DLL exports, for
# dlltool to make a delay-import library of it.
#   cmake -DOBJDUMP=<objdump> -DMODULE=<name.dll> -DOUTPUT=<file.def> -P WriteModuleDefinition.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ModuleTables.cmake)
pe_module_export_names(${OBJDUMP} ${MODULE} exports)
if(NOT exports)
  message(FATAL_ERROR "${MODULE} exports no names")
endif()
get_filename_component(name ${MODULE} NAME)
set(text "LIBRARY ${name}\nEXPORTS\n")
foreach(export ${exports})
  string(APPEND text "    ${export}\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
