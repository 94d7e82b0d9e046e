# Makes the database that the host program's unload tests read, and a fresh
# reload folder for each of them; their unload folders are left to the tools.
#   cmake -DSQLITE3=<sqlite3 shell> -DWORK=<folder> -DNAMES=<a;b;...> -P MakeUnloadFolders.cmake
file(REMOVE_RECURSE "${WORK}")
foreach(name ${NAMES})
  file(MAKE_DIRECTORY "${WORK}/${name}/reload")
endforeach()
execute_process(COMMAND "${SQLITE3}" "${WORK}/books.db"
  "CREATE TABLE authors(id INTEGER PRIMARY KEY, name TEXT NOT NULL);
   CREATE TABLE books(id INTEGER PRIMARY KEY, author INTEGER REFERENCES authors(id), title TEXT);
   INSERT INTO authors VALUES (1, 'Selma Lagerlöf'), (2, 'Halldór Laxness');
   INSERT INTO books VALUES (1, 1, 'Gösta Berlings saga'), (2, 2, 'Sjálfstætt fólk');"
  RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot make ${WORK}/books.db: ${errors}")
endif()
