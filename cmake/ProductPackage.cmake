# The product ZIP and the stand-ins' ZIP, made here, in the build that ran
# the Wine suites: Karvel.dll, its PDB, import library, headers and CMake
# package are the nested Microsoft-ABI build's install component Karvel, the
# very files that bin/msvc/ holds copies of and the suites ran, and the host
# program beside it is this build's. Nothing is built again for the package.
#   cpack --preset windows-x86             Karvel-<version>-win32.zip
#   cpack --preset windows-x86-standins    Karvel-<version>-win32-standins-NOT-FOR-SHIPPING.zip
set(msvc_build ${CMAKE_BINARY_DIR}/msvc/build)

# What this build adds to the product, beside Karvel.dll in bin/: the modules
# that an operator runs with it and that the maker's and the vendor's DLLs do
# not bring, each with its debug information. A module that ships with the
# product is added to this list.
set(product_modules karvel_msabi)
install(TARGETS ${product_modules} RUNTIME DESTINATION bin COMPONENT Product)
foreach(module ${product_modules})
  install(FILES $<TARGET_FILE:${module}>.debug DESTINATION bin COMPONENT Product)
endforeach()
# The rest is the nested build's, installed from there into the same place:
# Karvel.dll and all that a host builds with (its component Karvel) and the
# host program's bridge to it, in its ABI (its component HostProgram). So
# `cmake --install` of this build lays out what the ZIP holds, which is made
# from this component alone.
install(CODE "
  foreach(component Karvel HostProgram)
    execute_process(COMMAND \"${CMAKE_COMMAND}\" --install \"${msvc_build}\" --component \${component}
                            --prefix \"\${CMAKE_INSTALL_PREFIX}\" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR \"the install of ${msvc_build}'s component \${component} failed\")
    endif()
  endforeach()" COMPONENT Product)

# The modules that ship and their link maps, from which a test checks the
# notices of what each links in (cmake/CheckNotices.cmake), which the check
# of the ZIP reads here too.
string(JOIN "," shipped_maps "bin/karvel.exe=${KARVEL_LINK_MAPS}/karvel_msabi.map"
       "bin/Karvel.dll=${msvc_build}/maps/Karvel.map" "bin/KarvelHostBridge.dll=${msvc_build}/maps/KarvelHostBridge.map")
file(WRITE ${CMAKE_BINARY_DIR}/KarvelShippedMaps.txt "${shipped_maps}\n")
set(notices ${PROJECT_SOURCE_DIR}/Distribution/THIRD-PARTY-NOTICES.txt)
set(notices_check ${PROJECT_SOURCE_DIR}/cmake/CheckNotices.cmake)
add_test(NAME karvel_third_party_notices
  COMMAND ${CMAKE_COMMAND} -DNOTICES=${notices} -DMAPS=${shipped_maps} -P ${notices_check})
# The check against maps of modules that link what the notices do not cover:
# a GNU ld map with a library of no notice beside the JSON library and no GCC
# runtime, and an lld map with a member that this build did not compile.
set(unfit ${CMAKE_BINARY_DIR}/notices-check/maps)
file(WRITE ${unfit}/gnu.map "Archive member included to satisfy reference by file (symbol)\n\n"
  "/usr/lib/libunknown.a(unknown.o)\n                              Tools/main.obj (Unknown)\n\n"
  "Memory Configuration\n\nLinker script and memory map\n\nLOAD Tools/main.obj\n"
  " .text$_ZN8nlohmann6detail5lexerE 0x00401000 0x10 Tools/main.obj\n")
file(WRITE ${unfit}/lld.map "Address  Size     Align Out     In      Symbol\n00001000 00000010    16 .text\n"
  "00001000 00000010    16         stray.obj:(.text)\n")
add_test(NAME karvel_third_party_notices_check_names_each_misfit
  COMMAND ${CMAKE_COMMAND} -DNOTICES=${notices} -DMAPS=bin/karvel.exe=${unfit}/gnu.map,bin/Karvel.dll=${unfit}/lld.map
          -P ${notices_check})
string(JOIN ".*" misfits "bin/karvel.exe links /usr/lib/libunknown.a, which is no library with a notice"
       "the notice of GCC runtime libraries \\(libstdc\\+\\+, libgcc\\) names bin/karvel.exe, which does not link it"
       "bin/Karvel.dll links stray.obj, which is no library with a notice")
set_tests_properties(karvel_third_party_notices_check_names_each_misfit PROPERTIES PASS_REGULAR_EXPRESSION "${misfits}")

# The stand-ins of the closed libraries, for trying the product without the
# maker's SDK and the vendor's tools: the nested build's face of the utility
# library (component StandIns) and, from this build, the stand-in that the
# face hands every call to, under the name the face imports, and the tools.
install(FILES $<TARGET_FILE:VemoUtilities> DESTINATION bin RENAME VemoUtilitiesCore.dll
  COMPONENT StandInTools EXCLUDE_FROM_ALL)
foreach(module dbtool9 dbtool9a DBToolsScript)
  install(FILES $<TARGET_FILE:${module}> DESTINATION bin COMPONENT StandInTools EXCLUDE_FROM_ALL)
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/ProductZip.cmake)
karvel_product_zip("${CMAKE_BINARY_DIR};Karvel;Product;/")

# The stand-ins' ZIP has a CPack configuration of its own: the product's,
# but for its contents and its name, which says that nobody ships it.
file(WRITE ${CMAKE_BINARY_DIR}/CPackStandInsConfig.cmake
  "include(\"${CMAKE_BINARY_DIR}/CPackConfig.cmake\")\n"
  "set(CPACK_PACKAGE_FILE_NAME Karvel-${PROJECT_VERSION}-win32-standins-NOT-FOR-SHIPPING)\n"
  "set(CPACK_INSTALL_CMAKE_PROJECTS \"${msvc_build};Karvel;StandIns;/;${CMAKE_BINARY_DIR};Karvel;StandInTools;/\")\n")
