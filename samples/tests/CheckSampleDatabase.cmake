# The sample database from the outside: two makings dump to the same bytes,
# the dump reloads into a database that dumps the same again, and an existing
# file is replaced only when asked.
#   -DSQLITE3=<path>  the sqlite3 shell
#   -DMAKE=<path>     scripts/make-sample-database
#   -DWORK=<dir>      a folder for the databases, emptied first

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(make_database name)
  execute_process(COMMAND ${MAKE} ${ARGN} ${WORK}/${name}
    RESULT_VARIABLE exit OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  set(exit ${exit} PARENT_SCOPE)
  set(errors ${errors} PARENT_SCOPE)
endfunction()

function(dump name into)
  execute_process(COMMAND ${SQLITE3} ${WORK}/${name} .dump
    OUTPUT_FILE ${WORK}/${into} RESULT_VARIABLE exit ERROR_VARIABLE errors)
  if(NOT exit EQUAL 0)
    message(FATAL_ERROR "dumping ${name} failed (${exit}): ${errors}")
  endif()
endfunction()

function(expect_same_file a b what)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${a} ${WORK}/${b} RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "${what}: ${WORK}/${a} and ${WORK}/${b} differ")
  endif()
endfunction()

foreach(name first.db second.db)
  make_database(${name})
  if(NOT exit EQUAL 0)
    message(FATAL_ERROR "making ${name} failed (${exit}): ${errors}")
  endif()
endforeach()
dump(first.db first.sql)
dump(second.db second.sql)
expect_same_file(first.sql second.sql "two makings dump differently")
file(SIZE ${WORK}/first.sql size)
if(size LESS 100000)
  message(FATAL_ERROR "the dump holds only ${size} bytes:\n${WORK}/first.sql")
endif()

execute_process(COMMAND ${SQLITE3} -bail ${WORK}/reloaded.db INPUT_FILE ${WORK}/first.sql
  RESULT_VARIABLE exit ERROR_VARIABLE errors)
if(NOT exit EQUAL 0)
  message(FATAL_ERROR "reloading the dump failed (${exit}): ${errors}")
endif()
dump(reloaded.db reloaded.sql)
expect_same_file(first.sql reloaded.sql "the reloaded database dumps differently")

# An existing file stays as it is without --force, and is made anew with it.
file(WRITE ${WORK}/kept.db "not a database")
make_database(kept.db)
file(READ ${WORK}/kept.db kept)
if(NOT exit EQUAL 1 OR NOT kept STREQUAL "not a database")
  message(FATAL_ERROR "an existing file was not refused: exit ${exit}, ${errors}")
endif()
make_database(kept.db --force)
if(NOT exit EQUAL 0)
  message(FATAL_ERROR "--force did not replace the file (${exit}): ${errors}")
endif()
dump(kept.db kept.sql)
expect_same_file(first.sql kept.sql "the replaced file dumps differently")
message(STATUS "the sample database dumps the same every time")
