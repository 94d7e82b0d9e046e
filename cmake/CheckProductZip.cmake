# Fails unless the product ZIP of the windows-x86 build holds the very
# Karvel.dll that its Wine suites ran (bin/msvc/Karvel.dll), and the host
# program and its bridge beside it, byte for byte, each with its debug
# information; the host team's README, the licence, the third-party notices
# and the changelog at its top, the notices covering every library linked
# into a module of the ZIP; every PE file in it fit to ship
# (ShippedFiles.cmake); and no stand-in. And unless the stand-ins' ZIP beside
# it holds the stand-ins. With PRESET_BUILD, the build of the windows-x86-msvc
# preset alone, also unless that build made the very Karvel.dll, bridge and
# stand-in face that the suites ran, with their PDBs, and its ZIP holds the
# product ZIP's files, byte for byte, but for the host program and its bridge.
#   cmake -DBUILD=<windows-x86 build folder> [-DPRESET_BUILD=<windows-x86-msvc build folder>]
#         -P CheckProductZip.cmake
cmake_minimum_required(VERSION 3.20)
get_filename_component(BUILD ${BUILD} ABSOLUTE)
get_filename_component(source ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(msvc_build ${BUILD}/msvc/build)
file(GLOB zips ${BUILD}/Karvel-*-win32.zip)
list(LENGTH zips count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${BUILD} should hold one product ZIP, Karvel-<version>-win32.zip; it holds: ${zips}")
endif()
set(zip ${zips})
string(REGEX REPLACE ".*/(Karvel-.*-win32)\\.zip$" "\\1" name ${zip})
set(stand_ins_zip ${BUILD}/${name}-standins-NOT-FOR-SHIPPING.zip)
foreach(file ${zip} ${stand_ins_zip})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "there is no ${file}")
  endif()
endforeach()
set(unpacked ${BUILD}/product-zip-check)
file(REMOVE_RECURSE ${unpacked})
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${zip}")
endif()
set(root ${unpacked}/${name})
foreach(pair "bin/Karvel.dll=${BUILD}/bin/msvc/Karvel.dll" "bin/Karvel.pdb=${msvc_build}/bin/Karvel.pdb"
             "bin/karvel.exe=${BUILD}/bin/msvc/karvel.exe" "bin/karvel.exe.debug=${BUILD}/bin/msvc/karvel.exe.debug"
             "bin/KarvelHostBridge.dll=${BUILD}/bin/msvc/KarvelHostBridge.dll"
             "bin/KarvelHostBridge.pdb=${msvc_build}/bin/KarvelHostBridge.pdb"
             "README.txt=${msvc_build}/README.txt" "LICENSE.txt=${source}/LICENSE"
             "THIRD-PARTY-NOTICES.txt=${source}/Distribution/THIRD-PARTY-NOTICES.txt"
             "CHANGELOG.txt=${source}/CHANGELOG")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 shipped)
  list(GET pair 1 tested)
  if(NOT EXISTS ${root}/${shipped})
    message(FATAL_ERROR "${zip} holds no ${shipped}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${root}/${shipped} ${tested} RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${zip}'s ${shipped} is not ${tested}")
  endif()
