#!/bin/sh
# RelativeCompile.sh SOURCE_DIR BINARY_DIR SOURCE_LINK COMPILER ARGUMENT...
# Runs the compiler with every argument that lies in the source or the build
# tree written relative to the build folder, the current folder of every
# build command; SOURCE_LINK is the link there to the source tree, so that a
# file of the tree has the same path from any build folder.
#
# clang 14 writes its whole command line into each object's CodeView build
# record (only clang 15 can leave it out). The PDB holds those records, its
# identity is a hash of its content, and the DLL carries that identity; in
# Microsoft's ABI clang also names each anonymous namespace after a hash of
# the compiled file's path as given, which types' names carry into the DLL.
# With the builder's folders on the command line, or a path to the tree that
# depends on where the build folder lies, two builds of one commit would
# make different DLLs. Through the link they make the same bytes.
set -eu
source=$1
binary=$2
link=$3
shift 3
compiler=$1
shift
# The build tree may lie inside the source tree: it is tried first.
for argument; do
    shift
    case $argument in
    "$binary"/*) argument=${argument#"$binary"/} ;;
    -I"$binary"/*) argument=-I${argument#-I"$binary"/} ;;
    "$source"/*) argument=$link/${argument#"$source"/} ;;
    -I"$source"/*) argument=-I$link/${argument#-I"$source"/} ;;
    esac
    set -- "$@" "$argument"
done
exec "$compiler" "$@"
