# KarvelTesting.cmake - how every folder registers its tests: test programs
# and scripts, the folders of the test layouts in both ABIs, the library's
# test programs, and the checks of a module's tables.
#
# Test programs: one CTest entry per program. In the Windows build every
# program runs under 32-bit Wine, in a prefix of the build's own, served by
# one wineserver for the whole run. The fixture makes the prefix's folder,
# which the server needs before anything else, and starts it persistent, with
# the prefix's services, and with their output away from CTest: a server or
# service that a test started would hold the test's output open, and CTest
# would wait for it to exit after every test. A server left running by a
# run that was cut short serves this one.

if(WIN32 AND CMAKE_CROSSCOMPILING AND NOT KARVEL_MS_ABI)
  find_program(KARVEL_WINE wine REQUIRED)
  find_program(KARVEL_WINESERVER wineserver REQUIRED)
  set(KARVEL_WINE_ENV WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
  set(CMAKE_CROSSCOMPILING_EMULATOR env ${KARVEL_WINE_ENV} ${KARVEL_WINE})

  string(JOIN " " wine_env ${KARVEL_WINE_ENV})
  add_test(NAME wine-start COMMAND sh -c
    "exec </dev/null >/dev/null 2>&1; mkdir -p ${CMAKE_BINARY_DIR}/wineprefix && { env ${wine_env} ${KARVEL_WINESERVER} --persistent || true; } && env ${wine_env} ${KARVEL_WINE} wineboot --init")
  set_tests_properties(wine-start PROPERTIES FIXTURES_SETUP wine)
  # wineserver --kill answers 1 when no server was left running.
  add_test(NAME wine-stop COMMAND sh -c "env ${wine_env} ${KARVEL_WINESERVER} --kill || true")
  set_tests_properties(wine-stop PROPERTIES FIXTURES_CLEANUP wine)
endif()

# The memcheck build runs every program of the tests under valgrind's
# memcheck: any error, and any leak of a block that nothing points to any
# more, gives the exit status below and fails the test. Programs that bring
# their own operator new keep it: valgrind would otherwise put its own there.
#
# An uninitialised value is found either way; where it came from is told only
# with KARVEL_MEMCHECK_ORIGINS, which costs the slowest tests about three
# quarters more time. Turn it on to follow up an error that memcheck reports
# (cmake --preset linux-x86-memcheck -DKARVEL_MEMCHECK_ORIGINS=ON).
option(KARVEL_MEMCHECK "Run the test programs under valgrind's memcheck" OFF)
option(KARVEL_MEMCHECK_ORIGINS "Have memcheck tell where each uninitialised value came from" OFF)
set(KARVEL_TEST_LAUNCHER "")
if(KARVEL_MEMCHECK)
  find_program(KARVEL_VALGRIND valgrind REQUIRED)
  set(KARVEL_TEST_LAUNCHER ${KARVEL_VALGRIND} --tool=memcheck --quiet --error-exitcode=99
      --leak-check=full --errors-for-leak-kinds=definite,indirect --num-callers=40
      --soname-synonyms=somalloc=nouserintercepts --suppressions=${CMAKE_SOURCE_DIR}/cmake/valgrind.supp)
  if(KARVEL_MEMCHECK_ORIGINS)
    list(APPEND KARVEL_TEST_LAUNCHER --track-origins=yes)
  endif()
endif()

set(KARVEL_TEST_TMPDIR ${CMAKE_BINARY_DIR}/tmp)
file(MAKE_DIRECTORY ${KARVEL_TEST_TMPDIR})

# karvel_add_test(NAME <name> COMMAND <target> [args...])
# Registers a test that runs a program of this build (under Wine on Windows,
# under memcheck in the memcheck build).
function(karvel_add_test)
  cmake_parse_arguments(ARG "" "NAME" "COMMAND" ${ARGN})
  list(GET ARG_COMMAND 0 program)
  if(KARVEL_TEST_LAUNCHER AND TARGET ${program})
    list(REMOVE_AT ARG_COMMAND 0)
    add_test(NAME ${ARG_NAME} COMMAND ${KARVEL_TEST_LAUNCHER} $<TARGET_FILE:${program}> ${ARG_COMMAND})
  else()
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_COMMAND})
  endif()
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    set_tests_properties(${ARG_NAME} PROPERTIES FIXTURES_REQUIRED wine)
  else()
    # A temporary folder of the build's own: the builds of one machine run
    # their tests at the same time, and some tests name their files.
    set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT_MODIFICATION
      "TMPDIR=set:${KARVEL_TEST_TMPDIR};TEST_TMPDIR=set:${KARVEL_TEST_TMPDIR}")
  endif()
endfunction()

