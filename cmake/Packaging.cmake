# The Debian package, built by CPack (scripts/package.sh): the files of cmake/Install.cmake,
# library dependencies from dpkg-shlibdeps. The desktop entry, MIME type and icons are
# registered by the file triggers of desktop-file-utils, shared-mime-info and
# hicolor-icon-theme; the udev rule is loaded by our own postinst.
set(MOLVANE_MAINTAINER "Molvane Velquist developers <maintainers@molvane.org>" CACHE STRING
  "Maintainer named in the Debian package")

string(TIMESTAMP MOLVANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9n -c ${PROJECT_BINARY_DIR}/packaging/changelog > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog)
add_custom_target(molvane_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME molvane-velquist)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${MOLVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "temperature and humidity data logger software")
# CPack puts the summary first and indents these lines itself; an empty line becomes " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Molvane Velquist reads portable temperature and temperature-humidity data
loggers over USB or their USB-serial bridge, shows a recording as a summary,
a list and a chart, prints it and exports it as a workbook or CSV. Every
download is kept in the user's data folder at once.

The package holds the window (molvane-velquist), the command-line tool mvlog
and a simulated logger (molvane-logger-sim), and a udev rule that lets the
user at the seat open the loggers.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the platform plugins for a display,
# and the icon theme the icons go into.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-wqy-microhei, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR OFF)
include(CPack)
