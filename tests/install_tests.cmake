# `cmake --install` into a temporary DESTDIR: the installed file list, the programs' --version,
# the icon sizes, and the desktop entry, MIME package and AppStream metadata checked by the
# freedesktop tools where they are installed.
add_test(NAME install_tree COMMAND ${CMAKE_COMMAND}
  -DBUILD=${PROJECT_BINARY_DIR} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/install_tree
  -DVERSION=${PROJECT_VERSION} -P ${CMAKE_CURRENT_SOURCE_DIR}/install_test.cmake)
set_tests_properties(install_tree PROPERTIES LABELS install)