# karvel_add_gtest(<target> SOURCES <files...> [LIBRARIES <libs...>] [SHARDS <n> [APART <tests...>]])
# A GoogleTest program with the shared test main. A program that needs a
# folder of its own takes it from karvel_test_layout.
# SHARDS splits a long program's tests among <n> CTest entries, <target>-1 to
# <target>-<n>, which run side by side, each a GoogleTest shard
# (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX), and start before the short
# programs: a run lasts as long as its longest entry. A shard takes every
# n-th test, so two long tests may fall into one: APART names tests
# (Suite.Name, as --gtest_filter takes them) that take long enough to run
# alone, each in an entry of its own, <target>-<Name>, which starts first and
# fails when no test has the name. The target's property KARVEL_TESTS names
# its entries.
function(karvel_add_gtest target)
  cmake_parse_arguments(ARG "" "SHARDS" "SOURCES;LIBRARIES;APART" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} TestingMain GTest::gmock)
  if(NOT ARG_SHARDS)
    karvel_add_test(NAME ${target} COMMAND ${target})
    set_target_properties(${target} PROPERTIES KARVEL_TESTS ${target})
    return()
  endif()
  set(tests "")
  foreach(test ${ARG_APART})
    string(REGEX REPLACE "^.*\\." "" name ${test})
    string(MAKE_C_IDENTIFIER ${name} name)
    karvel_add_test(NAME ${target}-${name} COMMAND ${target} --gtest_filter=${test})
    # A test renamed would leave its entry running nothing, and passing.
    set_tests_properties(${target}-${name} PROPERTIES COST 200
      FAIL_REGULAR_EXPRESSION "\\[==========\\] 0 tests from 0 test suites ran")
    list(APPEND tests ${target}-${name})
  endforeach()
  set(rest "")
  if(ARG_APART)
    string(REPLACE ";" ":" apart "${ARG_APART}")
    set(rest --gtest_filter=*-${apart})
  endif()
  foreach(shard RANGE 1 ${ARG_SHARDS})
    math(EXPR index "${shard} - 1")
    karvel_add_test(NAME ${target}-${shard} COMMAND ${target} ${rest})
    set_property(TEST ${target}-${shard} APPEND PROPERTY ENVIRONMENT
      GTEST_TOTAL_SHARDS=${ARG_SHARDS} GTEST_SHARD_INDEX=${index})
    set_tests_properties(${target}-${shard} PROPERTIES COST 100)
    list(APPEND tests ${target}-${shard})
  endforeach()
  set_target_properties(${target} PROPERTIES KARVEL_TESTS "${tests}")
endfunction()

# karvel_needs_at_run_time(<target> <module>...): the modules that <target>
# loads or starts when it runs are built before it is linked. Unlike
# add_dependencies, this leaves its compilation free to start at once: a
# module such as dbtool9a links SQLite, whose compilation is the longest
# step of the Windows build. For a static library the need passes to the
# programs that link it.
function(karvel_needs_at_run_time target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    set(property INTERFACE_LINK_DEPENDS)
  else()
    set(property LINK_DEPENDS)
  endif()
  foreach(module ${ARGN})
    set_property(TARGET ${target} APPEND PROPERTY ${property} $<TARGET_FILE:${module}>)
  endforeach()
endfunction()

# karvel_test_layout(<target> [MICROSOFT_ABI] [FOLDER no-dbtool9a|no-fini])
# Puts the program <target> into a folder of the test layouts and runs its
# tests there: Windows also looks for a DLL in the current folder, and any
# other could hold a full dbtool9a.dll.
#   bin/no-dbtool9a/  dbtool9a.dll is missing
#   bin/no-fini/      dbtool9a.dll is the variant without _DBToolsFini@4
# With MICROSOFT_ABI (the MinGW build with the product DLL) the folder is
# bin/msvc/, or the same folders in it, and holds the Microsoft-ABI Karvel.dll
# and the utility library's face, with the MinGW stand-in beside it as
# VemoUtilitiesCore.dll; a program there links KarvelMsAbi in place of Karvel,
# and imports the stand-in by that name (VemoUtilitiesOfProgram).
function(karvel_test_layout target)
  cmake_parse_arguments(ARG "MICROSOFT_ABI" "FOLDER" "" ${ARGN})
  if(NOT ARG_FOLDER)
    set(ARG_FOLDER .)
  endif()
  if(ARG_MICROSOFT_ABI)
    set(abi msvc)
    set(directory ${KARVEL_MSVC_BIN}/${ARG_FOLDER})
    set_target_properties(${target} PROPERTIES KARVEL_BESIDE_FACE ON)
  else()
    set(abi gcc)
    set(directory ${CMAKE_BINARY_DIR}/bin/${ARG_FOLDER})
  endif()
  string(MAKE_C_IDENTIFIER "karvel_layout_${abi}_${ARG_FOLDER}" fill)
  if(NOT TARGET ${fill})
    karvel_fill_test_folder(${fill} ${abi} ${ARG_FOLDER} ${directory})
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${directory})
  add_dependencies(${target} ${fill})
  get_target_property(tests ${target} KARVEL_TESTS)
  if(tests)
    set_tests_properties(${tests} PROPERTIES WORKING_DIRECTORY ${directory})
  endif()
