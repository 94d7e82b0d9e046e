# CheckNotices.cmake - fails unless THIRD-PARTY-NOTICES.txt holds the notice
# of every third-party library linked into each shipped module, naming that
# module, and names no module that does not link it.
#
#   cmake -DNOTICES=<THIRD-PARTY-NOTICES.txt> -DMAPS=<bin/name=map>[,...] -P CheckNotices.cmake
#
# What a module links is read from its link map (karvel_link_map,
# cmake/LinkMap.cmake): every object and archive member that went in, and the
# names of the code that a header-only library put there. An input that the
# build made (a path relative to the build folder) is the project's own; any
# other input must be a library below, and a library that is not below fails
# the check until it is added here and its notice to the file.
cmake_minimum_required(VERSION 3.20)

# component(<title> <input regex> <symbol regex>): a third-party library by
# the title of its section in the notices, the paths of the inputs it brings
# and the names that its headers leave in the map. The first component whose
# input regex matches a path takes it.
set(titles "")
function(component title inputs symbols)
  string(MAKE_C_IDENTIFIER "${title}" key)
  set(titles ${titles} "${title}" PARENT_SCOPE)
  set(inputs_${key} "${inputs}" PARENT_SCOPE)
  set(symbols_${key} "${symbols}" PARENT_SCOPE)
endfunction()
component("GCC runtime libraries (libstdc++, libgcc)"
  "/lib/gcc/i686-w64-mingw32/[^/]+/(libstdc\\+\\+|libsupc\\+\\+|libgcc|libgcc_eh|crtbegin|crtend)[^/]*$" "")
component("winpthreads (MinGW-w64's POSIX threads)" "/i686-w64-mingw32/lib/lib(win)?pthread\\.a$" "")
component("MinGW-w64 runtime" "/i686-w64-mingw32/lib/[^/]+$" "")
component("JSON for Modern C++ (nlohmann/json)" "" "nlohmann")

# map_inputs(<map> <out>): the paths of the objects and archives that put
# something into the module. GNU ld lists the archive members it took at its
# head and every object it loaded; lld names each input beside each of its
# sections, an archive's member by its own name alone.
function(map_inputs map out)
  file(READ ${map} text)
  set(inputs "")
  if(text MATCHES "^Archive member included")
    string(FIND "${text}" "\nMemory Configuration" end)
    string(SUBSTRING "${text}" 0 ${end} members)
    string(REGEX MATCHALL "\n[^ \n][^(\n]*\\(" archives "${members}")
    string(REGEX MATCHALL "\nLOAD [^\n]+\\.obj?\n" objects "${text}")
    foreach(input ${archives} ${objects})
      string(REGEX REPLACE "^\n(LOAD )?|[(\n]$" "" input "${input}")
      list(APPEND inputs "${input}")
    endforeach()
  else()
    string(REGEX MATCHALL "\n[0-9a-f]+ +[0-9a-f]+ +[0-9]+ +[^ \n]+:\\(" sections "${text}")
    foreach(input ${sections})
      string(REGEX REPLACE "^.* ([^ ]+):\\($" "\\1" input "${input}")
      list(APPEND inputs "${input}")
    endforeach()
  endif()
  list(REMOVE_DUPLICATES inputs)
  set(${out} "${inputs}" PARENT_SCOPE)
endfunction()

# linked_components(<map> <out> <unknown out>): the components in the
# module, and the inputs that are neither the build's own nor a component.
# A member named without a folder must be one of the build's own objects.
function(linked_components map out unknown_out)
  get_filename_component(build ${map} DIRECTORY)
  get_filename_component(build ${build} DIRECTORY)
  file(GLOB_RECURSE own_objects LIST_DIRECTORIES false RELATIVE ${build} ${build}/*.obj)
  list(TRANSFORM own_objects REPLACE "^.*/" "")
  map_inputs(${map} inputs)
  set(found "")
  set(unknown "")
  foreach(input ${inputs})
    if(NOT input MATCHES "^/")
      if(NOT input MATCHES "/" AND NOT input IN_LIST own_objects)
        list(APPEND unknown "${input}")
      endif()
      continue()
    endif()
    file(REAL_PATH "${input}" path)
    set(owner "")
    foreach(title ${titles})
      string(MAKE_C_IDENTIFIER "${title}" key)
      if(NOT "${inputs_${key}}" STREQUAL "" AND path MATCHES "${inputs_${key}}")
        set(owner "${title}")
        break()
      endif()
    endforeach()
    if(owner)
      list(APPEND found "${owner}")
    else()
      list(APPEND unknown "${path}")
    endif()
  endforeach()
  file(READ ${map} text)
  foreach(title ${titles})
    string(MAKE_C_IDENTIFIER "${title}" key)
    if(NOT "${symbols_${key}}" STREQUAL "" AND text MATCHES "${symbols_${key}}")
      list(APPEND found "${title}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(${out} "${found}" PARENT_SCOPE)
  set(${unknown_out} "${unknown}" PARENT_SCOPE)
endfunction()

# The notices' sections: a rule of '=', the title, "Linked into: " and the
# modules, a rule.
file(READ ${NOTICES} notices)
string(REGEX MATCHALL "=+\n[^\n]+\nLinked into: [^\n]*\n=+" headings "${notices}")
set(claimed_titles "")
foreach(heading ${headings})
  string(REGEX MATCH "=+\n([^\n]+)\nLinked into: ([^\n]*)\n" ignored "${heading}")
  list(APPEND claimed_titles "${CMAKE_MATCH_1}")
  string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_1}" key)
  string(REPLACE ", " ";" claimed_${key} "${CMAKE_MATCH_2}")
endforeach()

if(NOT NOTICES OR NOT MAPS)
  message(FATAL_ERROR "NOTICES and MAPS must both be set")
endif()
set(failures "")
set(summary "")
string(REPLACE "," ";" maps "${MAPS}")
foreach(pair ${maps})
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 module)
  list(GET pair 1 map)
  if(NOT EXISTS ${map})
    message(FATAL_ERROR "${module} has no link map at ${map}")
  endif()
  linked_components(${map} found unknown)
  string(REPLACE ";" ", " linked "${found}")
  if(NOT found)
    set(linked "no third-party library")
  endif()
  string(APPEND summary "\n  ${module}: ${linked}")
  foreach(input ${unknown})
    string(APPEND failures "\n  ${module} links ${input}, which is no library with a notice (cmake/CheckNotices.cmake)")
  endforeach()
  foreach(title ${found})
    string(MAKE_C_IDENTIFIER "${title}" key)
    if(NOT title IN_LIST claimed_titles)
      string(APPEND failures "\n  ${module} links ${title}, whose notice ${NOTICES} lacks")
    elseif(NOT module IN_LIST claimed_${key})
      string(APPEND failures "\n  ${module} links ${title}, but its notice does not name ${module}")
    endif()
  endforeach()
  foreach(title ${claimed_titles})
    string(MAKE_C_IDENTIFIER "${title}" key)
    if(module IN_LIST claimed_${key} AND NOT title IN_LIST found)
      string(APPEND failures "\n  the notice of ${title} names ${module}, which does not link it")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "${NOTICES}:${failures}")
endif()
message(STATUS "${NOTICES} holds the notice of every library linked into each module:${summary}")
