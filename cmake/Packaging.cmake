# The Debian package (cpack -G DEB in the build folder, or ./run package). Its dependencies are
# worked out by dpkg-shlibdeps from what the installed binaries link.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME rgneditorpro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "PRO RGN Editor")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Region editor for shaped buttons: design host, command line and button library")
set(CPACK_PACKAGE_DESCRIPTION
"The dialog \"PRO RGN Editor v 1.2\" computes a window region from a bitmap by colour keying, on
background threads, and stores it as the region string of the shaped push button
TQZorbiButtonPRO. This package holds rgnedit (the calculation on the command line), the design
host rgndesigner with its packages, the dialog demo rgndialog, the button and class libraries
over Qt 6 Widgets with their headers and CMake package (find_package(orbibuttonPRO)), and a
sample picture and form.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(RGN_PACKAGE_MAINTAINER "PRO RGN Editor maintainers <maintainers@rgneditorpro.invalid>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RGN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package's own libraries satisfy each other.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/src/rtl ${CMAKE_BINARY_DIR}/src/vcl40 ${CMAKE_BINARY_DIR}/src/design
    ${CMAKE_BINARY_DIR}/src/orbibuttonPRO ${CMAKE_BINARY_DIR}/src/orbiRGNeditorPRO)
# Not linked, so not derived: the serif face the forms' "Times New Roman" maps to, and what the
# CMake package asks for when an application is built against it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-base-dev")
include(CPack)
