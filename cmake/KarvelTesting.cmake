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
option(KARVEL_MEMCHECK "Run the test programs under valgrind's memcheck" OFF)
set(KARVEL_TEST_LAUNCHER "")
if(KARVEL_MEMCHECK)
  find_program(KARVEL_VALGRIND valgrind REQUIRED)
  set(KARVEL_TEST_LAUNCHER ${KARVEL_VALGRIND} --tool=memcheck --quiet --error-exitcode=99
      --leak-check=full --errors-for-leak-kinds=definite,indirect --track-origins=yes --num-callers=40
      --soname-synonyms=somalloc=nouserintercepts --suppressions=${CMAKE_SOURCE_DIR}/cmake/valgrind.supp)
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

# karvel_add_gtest(<target> SOURCES <files...> [LIBRARIES <libs...>] [SHARDS <n>])
# A GoogleTest program with the shared test main. A program that needs a
# folder of its own takes it from dbtools_test_layout or karvel_msvc_program.
# SHARDS splits a long program's tests among <n> CTest entries, <target>-1 to
# <target>-<n>, which run side by side, each a GoogleTest shard
# (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX), and start before the short
# programs: a run lasts as long as its longest entry. The target's property
# KARVEL_TESTS names its entries.
function(karvel_add_gtest target)
  cmake_parse_arguments(ARG "" "SHARDS" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} TestingMain GTest::gmock)
  if(NOT ARG_SHARDS)
    karvel_add_test(NAME ${target} COMMAND ${target})
    set_target_properties(${target} PROPERTIES KARVEL_TESTS ${target})
    return()
  endif()
  set(tests "")
  foreach(shard RANGE 1 ${ARG_SHARDS})
    math(EXPR index "${shard} - 1")
    karvel_add_test(NAME ${target}-${shard} COMMAND ${target})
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
