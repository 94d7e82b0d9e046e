# The Microsoft-ABI Karvel.dll in the MinGW build: the product build, nested
# in msvc/build and configured by the windows-x86-msvc preset alone, so that
# it makes the very files that the preset makes by itself. It takes nothing
# from this build. This build runs its modules in bin/msvc/, where this
# build's test programs and stand-ins join them (karvel_test_layout,
# Testing/KarvelTesting.cmake, fills its folders): there VemoUtilities.dll
# is the Microsoft-ABI face, which answers Karvel.dll's Microsoft names and
# hands every call to the MinGW stand-in beside it, VemoUtilitiesCore.dll,
# which this build's programs there import by that name: one stand-in for
# both kinds of caller in one process.
include(ExternalProject)

set(KARVEL_MSVC_BIN ${CMAKE_BINARY_DIR}/bin/msvc)
set(KARVEL_MSVC_BUILD ${CMAKE_BINARY_DIR}/msvc/build)

ExternalProject_Add(karvel_msvc
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${KARVEL_MSVC_BUILD}
  CONFIGURE_COMMAND ${CMAKE_COMMAND} --preset windows-x86-msvc -S ${PROJECT_SOURCE_DIR} -B ${KARVEL_MSVC_BUILD}
  INSTALL_COMMAND ""
  # Its sources are this tree's: let its own build decide what is stale.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${KARVEL_MSVC_BUILD}/bin/Karvel.dll ${KARVEL_MSVC_BUILD}/bin/VemoUtilities.dll
                   ${KARVEL_MSVC_BUILD}/bin/karvel_msabi_tests.exe ${KARVEL_MSVC_BUILD}/bin/KarvelHostBridge.dll)

# The nested build's own tests (its tables, its objects, its package, its
# reproducibility) run with this build's: its DLL is the one the suites here
# run and the ZIP holds.
add_test(NAME karvel_msvc_build_tests COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${KARVEL_MSVC_BUILD} --output-on-failure)

# The MinGW programs call Karvel.dll's Microsoft names through this import
# library: each GCC name stands for the Microsoft name of the same member,
# as KarvelExports.txt pairs them.
include(${PROJECT_SOURCE_DIR}/cmake/ModuleTables.cmake)
name_pairs(${KARVEL_EXPORTS_LIST} microsoft_names gcc_names)
set(aliases "; Karvel.dll of the Microsoft-ABI build, as MinGW programs call it (KarvelExports.txt)\n")
string(APPEND aliases "LIBRARY Karvel.dll\nEXPORTS\n")
foreach(gcc_name microsoft_name IN ZIP_LISTS gcc_names microsoft_names)
  string(APPEND aliases "    ${gcc_name} == ${microsoft_name}\n")
endforeach()
set(KARVEL_MSVC_ALIASES ${CMAKE_BINARY_DIR}/msvc/KarvelMsAbi.def)
# Written only when it changes, so that the import library is made again
# only then.
set(written "")
if(EXISTS ${KARVEL_MSVC_ALIASES})
  file(READ ${KARVEL_MSVC_ALIASES} written)
endif()
if(NOT written STREQUAL aliases)
  file(WRITE ${KARVEL_MSVC_ALIASES} "${aliases}")
endif()
karvel_import_library(KarvelMsAbi DEF ${KARVEL_MSVC_ALIASES} OUTPUT libKarvelMsAbi.a)
# Karvel.h and its export header, as the MinGW library gives them.
target_include_directories(KarvelMsAbi INTERFACE $<TARGET_PROPERTY:Karvel,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(KarvelMsAbi INTERFACE VemoUtilitiesInterface VemoUtilitiesCore)
