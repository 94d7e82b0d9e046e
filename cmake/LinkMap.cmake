# karvel_link_map(<target>): the linker writes the map of the module
# <target>, what went into it, to maps/<target>.map in the build folder, from
# which CheckNotices.cmake tells the third-party libraries linked into a
# module that ships. The path is given relative to the build folder, where
# every link runs: lld writes its command line into the PDB, whose identity
# the DLL carries, and no builder's folder may reach that.
set(KARVEL_LINK_MAPS ${CMAKE_BINARY_DIR}/maps)
file(MAKE_DIRECTORY ${KARVEL_LINK_MAPS})
function(karvel_link_map target)
  set(map maps/${target}.map)
  if(KARVEL_MS_ABI)
    target_link_options(${target} PRIVATE -Wl,-lldmap:${map})
  else()
    target_link_options(${target} PRIVATE -Wl,-Map=${map})
  endif()
endfunction()
