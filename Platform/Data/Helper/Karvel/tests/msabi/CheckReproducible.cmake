# Builds Karvel.dll from two copies of the source tree in two folders of
# different names and depths, each build folder at the same place in its copy
# as this build's in its tree, and fails unless both give the same DLL and
# PDB, byte for byte, and the same DLL as this build (SHIPPED).
#   cmake -DSOURCE=<tree> -DBUILD_FROM_SOURCE=<relative folder> -DWORK=<scratch dir>
#         -DSHIPPED=<Karvel.dll> -DBUILD_NUMBER_FILE=<its build's KarvelBuildNumber.txt>
#         -DBUILD_TYPE=<type> -DGENERATOR=<generator> -P CheckReproducible.cmake
file(REMOVE_RECURSE ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/RunChecked.cmake)
# same(<a> <b>): fails, naming the first bytes that differ, unless equal.
function(same a b)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${a} ${b} RESULT_VARIABLE differ)
  if(differ)
    execute_process(COMMAND cmp -l ${a} ${b} OUTPUT_VARIABLE bytes ERROR_QUIET)
    string(SUBSTRING "${bytes}" 0 600 bytes)
    message(FATAL_ERROR "${a} and ${b} differ; offset (from 1) and octal bytes:\n${bytes}")
  endif()
endfunction()

# A build folder outside its tree has no place in a copy: the copies then
# build in build/, and only compare with each other.
set(compare_shipped TRUE)
if(BUILD_FROM_SOURCE MATCHES "^\\.\\.")
  set(BUILD_FROM_SOURCE build)
  set(compare_shipped FALSE)
endif()

# The copies have no history to count: they are given this build's number.
file(STRINGS ${BUILD_NUMBER_FILE} build_number LIMIT_COUNT 1)
file(GLOB entries LIST_DIRECTORIES true RELATIVE ${SOURCE} ${SOURCE}/*)
list(REMOVE_ITEM entries build .git)
set(dlls "")
foreach(tree a/karvel checkout-of-another-name/deeper/tree)
  set(copy ${WORK}/${tree})
  foreach(entry ${entries})
    file(COPY ${SOURCE}/${entry} DESTINATION ${copy})
  endforeach()
  set(build ${copy}/${BUILD_FROM_SOURCE})
  run(${CMAKE_COMMAND} -S ${copy} -B ${build} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
      -DCMAKE_TOOLCHAIN_FILE=${copy}/cmake/toolchains/clang-msvc-i686.cmake -DBUILD_TESTING=OFF
      -DKARVEL_BUILD_NUMBER=${build_number})
  run(${CMAKE_COMMAND} --build ${build} --target Karvel)
  list(APPEND dlls ${build}/bin/Karvel.dll)
endforeach()
list(GET dlls 0 first)
list(GET dlls 1 second)
same(${first} ${second})
string(REGEX REPLACE "dll$" "pdb" first_pdb ${first})
string(REGEX REPLACE "dll$" "pdb" second_pdb ${second})
same(${first_pdb} ${second_pdb})
if(compare_shipped)
  same(${first} ${SHIPPED})
endif()
message(STATUS "Karvel.dll and Karvel.pdb built the same in two folders")
