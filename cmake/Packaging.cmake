# The Windows product as a host team takes it, the install component Karvel:
# Karvel.dll with its PDB, its import library Karvel.lib, its own headers
# under include/Karvel/, a CMake package (find_package(Karvel) gives the
# imported target Karvel::Karvel), and at the top the host team's README,
# the licence, the third-party notices and the changelog. The utility
# library's headers and VemoUtilities.lib are not in it: a host has the
# maker's SDK, and names it to find_package (KarvelConfig.cmake.in).
#
# The install component StandIns holds this build's stand-in face of the
# utility library, for trying the product without the maker's SDK: its
# headers laid out flat in include/ as the SDK lays them out, VemoUtilities.lib
# and VemoUtilities.dll. The MinGW build, which makes the rest of the
# stand-ins, packs both components (cmake/ProductPackage.cmake); alone, this
# build packs only the product.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

get_target_property(karvel_export_header Karvel KARVEL_EXPORT_HEADER)
install(FILES ${PROJECT_SOURCE_DIR}/Platform/Data/Helper/Karvel/Karvel.h
              ${PROJECT_SOURCE_DIR}/Platform/Data/Helper/Karvel/KarvelTexts.h ${karvel_export_header}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Karvel COMPONENT Karvel)
target_include_directories(Karvel INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS Karvel EXPORT KarvelTargets COMPONENT Karvel
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# A crash dump from the field is read with the PDB of the very build.
install(FILES $<TARGET_PDB_FILE:Karvel> DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Karvel)
install(EXPORT KarvelTargets NAMESPACE Karvel:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Karvel COMPONENT Karvel)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KarvelConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KarvelConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Karvel)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KarvelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KarvelConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/KarvelConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Karvel COMPONENT Karvel)

# At the top, what a host team reads first: what the product holds and what
# ships beside it, the licence, the notices of what karvel.exe links in, and
# what changed.
configure_file(${PROJECT_SOURCE_DIR}/Distribution/README.txt.in ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${PROJECT_SOURCE_DIR}/Distribution/THIRD-PARTY-NOTICES.txt
  DESTINATION . COMPONENT Karvel)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT Karvel)
install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG DESTINATION . RENAME CHANGELOG.txt COMPONENT Karvel)

if(NOT KARVEL_CLOSED_LIBRARIES)
  get_target_property(utilities_export_header VemoUtilitiesInterface KARVEL_EXPORT_HEADER)
  file(GLOB utilities_headers ${PROJECT_SOURCE_DIR}/Platform/Util/*.h)
  # Left out of a plain install, which is the product's.
  install(FILES ${utilities_headers} ${utilities_export_header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT StandIns EXCLUDE_FROM_ALL)
  install(TARGETS VemoUtilities COMPONENT StandIns EXCLUDE_FROM_ALL
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

include(${CMAKE_CURRENT_LIST_DIR}/ProductZip.cmake)
karvel_product_zip("${CMAKE_BINARY_DIR};${PROJECT_NAME};Karvel;/")
