# Install rules and packages: a Debian package on Linux, a zip on Windows. Each carries the licence.
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS tessalo RUNTIME DESTINATION .)
  install(FILES doc/README-windows.txt DESTINATION . RENAME README.txt)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  set(CPACK_GENERATOR ZIP)
  # Windows' own names for the two architectures.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
    set(CPACK_SYSTEM_NAME windows-x86)
  else()
    set(CPACK_SYSTEM_NAME "windows-${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  # Debian's layout: documents compressed with gzip -9n, which stores no name and no time, so the
  # same sources give the same bytes.
  find_program(GZIP gzip REQUIRED)
  function(tessalo_gzip source output)
    cmake_path(REMOVE_EXTENSION output LAST_ONLY OUTPUT_VARIABLE uncompressed)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${uncompressed}
      COMMAND ${GZIP} -9nf ${uncompressed}
      DEPENDS ${source} VERBATIM)
  endfunction()
  tessalo_gzip(${PROJECT_SOURCE_DIR}/doc/tessalo.1 ${CMAKE_CURRENT_BINARY_DIR}/doc/tessalo.1.gz)
  tessalo_gzip(${PROJECT_SOURCE_DIR}/packaging/debian/changelog
    ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz)
  add_custom_target(tessalo_docs ALL
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/doc/tessalo.1.gz ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz)

  install(TARGETS tessalo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/doc/tessalo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # A native package's changelog is changelog.gz; the copyright file holds the licence.
  install(FILES packaging/debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

set(CPACK_PACKAGE_NAME tessalo)
set(CPACK_PACKAGE_VENDOR "Tessalo")
set(CPACK_PACKAGE_CONTACT "Tessalo maintainers <maintainers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exact command-line echo")
# Lines of at most 80 characters with the blank that the control file puts before each.
set(CPACK_PACKAGE_DESCRIPTION "Tessalo writes a message, cut out of its own command line, to \
standard\noutput, with its backslash sequences replaced. It adds the letters CR and a\nline \
feed only under +n, and drops unescaped double quotes under -q.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://example.org/tessalo")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A statically linked program depends on nothing; a dynamic one gets its libraries listed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
