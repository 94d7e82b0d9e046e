# The seam between Karvel.dll and the two closed libraries that it links: the
# imported targets Closed::VemoUtilities and Closed::dbtool9. They come from
# the maker's and the vendor's own import libraries in the folder that
# KARVEL_CLOSED_LIBRARIES names, or, when it is empty, from the stand-ins of
# this tree (which must be added first).
set(KARVEL_CLOSED_LIBRARIES "" CACHE PATH
    "Folder of the real VemoUtilities.lib and dbtool9.lib; empty builds and links the stand-ins")

function(karvel_closed_library name interface)
  if(KARVEL_CLOSED_LIBRARIES)
    set(library ${KARVEL_CLOSED_LIBRARIES}/${name}.lib)
    if(NOT EXISTS ${library})
      message(FATAL_ERROR "KARVEL_CLOSED_LIBRARIES: there is no ${library}")
    endif()
    add_library(Closed::${name} SHARED IMPORTED GLOBAL)
    set_target_properties(Closed::${name} PROPERTIES IMPORTED_IMPLIB ${library})
    if(EXISTS ${KARVEL_CLOSED_LIBRARIES}/${name}.dll)
      set_target_properties(Closed::${name} PROPERTIES IMPORTED_LOCATION ${KARVEL_CLOSED_LIBRARIES}/${name}.dll)
    endif()
    target_link_libraries(Closed::${name} INTERFACE ${interface})
  else()
    add_library(Closed::${name} ALIAS ${name})
  endif()
endfunction()
