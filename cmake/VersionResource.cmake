# VersionResource.cmake - the version resource of every module that ships,
# from one template (VersionInfo.rc.in): the company, the copyright line of
# LICENSE, the product, a description of the file, and the build number as
# the fourth field of its versions.
#
# The build number is the count of commits of the checked-out line: the same
# commit gives the same number, and each later commit a larger one. It is
# read when the build runs, not when it is configured, so that a build after
# a new commit carries the new number. KARVEL_BUILD_NUMBER, when set, is
# taken instead: a build from a source archive, which has no history, sets
# it. A shallow clone counts only the commits it holds: a release is built
# from a whole clone.
set(KARVEL_BUILD_NUMBER "" CACHE STRING
    "The fourth field of the file versions; empty: the count of commits from git")
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE KARVEL_COPYRIGHT LIMIT_COUNT 1 REGEX "^Copyright ")
if(NOT KARVEL_COPYRIGHT)
  message(FATAL_ERROR "LICENSE does not begin with its copyright line")
endif()
set(KARVEL_PRODUCT Karvel)
# Every check of a shipped file reads the number here, and the rest of what
# the release says of itself in KarvelRelease.cmake (ShippedFiles.cmake).
set(KARVEL_BUILD_NUMBER_FILE ${CMAKE_BINARY_DIR}/KarvelBuildNumber.txt)
set(KARVEL_RELEASE_FACTS ${CMAKE_BINARY_DIR}/KarvelRelease.cmake)
file(CONFIGURE OUTPUT ${KARVEL_RELEASE_FACTS} CONTENT [==[
set(KARVEL_COMPANY [=[@KARVEL_COMPANY@]=])
set(KARVEL_COPYRIGHT [=[@KARVEL_COPYRIGHT@]=])
set(KARVEL_PRODUCT [=[@KARVEL_PRODUCT@]=])
set(KARVEL_VERSION [=[@PROJECT_VERSION@]=])
set(KARVEL_BUILD_NUMBER_FILE [=[@KARVEL_BUILD_NUMBER_FILE@]=])
]==] @ONLY)

if(WIN32)
  find_package(Git QUIET)
  # Runs at every build; the file changes only with the number, and only then
  # are the resources made again.
  add_custom_target(karvel_build_number
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DGIT=${GIT_EXECUTABLE}
            -DGIVEN=${KARVEL_BUILD_NUMBER} -DOUTPUT=${KARVEL_BUILD_NUMBER_FILE}
            -P ${PROJECT_SOURCE_DIR}/cmake/WriteBuildNumber.cmake
    BYPRODUCTS ${KARVEL_BUILD_NUMBER_FILE}
    COMMENT "Reading the build number"
    VERBATIM)
endif()

# karvel_version_resource(<target> DESCRIPTION <text>): gives the module
# <target> its version resource, on Windows. Its file name is the target's
# output name as it is when this is called.
function(karvel_version_resource target)
  cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  if(NOT ARG_DESCRIPTION)
    message(FATAL_ERROR "karvel_version_resource(${target}): no DESCRIPTION")
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(KARVEL_INTERNAL_NAME ${target} OUTPUT_NAME)
  if(NOT KARVEL_INTERNAL_NAME)
    set(KARVEL_INTERNAL_NAME ${target})
  endif()
  if(type STREQUAL "EXECUTABLE")
    set(KARVEL_FILE_TYPE VFT_APP)
    set(KARVEL_FILE_NAME ${KARVEL_INTERNAL_NAME}${CMAKE_EXECUTABLE_SUFFIX})
  elseif(type STREQUAL "SHARED_LIBRARY")
    set(KARVEL_FILE_TYPE VFT_DLL)
    set(KARVEL_FILE_NAME ${CMAKE_SHARED_LIBRARY_PREFIX}${KARVEL_INTERNAL_NAME}${CMAKE_SHARED_LIBRARY_SUFFIX})
  else()
    message(FATAL_ERROR "karvel_version_resource(${target}): a ${type} has no version resource")
  endif()
  set(KARVEL_FILE_DESCRIPTION "${ARG_DESCRIPTION}")
  # All but the build number now; the build fills that in.
  set(KARVEL_BUILD_NUMBER "@KARVEL_BUILD_NUMBER@")
  set(template ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc.in)
  set(resource ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionInfo.rc.in ${template} @ONLY)
  add_custom_command(OUTPUT ${resource}
    COMMAND ${CMAKE_COMMAND} -DNUMBER_FILE=${KARVEL_BUILD_NUMBER_FILE} -DTEMPLATE=${template} -DOUTPUT=${resource}
            -P ${PROJECT_SOURCE_DIR}/cmake/WriteVersionResource.cmake
    DEPENDS ${KARVEL_BUILD_NUMBER_FILE} ${template} ${PROJECT_SOURCE_DIR}/cmake/WriteVersionResource.cmake
    COMMENT "Writing the version resource of ${KARVEL_FILE_NAME}"
    VERBATIM)
  target_sources(${target} PRIVATE ${resource})
  add_dependencies(${target} karvel_build_number)
endfunction()
