# karvel_product_zip(<install project>...): the CPack settings of the product
# ZIP, Karvel-<version>-win32.zip, in the build folder, for both builds that
# pack it: windows-x86, whose ZIP ships, and the product build alone. Each
# <install project> is one of CPACK_INSTALL_CMAKE_PROJECTS', a list of four
# items: the build folder, the project, the component and the folder in the
# ZIP.
macro(karvel_product_zip)
  set(CPACK_PACKAGE_NAME Karvel)
  set(CPACK_PACKAGE_VENDOR ${KARVEL_COMPANY})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
  set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  set(CPACK_PACKAGE_FILE_NAME Karvel-${PROJECT_VERSION}-win32)
  set(CPACK_INSTALL_CMAKE_PROJECTS ${ARGN})
  include(CPack)
endmacro()
