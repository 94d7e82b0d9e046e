# The Windows product as a host team takes it: `cmake --install` and a CPack
# ZIP holding Karvel.dll, its import library Karvel.lib, the public headers
# under include/Karvel/, and a CMake package (find_package(Karvel) gives the
# imported target Karvel::Karvel). The stand-ins are not part of it.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Karvel.h and the headers that it includes, the generated export headers
# among them, in one folder of their own: hosts include <Karvel/Karvel.h>,
# which finds them beside itself.
get_target_property(karvel_export_header Karvel KARVEL_EXPORT_HEADER)
get_target_property(utilities_export_header VemoUtilitiesInterface KARVEL_EXPORT_HEADER)
set(public_headers
  ${PROJECT_SOURCE_DIR}/Platform/Data/Helper/Karvel/Karvel.h
  ${karvel_export_header}
  ${PROJECT_SOURCE_DIR}/Platform/Util/MemoryManager.h
  ${PROJECT_SOURCE_DIR}/Platform/Util/Status.h
  ${PROJECT_SOURCE_DIR}/Platform/Util/StringFunctions.h
  ${PROJECT_SOURCE_DIR}/Platform/Util/TString.h
  ${utilities_export_header})
install(FILES ${public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Karvel COMPONENT Karvel)
target_include_directories(Karvel INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS Karvel EXPORT KarvelTargets COMPONENT Karvel
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT KarvelTargets NAMESPACE Karvel:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Karvel COMPONENT Karvel)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KarvelConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KarvelConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Karvel)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KarvelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KarvelConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/KarvelConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Karvel COMPONENT Karvel)

set(CPACK_PACKAGE_NAME Karvel)
set(CPACK_PACKAGE_VENDOR Karvel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME Karvel-${PROJECT_VERSION}-win32)
set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_COMPONENTS_ALL Karvel)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Karvel;/")
include(CPack)
