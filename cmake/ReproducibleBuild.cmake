# The Microsoft-ABI modules come out the same, byte for byte, from any
# checkout of one commit in any folder, whatever the build folder: the
# windows-x86-msvc preset's build/windows-x86-msvc and the product build
# nested in windows-x86, build/windows-x86/msvc/build, give the same files.
#
# Nothing of the builder's folders, nor of where the build folder lies, reaches
# an object or a module. The compiler sees the tree through a link in the
# build folder, karvel, so that every file of the tree has the same path
# from every build folder (RelativeCompile.sh): clang writes its whole
# command line into each object's CodeView build record, and in Microsoft's
# ABI it names an anonymous namespace after a hash of the path of the file
# compiled, which reaches the DLL in the names of types. The compiler
# records "." as its folder for the debug information and the coverage map;
# objects carry no time stamp (-mno-incremental-linker-compatible); the
# linker stamps each module with a hash of its content (/Brepro), names the
# PDB without its folder (/pdbaltpath), and makes the PDB's relative paths
# absolute against a fixed folder instead of the builder's, C:\ standing
# for the build folder, so that the tree's files are in C:\karvel
# (/pdbsourcepath). The PDB's identity, which the DLL's debug directory
# carries, is a hash of the PDB's content, so it follows.
set(source_link karvel)
file(CREATE_LINK ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/${source_link} SYMBOLIC)
set(launcher sh ${PROJECT_SOURCE_DIR}/cmake/RelativeCompile.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
    ${source_link})
set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
add_compile_options(-ffile-compilation-dir=. -mno-incremental-linker-compatible)
add_link_options(-Wl,-Brepro -Wl,-pdbaltpath:%_PDB% -Wl,-pdbsourcepath:C:/)
