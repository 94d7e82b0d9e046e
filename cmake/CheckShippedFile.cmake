# CheckShippedFile.cmake - fails unless FILE is a PE file fit to ship
# (ShippedFiles.cmake): versioned as this release, hardened, naming the
# oldest Windows that REFERENCE (Karvel.dll) names, its debug information
# beside it.
#   cmake -DFILE=<module> -DREFERENCE=<Karvel.dll> -DRELEASE=<build>/KarvelRelease.cmake
#         -P CheckShippedFile.cmake
include(${RELEASE})
include(${CMAKE_CURRENT_LIST_DIR}/ShippedFiles.cmake)
shipped_file_problems(${FILE} ${REFERENCE} problems)
if(problems)
  message(FATAL_ERROR "not fit to ship:${problems}")
endif()
message(STATUS "${FILE}: versioned ${KARVEL_VERSION}, hardened, its debug information beside it")
