#!/bin/sh
# RelativeCompile.sh SOURCE_DIR BINARY_DIR RELATIVE_SOURCE_DIR COMPILER ARGUMENT...
# Runs the compiler with every argument that lies in the source or the build
# tree written relative to the build folder, the current folder of every
# build command; RELATIVE_SOURCE_DIR is the source tree from there.
#
# clang 14 writes its whole command line into each object's CodeView build
# record (only clang 15 can leave it out). The PDB holds those records, its
# identity is a hash of its content, and the DLL carries that identity: with
# the builder's folders on the command line, two checkouts of one commit
# would build different DLLs. Relative, they build the same bytes.
set -eu
source=$1
binary=$2
relative=$3
shift 3
compiler=$1
shift
# The build tree may lie inside the source tree: it is tried first.
for argument; do
    shift
    case $argument in
    "$binary"/*) argument=${argument#"$binary"/} ;;
    -I"$binary"/*) argument=-I${argument#-I"$binary"/} ;;
    "$source"/*) argument=$relative/${argument#"$source"/} ;;
    -I"$source"/*) argument=-I$relative/${argument#-I"$source"/} ;;
    esac
    set -- "$@" "$argument"
done
exec "$compiler" "$@"
