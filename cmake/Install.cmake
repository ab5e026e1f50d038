# What `cmake --install` puts where (prefix-relative, GNU layout): the three programs, the
# desktop entry, the MIME type, the icons, the AppStream metadata, the man pages and the udev
# rule that lets the seated user open the loggers.
include(GNUInstallDirs)

install(TARGETS molvane-velquist mvlog molvane-logger-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(resources ${PROJECT_SOURCE_DIR}/src/resources)
set(generated ${PROJECT_BINARY_DIR}/src/resources)
install(FILES ${resources}/molvane-velquist.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${resources}/molvane-recording.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
  RENAME molvane-velquist.xml)
install(DIRECTORY ${generated}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${generated}/org.molvane.velquist.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${generated}/mvlog.1.gz ${generated}/molvane-logger-sim.1.gz
  ${generated}/molvane-velquist.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# udev reads lib/udev/rules.d under the prefix it was built for (/usr on Debian).
install(FILES ${resources}/70-molvane-loggers.rules DESTINATION lib/udev/rules.d)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/molvane-velquist)