endforeach()
file(GLOB_RECURSE stand_ins ${root}/*VemoUtilities* ${root}/*dbtool9* ${root}/*DBToolsScript*)
if(stand_ins)
  message(FATAL_ERROR "${zip} holds stand-ins: ${stand_ins}")
endif()

# The changelog tells of this release first.
include(${msvc_build}/KarvelRelease.cmake)
file(STRINGS ${root}/CHANGELOG.txt releases REGEX "^[0-9]+\\.[0-9]+\\.[0-9]+$")
list(GET releases 0 newest)
if(NOT newest STREQUAL KARVEL_VERSION)
  message(FATAL_ERROR "${zip}'s CHANGELOG.txt begins with release ${newest}, not with this one, ${KARVEL_VERSION}")
endif()

# Every PE file in it, as a host's release process takes it, numbered as
# the builds that made them numbered themselves.
file(STRINGS ${BUILD}/KarvelBuildNumber.txt outer_number)
file(STRINGS ${msvc_build}/KarvelBuildNumber.txt nested_number)
if(NOT outer_number STREQUAL nested_number)
  message(FATAL_ERROR "${BUILD} numbered its build ${outer_number}, ${msvc_build} ${nested_number}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/ShippedFiles.cmake)
file(GLOB_RECURSE modules ${root}/*.dll ${root}/*.exe)
set(problems "")
foreach(module ${modules})
  shipped_file_problems(${module} ${root}/bin/Karvel.dll module_problems)
  string(APPEND problems "${module_problems}")
endforeach()
if(problems)
  message(FATAL_ERROR "${zip} holds files not fit to ship:${problems}")
endif()
file(STRINGS ${BUILD}/KarvelShippedMaps.txt shipped_maps)
string(REGEX MATCHALL "bin/[^=,]+" mapped "${shipped_maps}")
foreach(module ${modules})
  file(RELATIVE_PATH module ${root} ${module})
  if(NOT module IN_LIST mapped)
    message(FATAL_ERROR "${zip}'s ${module} has no link map, so nothing tells what it links in")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -DNOTICES=${root}/THIRD-PARTY-NOTICES.txt -DMAPS=${shipped_maps}
                        -P ${CMAKE_CURRENT_LIST_DIR}/CheckNotices.cmake RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${zip}'s THIRD-PARTY-NOTICES.txt lacks a notice")
endif()

# The stand-ins' ZIP: enough to run the product without the closed libraries.
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${stand_ins_zip} WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${stand_ins_zip}")
endif()
foreach(file bin/VemoUtilities.dll bin/VemoUtilitiesCore.dll bin/dbtool9.dll bin/dbtool9a.dll bin/DBToolsScript.dll
             lib/VemoUtilities.lib include/Status.h include/TString.h include/UtilApi.h)
  if(NOT EXISTS ${unpacked}/${name}-standins-NOT-FOR-SHIPPING/${file})
    message(FATAL_ERROR "${stand_ins_zip} holds no ${file}")
  endif()
endforeach()

if(DEFINED PRESET_BUILD)
  get_filename_component(PRESET_BUILD ${PRESET_BUILD} ABSOLUTE)
  foreach(module Karvel KarvelHostBridge VemoUtilities)
    foreach(tested ${BUILD}/bin/msvc/${module}.dll ${msvc_build}/bin/${module}.pdb)
      get_filename_component(file ${tested} NAME)
      execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${PRESET_BUILD}/bin/${file} ${tested}
        RESULT_VARIABLE differ)
      if(differ)
        message(FATAL_ERROR "${PRESET_BUILD}/bin/${file} is not ${tested}, of the modules that the suites ran")
      endif()
    endforeach()
  endforeach()
  set(preset_zip ${PRESET_BUILD}/${name}.zip)
  set(preset_unpacked ${unpacked}/preset)
  file(MAKE_DIRECTORY ${preset_unpacked})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${preset_zip} WORKING_DIRECTORY ${preset_unpacked}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${preset_zip}")
  endif()
  file(GLOB_RECURSE shipped LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
  file(GLOB_RECURSE alone LIST_DIRECTORIES false RELATIVE ${preset_unpacked}/${name} ${preset_unpacked}/${name}/*)
  set(host_program bin/karvel.exe bin/karvel.exe.debug bin/KarvelHostBridge.dll bin/KarvelHostBridge.pdb)
  set(want ${shipped})
  list(REMOVE_ITEM want ${host_program})
  list(SORT want)
  list(SORT alone)
  if(NOT alone STREQUAL want)
    message(FATAL_ERROR "${preset_zip} should hold ${zip}'s files but ${host_program}; it holds ${alone}")
  endif()
  foreach(file ${alone})
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${preset_unpacked}/${name}/${file} ${root}/${file}
      RESULT_VARIABLE differ)
    if(differ)
      message(FATAL_ERROR "${preset_zip}'s ${file} is not ${zip}'s")
    endif()
  endforeach()
  message(STATUS "${PRESET_BUILD} made the tested modules, and its ZIP holds the product's files but the host program")
endif()

file(REMOVE_RECURSE ${unpacked})
message(STATUS "${zip} holds the tested Karvel.dll, karvel.exe and its bridge, each fit to ship, and its notices")