endfunction()

# karvel_fill_test_folder(<target> gcc|msvc <folder> <directory>): the custom
# target that copies into a layout's folder what every program there needs,
# the one place that says what each folder holds. One target per folder,
# shared by all its programs: programs built in parallel never write the same
# file at once.
function(karvel_fill_test_folder target abi folder directory)
  if(NOT folder MATCHES "^(\\.|no-dbtool9a|no-fini)$" OR (abi STREQUAL "gcc" AND folder STREQUAL "."))
    message(FATAL_ERROR "karvel_test_layout: no test layout in ${folder} for ${abi} (bin/ itself needs none)")
  endif()
  set(copies COMMAND ${CMAKE_COMMAND} -E make_directory ${directory})
  if(abi STREQUAL "gcc")
    set(modules DBToolsScript dbtool9 VemoUtilities Karvel)
    set(built_there "")
    # The variant without _DBToolsFini@4 is built into bin/no-fini/ itself.
    if(folder STREQUAL "no-fini")
      set(built_there dbtool9a_no_fini)
    endif()
  else()
    set(modules DBToolsScript dbtool9)
    set(built_there karvel_msvc VemoUtilities)
    list(APPEND copies
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KARVEL_MSVC_BUILD}/bin/Karvel.dll
              ${KARVEL_MSVC_BUILD}/bin/VemoUtilities.dll ${directory}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:VemoUtilities> ${directory}/VemoUtilitiesCore.dll)
    if(folder STREQUAL ".")
      list(APPEND modules dbtool9a sqlite3_shell dbcompare)
      list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KARVEL_MSVC_BUILD}/bin/karvel_msabi_tests.exe
           ${KARVEL_MSVC_BUILD}/bin/KarvelHostBridge.dll ${directory})
    elseif(folder STREQUAL "no-fini")
      list(APPEND modules dbtool9a_no_fini)
    endif()
  endif()
  foreach(module ${modules})
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${module}> ${directory})
  endforeach()
  add_custom_target(${target} ALL ${copies} VERBATIM)
  add_dependencies(${target} ${modules} ${built_there})
endfunction()

# karvel_library_tests(<target> [LAYOUT no-dbtool9a|no-fini] SOURCES <files...>
#                      [GCC_ABI_SOURCES <files...>] LIBRARIES <libs...> [SHARDS <n>])
# A test program of the library, which calls it through the test wing's unload
# harness. In the MinGW build with the Microsoft-ABI DLL the same program is
# also linked against that DLL, as <target>_msabi in bin/msvc/, and runs there
# too; GCC_ABI_SOURCES are left out of it. The tests of the seam between the
# library and the tools are these: what crosses it depends on the ABI that
# the library was built in.
function(karvel_library_tests target)
  cmake_parse_arguments(ARG "" "LAYOUT;SHARDS" "SOURCES;GCC_ABI_SOURCES;LIBRARIES" ${ARGN})
  karvel_add_gtest(${target} SOURCES ${ARG_SOURCES} ${ARG_GCC_ABI_SOURCES}
    LIBRARIES Karvel TestingUnloadHarness ${ARG_LIBRARIES} SHARDS ${ARG_SHARDS})
  if(ARG_LAYOUT)
    karvel_test_layout(${target} FOLDER ${ARG_LAYOUT})
  endif()
  if(NOT TARGET karvel_msvc)
    return()
  endif()
  set(twin ${target}_msabi)
  karvel_add_gtest(${twin} SOURCES ${ARG_SOURCES} LIBRARIES KarvelMsAbi TestingUnloadHarness ${ARG_LIBRARIES}
    SHARDS ${ARG_SHARDS})
  karvel_test_layout(${twin} MICROSOFT_ABI FOLDER ${ARG_LAYOUT})
endfunction()

# The reader of a Windows module's tables in both Windows builds: the MinGW
# objdump, whose text the checks read (cmake/ModuleTables.cmake).
if(WIN32)
  find_program(KARVEL_PE_OBJDUMP i686-w64-mingw32-objdump REQUIRED)
endif()

