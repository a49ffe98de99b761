# Install rules. The tree an installation makes (under any prefix, relocatable as a whole):
#   bin/                                rgnedit, rgndesigner, rgndialog
#   lib/                                liborbibuttonPRO-rtl, liborbibuttonPRO-vcl40, liborbibuttonPRO:
#                                       what applications link, under the project's prefix
#   lib/rgneditorpro/                   libdesignide, private to the design host, the packages and
#                                       the Qt Designer plugin
#   lib/rgneditorpro/packages/          the package modules the design host loads: liborbiRGNeditorPRO,
#                                       and links libvcl40.so and liborbibuttonPRO.so to the libraries
#                                       that are packages too, so each is one module whichever way
#                                       it is reached
#   lib/cmake/orbibuttonPRO/            the CMake package for applications that use the button
#   lib/pkgconfig/orbibuttonPRO.pc      the same for pkg-config
#   lib/qt6/plugins/designer/           the Qt Designer plugin, when it is built (RGN_INSTALL_QTPLUGINDIR)
#   include/rgneditorpro/               rtl/, vcl40/, orbibuttonPRO/ headers
#   share/rgneditorpro/                 the sample picture and form
#   share/man/man1/, share/bash-completion/completions/
# Every installed binary finds our libraries through an $ORIGIN-relative RUNPATH (and a Qt outside
# the system's folders where it was linked from).
#
# Each file belongs to one component, named after the Debian package that carries it (debian/control,
# tools/jobs/make-debs). An install() without COMPONENT goes to the development files.
include(CMakePackageConfigHelpers)

set(RGN_COMPONENT_RTL liborbibuttonpro-rtl${PROJECT_VERSION_MAJOR})
set(RGN_COMPONENT_RUNTIME liborbibuttonpro${PROJECT_VERSION_MAJOR})
set(RGN_COMPONENT_DEV liborbibuttonpro-dev)
set(RGN_COMPONENT_RGNEDIT rgnedit)
set(RGN_COMPONENT_HOST rgneditorpro)
set(RGN_COMPONENT_PLUGIN orbibuttonpro-designer-plugin)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME ${RGN_COMPONENT_DEV})

rgn_relative_dir(RGN_BIN_TO_LIBDIR ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR})
rgn_relative_dir(RGN_BIN_TO_PRIVATELIBDIR ${CMAKE_INSTALL_BINDIR} ${RGN_INSTALL_PRIVATELIBDIR})
rgn_relative_dir(RGN_PRIVATELIB_TO_LIBDIR ${RGN_INSTALL_PRIVATELIBDIR} ${CMAKE_INSTALL_LIBDIR})
rgn_relative_dir(RGN_PACKAGEDIR_TO_LIBDIR ${RGN_INSTALL_PACKAGEDIR} ${CMAKE_INSTALL_LIBDIR})
rgn_relative_dir(RGN_PACKAGEDIR_TO_PRIVATELIBDIR ${RGN_INSTALL_PACKAGEDIR} ${RGN_INSTALL_PRIVATELIBDIR})

