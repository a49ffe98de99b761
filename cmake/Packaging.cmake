# The Debian packages: cmake --build <build> --target debs (or ./run package) makes <build>/debs/,
# one package for each of debian/control, from the install component of the same name
# (Install.cmake), through tools/jobs/make-debs. Their dependencies come from dpkg-shlibdeps over
# what the installed binaries link; the rest of their control data is debian/control's.
set(RGN_PACKAGED_TARGETS rtl rgnedit)
if(RGN_WITH_QT)
  list(APPEND RGN_PACKAGED_TARGETS vcl40 orbibuttonPRO designide orbiRGNeditorPRO designer dialog)
endif()
if(TARGET orbibuttonPRO_designer)
  list(APPEND RGN_PACKAGED_TARGETS orbibuttonPRO_designer)
endif()
add_custom_target(debs
  COMMAND ${RGN_SOURCE_DIR}/tools/jobs/make-debs ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/debs
  COMMENT "Debian packages in ${CMAKE_BINARY_DIR}/debs"
  USES_TERMINAL VERBATIM)
add_dependencies(debs ${RGN_PACKAGED_TARGETS})
