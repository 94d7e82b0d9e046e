# WriteVersionResource.cmake - a module's version resource from its template
# (VersionResource.cmake) and the build number; the file is written only
# when it changes.
#   cmake -DNUMBER_FILE=<file> -DTEMPLATE=<rc.in> -DOUTPUT=<rc> -P WriteVersionResource.cmake
file(STRINGS ${NUMBER_FILE} KARVEL_BUILD_NUMBER LIMIT_COUNT 1)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
