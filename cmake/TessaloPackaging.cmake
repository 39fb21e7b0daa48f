# Install rules and packages: a Debian package on Linux, a zip on Windows.
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS tessalo RUNTIME DESTINATION .)
  install(FILES doc/README-windows.txt DESTINATION . RENAME README.txt)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME "windows-${CMAKE_SYSTEM_PROCESSOR}")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  install(TARGETS tessalo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES doc/tessalo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

set(CPACK_PACKAGE_NAME tessalo)
set(CPACK_PACKAGE_VENDOR "Tessalo")
set(CPACK_PACKAGE_CONTACT "Tessalo maintainers <maintainers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exact command-line echo")
set(CPACK_PACKAGE_DESCRIPTION "Tessalo writes a message, cut out of its own command line, to \
standard output, with its backslash sequences replaced. It adds the letters CR and a line feed \
only under +n, and drops unescaped double quotes under -q.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://example.org/tessalo")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A statically linked program depends on nothing; a dynamic one gets its libraries listed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
