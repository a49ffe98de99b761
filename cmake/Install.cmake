# Install rules. The tree an installation makes (under any prefix, relocatable as a whole):
#   bin/                                rgnedit, rgndesigner, rgndialog
#   lib/                                librtl, libvcl40, libdesignide, liborbibuttonPRO (linked libraries)
#   lib/rgneditorpro/packages/          the package modules the design host loads: liborbiRGNeditorPRO,
#                                       and links to the libraries that are packages too (vcl40,
#                                       orbibuttonPRO), so each is one module whichever way it is reached
#   lib/cmake/orbibuttonPRO/            the CMake package for applications that use the button
#   lib/qt6/plugins/designer/           the Qt Designer plugin, when it is built (RGN_INSTALL_QTPLUGINDIR)
#   include/rgneditorpro/               rtl/, vcl40/, orbibuttonPRO/ headers
#   share/rgneditorpro/                 the sample picture and form
# Every installed binary finds our libraries through an $ORIGIN-relative RPATH (and a Qt outside
# the system's folders where it was linked from).
include(CMakePackageConfigHelpers)

rgn_relative_dir(RGN_BIN_TO_LIBDIR ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR})
rgn_relative_dir(RGN_PACKAGEDIR_TO_LIBDIR ${RGN_INSTALL_PACKAGEDIR} ${CMAKE_INSTALL_LIBDIR})

# The Qt-free part: always built.
set_target_properties(rtl PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                                     INSTALL_RPATH "$ORIGIN")
set_target_properties(rgnedit PROPERTIES INSTALL_RPATH "$ORIGIN/${RGN_BIN_TO_LIBDIR}")
install(TARGETS rgnedit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${RGN_SOURCE_DIR}/assets/sample.bmp ${RGN_SOURCE_DIR}/assets/sample.dfm
        DESTINATION ${RGN_INSTALL_SHAREDIR})

if(NOT RGN_WITH_QT)
  install(TARGETS rtl LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  return()
endif()

set_target_properties(vcl40 designide orbibuttonPRO PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} INSTALL_RPATH "$ORIGIN")
set_target_properties(vcl40 designide orbibuttonPRO orbiRGNeditorPRO designer dialog PROPERTIES
  INSTALL_RPATH_USE_LINK_PATH ON)
set_target_properties(orbiRGNeditorPRO PROPERTIES INSTALL_RPATH "$ORIGIN/${RGN_PACKAGEDIR_TO_LIBDIR}")
set_target_properties(designer PROPERTIES INSTALL_RPATH "$ORIGIN/${RGN_BIN_TO_LIBDIR}")
# The dialog links the editor package itself.
set_target_properties(dialog PROPERTIES INSTALL_RPATH "$ORIGIN/${RGN_BIN_TO_LIBDIR};$ORIGIN/${RGN_BIN_TO_PACKAGEDIR}")

# What an application links: the button and the class library under it.
install(TARGETS rtl vcl40 orbibuttonPRO EXPORT orbibuttonPROTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${RGN_INSTALL_INCLUDEDIR})
install(TARGETS designide LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS orbiRGNeditorPRO LIBRARY DESTINATION ${RGN_INSTALL_PACKAGEDIR})
install(TARGETS designer dialog RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The links for vcl40 and orbibuttonPRO in the package folder, made here and installed as links.
set(RGN_PACKAGE_LINKS ${CMAKE_BINARY_DIR}/package-links)
file(MAKE_DIRECTORY ${RGN_PACKAGE_LINKS})
foreach(package vcl40 orbibuttonPRO)
  file(CREATE_LINK ${RGN_PACKAGEDIR_TO_LIBDIR}/lib${package}.so.${PROJECT_VERSION_MAJOR}
       ${RGN_PACKAGE_LINKS}/lib${package}.so SYMBOLIC)
  install(FILES ${RGN_PACKAGE_LINKS}/lib${package}.so DESTINATION ${RGN_INSTALL_PACKAGEDIR})
endforeach()

# Headers: the button's and everything of the class library they reach (the test-only fault hook
# stays out).
foreach(part rtl vcl40 orbibuttonPRO)
  file(GLOB headers ${RGN_SOURCE_DIR}/src/${part}/*.h)
  list(FILTER headers EXCLUDE REGEX "/FaultHook\\.h$")
  install(FILES ${headers} DESTINATION ${RGN_INSTALL_INCLUDEDIR}/${part})
endforeach()

# The CMake package: find_package(orbibuttonPRO CONFIG) gives orbibuttonPRO::orbibuttonPRO.
install(EXPORT orbibuttonPROTargets NAMESPACE orbibuttonPRO:: DESTINATION ${RGN_INSTALL_CMAKEDIR})
configure_package_config_file(${RGN_SOURCE_DIR}/cmake/orbibuttonPROConfig.cmake.in
  ${CMAKE_BINARY_DIR}/orbibuttonPROConfig.cmake INSTALL_DESTINATION ${RGN_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/orbibuttonPROConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/orbibuttonPROConfig.cmake ${CMAKE_BINARY_DIR}/orbibuttonPROConfigVersion.cmake
        DESTINATION ${RGN_INSTALL_CMAKEDIR})

# The Qt Designer plugin, where Qt Designer looks when the prefix is Qt's own (/usr on Debian);
# under any other prefix point QT_PLUGIN_PATH at <prefix>/${RGN_INSTALL_QTPLUGINDIR}.
if(TARGET orbibuttonPRO_designer)
  set_property(TARGET orbibuttonPRO_designer PROPERTY INSTALL_RPATH_USE_LINK_PATH ON)
  rgn_relative_dir(RGN_PLUGINDIR_TO_LIBDIR ${RGN_INSTALL_QTPLUGINDIR}/designer ${CMAKE_INSTALL_LIBDIR})
  rgn_relative_dir(RGN_PLUGINDIR_TO_PACKAGEDIR ${RGN_INSTALL_QTPLUGINDIR}/designer ${RGN_INSTALL_PACKAGEDIR})
  set_target_properties(orbibuttonPRO_designer PROPERTIES
    INSTALL_RPATH "$ORIGIN/${RGN_PLUGINDIR_TO_LIBDIR};$ORIGIN/${RGN_PLUGINDIR_TO_PACKAGEDIR}")
  install(TARGETS orbibuttonPRO_designer LIBRARY DESTINATION ${RGN_INSTALL_QTPLUGINDIR}/designer)
endif()
