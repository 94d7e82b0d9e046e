# The product ZIP and the stand-ins' ZIP, made here, in the build that ran
# the Wine suites: Karvel.dll, its PDB, import library, headers and CMake
# package are the nested Microsoft-ABI build's install component Karvel, the
# very files that bin/msvc/ holds copies of and the suites ran, and the host
# program beside it is this build's. Nothing is built again for the package.
#   cpack --preset windows-x86             Karvel-<version>-win32.zip
#   cpack --preset windows-x86-standins    Karvel-<version>-win32-standins-NOT-FOR-SHIPPING.zip
set(msvc_build ${CMAKE_BINARY_DIR}/msvc/build)

# What this build adds to the product, beside Karvel.dll in bin/: the modules
# that an operator runs with it and that the maker's and the vendor's DLLs do
# not bring. A module that ships with the product is added to this list. The
# host program's bridge to Karvel.dll comes from the nested build, in
# Karvel.dll's ABI (its component HostProgram).
set(product_modules karvel_msabi)
install(TARGETS ${product_modules} RUNTIME DESTINATION bin COMPONENT Product EXCLUDE_FROM_ALL)

# The stand-ins of the closed libraries, for trying the product without the
# maker's SDK and the vendor's tools: the nested build's face of the utility
# library (component StandIns) and, from this build, the stand-in that the
# face hands every call to, under the name the face imports, and the tools.
install(FILES $<TARGET_FILE:VemoUtilities> DESTINATION bin RENAME VemoUtilitiesCore.dll
  COMPONENT StandInTools EXCLUDE_FROM_ALL)
foreach(module dbtool9 dbtool9a DBToolsScript)
  install(FILES $<TARGET_FILE:${module}> DESTINATION bin COMPONENT StandInTools EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_PACKAGE_NAME Karvel)
set(CPACK_PACKAGE_VENDOR Karvel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_PACKAGE_FILE_NAME Karvel-${PROJECT_VERSION}-win32)
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${msvc_build};Karvel;Karvel;/;${msvc_build};Karvel;HostProgram;/;${CMAKE_BINARY_DIR};Karvel;Product;/")
include(CPack)

# The stand-ins' ZIP has a CPack configuration of its own: the product's,
# but for its contents and its name, which says that nobody ships it.
file(WRITE ${CMAKE_BINARY_DIR}/CPackStandInsConfig.cmake
  "include(\"${CMAKE_BINARY_DIR}/CPackConfig.cmake\")\n"
  "set(CPACK_PACKAGE_FILE_NAME Karvel-${PROJECT_VERSION}-win32-standins-NOT-FOR-SHIPPING)\n"
  "set(CPACK_INSTALL_CMAKE_PROJECTS \"${msvc_build};Karvel;StandIns;/;${CMAKE_BINARY_DIR};Karvel;StandInTools;/\")\n")
