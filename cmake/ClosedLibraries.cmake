# The seam between Karvel.dll and the two closed libraries that it links: the
# imported targets Closed::VemoUtilities and Closed::dbtool9. They come from
# the maker's and the vendor's own import libraries in the folder that
# KARVEL_CLOSED_LIBRARIES names, or, when it is empty, from the stand-ins of
# this tree (which must be added first).
set(KARVEL_CLOSED_LIBRARIES "" CACHE PATH
    "Folder of the real VemoUtilities.lib and dbtool9.lib; empty builds and links the stand-ins")

include(GenerateExportHeader)

# karvel_closed_library(<name> <interface>)
# Makes Closed::<name>. When <interface> marks the module's exports with a
# macro (its properties KARVEL_EXPORT_MACRO and KARVEL_EXPORT_HEADER), the
# header that defines it is generated here, for the module that this build
# links: an export in the module's own build, which CMake marks with
# <name>_EXPORTS, and an import everywhere else.
function(karvel_closed_library name interface)
  if(KARVEL_CLOSED_LIBRARIES)
    set(library ${KARVEL_CLOSED_LIBRARIES}/${name}.lib)
    if(NOT EXISTS ${library})
      message(FATAL_ERROR "KARVEL_CLOSED_LIBRARIES: there is no ${library}")
    endif()
    add_library(Closed::${name} SHARED IMPORTED GLOBAL)
    set_target_properties(Closed::${name} PROPERTIES IMPORTED_IMPLIB ${library} DEFINE_SYMBOL ${name}_EXPORTS)
    if(EXISTS ${KARVEL_CLOSED_LIBRARIES}/${name}.dll)
      set_target_properties(Closed::${name} PROPERTIES IMPORTED_LOCATION ${KARVEL_CLOSED_LIBRARIES}/${name}.dll)
    endif()
    target_link_libraries(Closed::${name} INTERFACE ${interface})
    set(module Closed::${name})
  else()
    add_library(Closed::${name} ALIAS ${name})
    set(module ${name})
  endif()
  get_target_property(export_header ${interface} KARVEL_EXPORT_HEADER)
  if(export_header)
    get_target_property(export_macro ${interface} KARVEL_EXPORT_MACRO)
    generate_export_header(${module} BASE_NAME ${name} EXPORT_MACRO_NAME ${export_macro}
      EXPORT_FILE_NAME ${export_header})
  endif()
endfunction()
