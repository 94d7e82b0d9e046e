# Builds Karvel.dll, the host program's bridge and the stand-in face of the
# utility library from two copies of the source tree in two folders of
# different names and depths, each configured by the windows-x86-msvc
# preset: one in that preset's build folder, the other where windows-x86
# nests its product build. Fails unless both give the same DLLs and PDBs,
# byte for byte, and the same as this build (SHIPPED, its folder of modules).
#   cmake -DSOURCE=<tree> -DWORK=<scratch dir> -DSHIPPED=<bin folder>
#         -DBUILD_NUMBER_FILE=<its build's KarvelBuildNumber.txt> -P CheckReproducible.cmake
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

# The copies have no history to count: they are given this build's number.
file(STRINGS ${BUILD_NUMBER_FILE} build_number LIMIT_COUNT 1)
file(GLOB entries LIST_DIRECTORIES true RELATIVE ${SOURCE} ${SOURCE}/*)
list(REMOVE_ITEM entries build .git)
set(modules Karvel.dll Karvel.pdb KarvelHostBridge.dll KarvelHostBridge.pdb VemoUtilities.dll VemoUtilities.pdb)
set(built "")
foreach(layout "a/karvel;build/windows-x86-msvc" "checkout-of-another-name/deeper/tree;build/windows-x86/msvc/build")
  list(GET layout 0 tree)
  list(GET layout 1 build_folder)
  set(copy ${WORK}/${tree})
  foreach(entry ${entries})
    file(COPY ${SOURCE}/${entry} DESTINATION ${copy})
  endforeach()
  set(build ${copy}/${build_folder})
  run(${CMAKE_COMMAND} --preset windows-x86-msvc -S ${copy} -B ${build} -DBUILD_TESTING=OFF
      -DKARVEL_BUILD_NUMBER=${build_number})
  run(${CMAKE_COMMAND} --build ${build} --target Karvel KarvelHostBridge VemoUtilities)
  list(APPEND built ${build}/bin)
endforeach()
list(GET built 0 first)
list(GET built 1 second)
foreach(module ${modules})
  same(${first}/${module} ${second}/${module})
  same(${first}/${module} ${SHIPPED}/${module})
endforeach()
message(STATUS "${modules} built the same in both layouts, in two folders, as in this build")