# karvel_check_module_tables(<name> <target> [PE_NAMES <names>...] [ELF_NAMES <names>...]
#   [PE_ORDINALS <ordinals>...] [PE_IMPORTS_FROM_DBTOOL9 <ordinals>...]
#   [<option> [<values>...]]... [PASS_IF <regex>])
# A module's tables as its users see them: the test <name> checks the module
# <target> with CheckModuleTables.cmake. PE_NAMES or ELF_NAMES, the one of
# this build's format, even empty: it exports exactly these names; the
# exported ordinals, and the ordinals that it imports of dbtool9.dll,
# likewise. Every other option is the script's own, under its name, with its
# values as a list: DECORATED_EXPORTS and NO_TLS take none, EXPORTS_INCLUDE,
# DECORATED_IMPORTS, IMPORT_NAMES, REJECTED_DLLS, REJECTED_IMPORTS and
# SYMBOLS one, IMPORT_DLLS and REQUIRED_IMPORTS any number. With PASS_IF the
# test passes when its output matches <regex>: for a check that must fail.
function(karvel_check_module_tables name target)
  set(flags DECORATED_EXPORTS NO_TLS)
  set(options EXPORTS_INCLUDE DECORATED_IMPORTS IMPORT_NAMES REJECTED_DLLS REJECTED_IMPORTS SYMBOLS IMPORT_DLLS
      REQUIRED_IMPORTS)
  cmake_parse_arguments(ARG "${flags}" "PASS_IF"
    "PE_NAMES;ELF_NAMES;PE_ORDINALS;PE_IMPORTS_FROM_DBTOOL9;${options}" ${ARGN})
  if(WIN32)
    set(arguments -DFORMAT=PE -DTOOL=${KARVEL_PE_OBJDUMP} -DNM=${CMAKE_NM})
    set(names_keyword PE_NAMES)
    if(ARG_PE_ORDINALS)
      string(REPLACE ";" "," ordinals "${ARG_PE_ORDINALS}")
      list(APPEND arguments -DEXPORT_ORDINALS=${ordinals})
    endif()
    if(ARG_PE_IMPORTS_FROM_DBTOOL9)
      string(REPLACE ";" "," imports "${ARG_PE_IMPORTS_FROM_DBTOOL9}")
      list(APPEND arguments -DIMPORT_MODULE=dbtool9.dll -DIMPORT_ORDINALS=${imports})
    endif()
  else()
    set(arguments -DFORMAT=ELF -DTOOL=${CMAKE_NM})
    set(names_keyword ELF_NAMES)
  endif()
  if(DEFINED ARG_${names_keyword} OR names_keyword IN_LIST ARG_KEYWORDS_MISSING_VALUES)
    string(REPLACE ";" "," names "${ARG_${names_keyword}}")
    list(APPEND arguments "-DEXPORT_NAMES=${names}")
  endif()
  foreach(flag ${flags})
    if(ARG_${flag})
      list(APPEND arguments -D${flag}=ON)
    endif()
  endforeach()
  foreach(option ${options})
    if(DEFINED ARG_${option})
      string(REPLACE ";" "," value "${ARG_${option}}")
      list(APPEND arguments "-D${option}=${value}")
    endif()
  endforeach()
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} ${arguments} -DMODULE=$<TARGET_FILE:${target}>
            -P ${PROJECT_SOURCE_DIR}/Testing/CheckModuleTables.cmake)
  if(ARG_PASS_IF)
    set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION "${ARG_PASS_IF}")
  endif()
endfunction()

# karvel_check_no_constructors(<prefix> <target>...)
# Loading a module must run none of its own code: the test
# <prefix>_no_load_time_constructors fails when an object of the targets,
# which are what links into the module, holds a static constructor table
# (CheckNoConstructors.cmake); <prefix>_constructor_check_catches_a_constructor
# shows that the check catches one, in an object of this build's compiler.
function(karvel_check_no_constructors prefix)
  if(WIN32)
    set(objdump ${KARVEL_PE_OBJDUMP})
  else()
    set(objdump ${CMAKE_OBJDUMP})
  endif()
  set(objects "")
  foreach(target ${ARGN})
    list(APPEND objects $<TARGET_OBJECTS:${target}>)
  endforeach()
  set(check -P ${PROJECT_SOURCE_DIR}/Testing/CheckNoConstructors.cmake)
  add_test(NAME ${prefix}_no_load_time_constructors
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${objdump} "-DOBJECTS=${objects}" ${check})
  add_library(StaticConstructorProbe OBJECT ${PROJECT_SOURCE_DIR}/Testing/StaticConstructorProbe.cpp)
  add_test(NAME ${prefix}_constructor_check_catches_a_constructor
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${objdump} "-DOBJECTS=$<TARGET_OBJECTS:StaticConstructorProbe>" ${check})
  set_tests_properties(${prefix}_constructor_check_catches_a_constructor PROPERTIES
    PASS_REGULAR_EXPRESSION "has a constructor table")
endfunction()
