# Installs the build into a fresh prefix and builds a host's project against
# the package there, with the same toolchain. The host has the maker's SDK of
# the utility library in a folder of its own, made here from the tree's
# interface headers (UTILITIES: Platform/Util), the generated UtilApi.h
# (UTILITIES_API) and the build's VemoUtilities.lib (UTILITIES_LIBRARY); and
# Karvel.h is compiled against a second SDK that a maker might have written
# otherwise.
#   cmake -DBUILD=<build dir> -DWORK=<scratch dir> -DTOOLCHAIN=<file>
#         -DSOURCE=<consumer project> -DGENERATOR=<generator>
#         -DUTILITIES=<folder> -DUTILITIES_API=<file> -DUTILITIES_LIBRARY=<file>
#         -P BuildConsumer.cmake
file(REMOVE_RECURSE ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/RunChecked.cmake)
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
foreach(file bin/Karvel.dll bin/Karvel.pdb lib/Karvel.lib lib/cmake/Karvel/KarvelConfig.cmake)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the installed package lacks ${file}")
  endif()
endforeach()
# Karvel's own headers and nothing else: a copy of a utility header here
# would clash with the maker's own in a host's build.
file(GLOB_RECURSE headers RELATIVE ${prefix} ${prefix}/*.h)
list(SORT headers)
if(NOT headers STREQUAL "include/Karvel/Karvel.h;include/Karvel/KarvelExport.h;include/Karvel/KarvelTexts.h")
  message(FATAL_ERROR
    "the installed package should hold Karvel.h, KarvelExport.h and KarvelTexts.h alone; it holds: ${headers}")
endif()
# Microsoft's compiler reads no GCC attribute.
foreach(header ${headers})
  file(READ ${prefix}/${header} text)
  if(text MATCHES "__attribute__")
    message(FATAL_ERROR "${header} holds a GCC attribute, which Microsoft's compiler does not read")
  endif()
endforeach()
file(GLOB_RECURSE stand_ins ${prefix}/*VemoUtilities* ${prefix}/*dbtool9*)
if(stand_ins)
  message(FATAL_ERROR "the installed package holds stand-ins: ${stand_ins}")
endif()

set(sdk ${WORK}/maker-sdk)
file(GLOB utility_headers ${UTILITIES}/*.h)
file(COPY ${utility_headers} ${UTILITIES_API} DESTINATION ${sdk}/include)
file(COPY ${UTILITIES_LIBRARY} DESTINATION ${sdk}/lib)

# The SDK as its maker might have written it otherwise: the string template
# without default arguments, and the two headers that Karvel.h needs under
# names of its own, which the host names to Karvel.h.
set(variant ${WORK}/maker-sdk-variant)
file(COPY ${utility_headers} ${UTILITIES_API} DESTINATION ${variant}/include)
file(RENAME ${variant}/include/Status.h ${variant}/include/VemoStatus.h)
file(READ ${variant}/include/TString.h text)
string(REPLACE "template <typename Char = char, typename Allocator = TStringAllocator<Char>>"
               "template <typename Char, typename Allocator>" without_defaults "${text}")
string(REPLACE "TString<>" "TString<char, TStringAllocator<char>>" without_defaults "${without_defaults}")
if(without_defaults STREQUAL text)
  message(FATAL_ERROR "TString.h no longer declares the template as this script expects")
endif()
file(WRITE ${variant}/include/VemoString.h "${without_defaults}")
file(REMOVE ${variant}/include/TString.h)

set(configure ${CMAKE_COMMAND} -S ${SOURCE} -G ${GENERATOR} -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
    -DCMAKE_PREFIX_PATH=${prefix} -DMAKER_SDK=${sdk} -DMAKER_SDK_VARIANT=${variant})
foreach(way TARGET VARIABLES)
  run(${configure} -B ${WORK}/build-${way} -DNAME_SDK_BY=${way})
  run(${CMAKE_COMMAND} --build ${WORK}/build-${way})
  if(NOT EXISTS ${WORK}/build-${way}/consumer.exe)
    message(FATAL_ERROR "no consumer.exe was built with the SDK named by ${way}")
  endif()
endforeach()

# Without the SDK named, find_package(Karvel) stops and says how to name it.
execute_process(COMMAND ${configure} -B ${WORK}/build-NONE -DNAME_SDK_BY=NONE
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
# CMake wraps the message: its words are compared, not its lines.
string(REGEX REPLACE "[ \t\r\n]+" " " words "${output}")
if(result EQUAL 0 OR NOT words MATCHES "define the imported target VemoUtilities::VemoUtilities before find_package\\(Karvel\\), or set KARVEL_UTILITIES_INCLUDE_DIR")
  message(FATAL_ERROR "find_package(Karvel) without the maker's SDK should fail and say how to name it (${result}):\n${output}")
endif()
message(STATUS "a host's project built against the installed package, the maker's SDK named either way")