# The Qt-free part: always built.
set_target_properties(rtl PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(rgnedit PROPERTIES INSTALL_RPATH "$ORIGIN/${RGN_BIN_TO_LIBDIR}")
install(TARGETS rtl EXPORT orbibuttonPROTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${RGN_COMPONENT_RTL}
                NAMELINK_COMPONENT ${RGN_COMPONENT_DEV}
        INCLUDES DESTINATION ${RGN_INSTALL_INCLUDEDIR})
install(TARGETS rgnedit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${RGN_COMPONENT_RGNEDIT})
install(FILES ${RGN_SOURCE_DIR}/apps/rgnedit/rgnedit.1 DESTINATION ${RGN_INSTALL_MANDIR}
        COMPONENT ${RGN_COMPONENT_RGNEDIT})
install(FILES ${RGN_SOURCE_DIR}/apps/rgnedit/rgnedit.bash-completion DESTINATION ${RGN_INSTALL_COMPLETIONDIR}
        RENAME rgnedit COMPONENT ${RGN_COMPONENT_RGNEDIT})

# Headers: the button's and everything of the class library they reach (the test-only fault hook
# stays out). One more public header: install(FILES <header> DESTINATION ${RGN_INSTALL_INCLUDEDIR}/<part>).
set(RGN_HEADER_PARTS rtl)
if(RGN_WITH_QT)
  list(APPEND RGN_HEADER_PARTS vcl40 orbibuttonPRO)
endif()
foreach(part ${RGN_HEADER_PARTS})
  file(GLOB headers ${RGN_SOURCE_DIR}/src/${part}/*.h)
  list(FILTER headers EXCLUDE REGEX "/FaultHook\\.h$")
  install(FILES ${headers} DESTINATION ${RGN_INSTALL_INCLUDEDIR}/${part} COMPONENT ${RGN_COMPONENT_DEV})
endforeach()

if(RGN_WITH_QT)
  set_target_properties(vcl40 orbibuttonPRO PROPERTIES INSTALL_RPATH "$ORIGIN")
  set_target_properties(designide PROPERTIES INSTALL_RPATH "$ORIGIN/${RGN_PRIVATELIB_TO_LIBDIR}")
  set_target_properties(vcl40 designide orbibuttonPRO orbiRGNeditorPRO designer dialog PROPERTIES
    INSTALL_RPATH_USE_LINK_PATH ON)
  set_target_properties(orbiRGNeditorPRO PROPERTIES
    INSTALL_RPATH "$ORIGIN/${RGN_PACKAGEDIR_TO_LIBDIR};$ORIGIN/${RGN_PACKAGEDIR_TO_PRIVATELIBDIR}")
  set_target_properties(designer PROPERTIES
    INSTALL_RPATH "$ORIGIN/${RGN_BIN_TO_LIBDIR};$ORIGIN/${RGN_BIN_TO_PRIVATELIBDIR}")
  # The dialog links the editor package itself.
  set_target_properties(dialog PROPERTIES
    INSTALL_RPATH "$ORIGIN/${RGN_BIN_TO_LIBDIR};$ORIGIN/${RGN_BIN_TO_PRIVATELIBDIR};$ORIGIN/${RGN_BIN_TO_PACKAGEDIR}")

  # What an application links: the button and the class library under it.
  install(TARGETS vcl40 orbibuttonPRO EXPORT orbibuttonPROTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${RGN_COMPONENT_RUNTIME}
                  NAMELINK_COMPONENT ${RGN_COMPONENT_DEV}
          INCLUDES DESTINATION ${RGN_INSTALL_INCLUDEDIR})
  install(TARGETS designide LIBRARY DESTINATION ${RGN_INSTALL_PRIVATELIBDIR} COMPONENT ${RGN_COMPONENT_HOST})
  install(TARGETS orbiRGNeditorPRO LIBRARY DESTINATION ${RGN_INSTALL_PACKAGEDIR} COMPONENT ${RGN_COMPONENT_HOST})
  install(TARGETS designer dialog RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${RGN_COMPONENT_HOST})
  install(FILES ${RGN_SOURCE_DIR}/apps/designer/rgndesigner.1 ${RGN_SOURCE_DIR}/apps/dialog/rgndialog.1
          DESTINATION ${RGN_INSTALL_MANDIR} COMPONENT ${RGN_COMPONENT_HOST})
  # The design host's and the dialog demo's sample; rgnedit's manual page names it as an example.
  install(FILES ${RGN_SOURCE_DIR}/assets/sample.bmp ${RGN_SOURCE_DIR}/assets/sample.dfm
          DESTINATION ${RGN_INSTALL_SHAREDIR} COMPONENT ${RGN_COMPONENT_HOST})

  # The package folder's links to the libraries that are packages too, under the names the loader
  # looks for (lib<Package>.so), made here and installed as links.
  set(RGN_PACKAGE_LINKS ${CMAKE_BINARY_DIR}/package-links)
  file(MAKE_DIRECTORY ${RGN_PACKAGE_LINKS})
  foreach(package vcl40 orbibuttonPRO)
    get_target_property(output ${package} OUTPUT_NAME)
    if(NOT output)
      set(output ${package})
    endif()
    file(CREATE_LINK ${RGN_PACKAGEDIR_TO_LIBDIR}/lib${output}.so.${PROJECT_VERSION_MAJOR}
         ${RGN_PACKAGE_LINKS}/lib${package}.so SYMBOLIC)
    install(FILES ${RGN_PACKAGE_LINKS}/lib${package}.so DESTINATION ${RGN_INSTALL_PACKAGEDIR}
            COMPONENT ${RGN_COMPONENT_HOST})
  endforeach()
endif()

# The CMake package: find_package(orbibuttonPRO CONFIG) gives orbibuttonPRO::orbibuttonPRO (and
# orbibuttonPRO::rtl alone without Qt).
install(EXPORT orbibuttonPROTargets NAMESPACE orbibuttonPRO:: DESTINATION ${RGN_INSTALL_CMAKEDIR}
        COMPONENT ${RGN_COMPONENT_DEV})
configure_package_config_file(${RGN_SOURCE_DIR}/cmake/orbibuttonPROConfig.cmake.in
  ${CMAKE_BINARY_DIR}/orbibuttonPROConfig.cmake INSTALL_DESTINATION ${RGN_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/orbibuttonPROConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/orbibuttonPROConfig.cmake ${CMAKE_BINARY_DIR}/orbibuttonPROConfigVersion.cmake
        DESTINATION ${RGN_INSTALL_CMAKEDIR} COMPONENT ${RGN_COMPONENT_DEV})

# The pkg-config file: the prefix is found from the file's own folder, so the tree stays movable.
if(RGN_WITH_QT)
  rgn_relative_dir(RGN_PKGCONFIG_TO_PREFIX ${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  set(RGN_PKGCONFIG_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(RGN_PKGCONFIG_INCLUDEDIR ${RGN_INSTALL_INCLUDEDIR})
  configure_file(${RGN_SOURCE_DIR}/cmake/orbibuttonPRO.pc.in ${CMAKE_BINARY_DIR}/orbibuttonPRO.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/orbibuttonPRO.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT ${RGN_COMPONENT_DEV})
endif()

# The Qt Designer plugin, where Qt Designer looks when the prefix is Qt's own (/usr on Debian);
# under any other prefix point QT_PLUGIN_PATH at <prefix>/${RGN_INSTALL_QTPLUGINDIR}.
if(TARGET orbibuttonPRO_designer)
  set_property(TARGET orbibuttonPRO_designer PROPERTY INSTALL_RPATH_USE_LINK_PATH ON)
  rgn_relative_dir(RGN_PLUGINDIR_TO_LIBDIR ${RGN_INSTALL_QTPLUGINDIR}/designer ${CMAKE_INSTALL_LIBDIR})
  rgn_relative_dir(RGN_PLUGINDIR_TO_PRIVATELIBDIR ${RGN_INSTALL_QTPLUGINDIR}/designer ${RGN_INSTALL_PRIVATELIBDIR})
  rgn_relative_dir(RGN_PLUGINDIR_TO_PACKAGEDIR ${RGN_INSTALL_QTPLUGINDIR}/designer ${RGN_INSTALL_PACKAGEDIR})
  set_target_properties(orbibuttonPRO_designer PROPERTIES INSTALL_RPATH
    "$ORIGIN/${RGN_PLUGINDIR_TO_LIBDIR};$ORIGIN/${RGN_PLUGINDIR_TO_PRIVATELIBDIR};$ORIGIN/${RGN_PLUGINDIR_TO_PACKAGEDIR}")
  install(TARGETS orbibuttonPRO_designer LIBRARY DESTINATION ${RGN_INSTALL_QTPLUGINDIR}/designer
          COMPONENT ${RGN_COMPONENT_PLUGIN})
endif()
