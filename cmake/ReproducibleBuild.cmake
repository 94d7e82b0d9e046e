# The Microsoft-ABI modules come out the same, byte for byte, from two
# checkouts of one commit in any two folders, as long as each build folder
# lies at the same place in its tree (the presets put it at build/<preset>).
#
# Nothing of the builder's folders reaches an object or a module: the compiler
# sees the tree's files by relative paths (RelativeCompile.sh) and records "."
# as its folder for the debug information and the coverage map; objects carry
# no time stamp (-mno-incremental-linker-compatible); the linker stamps each
# module with a hash of its content (/Brepro), names the PDB without its
# folder (/pdbaltpath), and makes the PDB's relative paths absolute against a
# fixed folder of its own instead of the builder's, C:\karvel standing for the
# tree's root (/pdbsourcepath). The PDB's identity, which the DLL's debug
# directory carries, is a hash of the PDB's content, so it follows.
file(RELATIVE_PATH source_from_build ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
file(RELATIVE_PATH build_from_source ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
string(REGEX REPLACE "/$" "" source_from_build "${source_from_build}")
if(source_from_build STREQUAL "")
  set(source_from_build .)
endif()
set(launcher sh ${PROJECT_SOURCE_DIR}/cmake/RelativeCompile.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
    ${source_from_build})
set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
add_compile_options(-ffile-compilation-dir=. -mno-incremental-linker-compatible)
add_link_options(-Wl,-Brepro -Wl,-pdbaltpath:%_PDB% -Wl,-pdbsourcepath:C:/karvel/${build_from_source})
