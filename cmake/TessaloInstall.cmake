# Install rules. On Windows the layout of the zip (tools/pack_zip.sh); elsewhere a system tool's
# layout, which the Debian package (debian/) takes as it is. Each carries the licence.
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS tessalo RUNTIME DESTINATION .)
  install(FILES doc/README-windows.txt DESTINATION . RENAME README.txt)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
else()
  # Documents compressed with gzip -9n, which stores no name and no time, so the same sources
  # give the same bytes.
  find_program(GZIP gzip REQUIRED)
  function(tessalo_gzip source output)
    cmake_path(REMOVE_EXTENSION output LAST_ONLY OUTPUT_VARIABLE uncompressed)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${uncompressed}
      COMMAND ${GZIP} -9nf ${uncompressed}
      DEPENDS ${source} VERBATIM)
  endfunction()
  tessalo_gzip(${PROJECT_SOURCE_DIR}/doc/tessalo.1 ${CMAKE_CURRENT_BINARY_DIR}/doc/tessalo.1.gz)
  tessalo_gzip(${PROJECT_SOURCE_DIR}/debian/changelog ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz)
  add_custom_target(tessalo_docs ALL
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/doc/tessalo.1.gz ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz)

  install(TARGETS tessalo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/doc/tessalo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Debian's names: a native package's changelog is changelog.gz; the copyright file holds the
  # licence.
  install(FILES debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
