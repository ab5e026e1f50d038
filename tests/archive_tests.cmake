# The archive's contract on both engines, and what only PostgreSQL does (roles, partitions, a
# cut connection), against a PostgreSQL server the run starts for itself: the fixture below
# makes it before the first of these tests and removes it after the last. Its folder is short
# (a socket path has a length limit) and differs between build trees. The contract tests start
# threads but carry no "threaded" label: the ThreadSanitizer run is not to start a server.
if(TARGET molvane_archive)
  pkg_check_modules(ARCHIVE_TEST_SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
  pkg_check_modules(ARCHIVE_TEST_LIBPQ REQUIRED IMPORTED_TARGET libpq)

  string(MD5 build_tree_hash "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${build_tree_hash}" 0 10 build_tree_hash)
  set(MOLVANE_TEST_PG_DIR "/tmp/molvane-pg-${build_tree_hash}")
  set(pg_server ${CMAKE_CURRENT_SOURCE_DIR}/postgres/pg_server.sh)
  add_test(NAME archive_pg_start COMMAND ${pg_server} start ${MOLVANE_TEST_PG_DIR})
  add_test(NAME archive_pg_stop COMMAND ${pg_server} stop ${MOLVANE_TEST_PG_DIR})
  set_tests_properties(archive_pg_start PROPERTIES FIXTURES_SETUP molvane_pg)
  set_tests_properties(archive_pg_stop PROPERTIES FIXTURES_CLEANUP molvane_pg)

  add_executable(archive_tests archive_store_test.cpp archive_engines.cpp test_support.cpp)
  target_link_libraries(archive_tests PRIVATE molvane_archive molvane_test_main
    PkgConfig::ARCHIVE_TEST_SQLITE3 PkgConfig::ARCHIVE_TEST_LIBPQ)
  # MOLVANE_TEST_PG names the server's database; the tests add the role (user=...). They share
  # the one database, each clearing it first, so they run one at a time.
  gtest_discover_tests(archive_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}"
    ENVIRONMENT_MODIFICATION "MOLVANE_TEST_PG=set:postgresql:///molvane?host=${MOLVANE_TEST_PG_DIR}"
    FIXTURES_REQUIRED molvane_pg RESOURCE_LOCK molvane_pg DISCOVERY_TIMEOUT 60)

  # The archive's command line on both engines; each test makes a database of its own.
  add_executable(mvlog_archive_tests mvlog_archive_test.cpp mvlog_run.cpp test_support.cpp)
  target_link_libraries(mvlog_archive_tests PRIVATE mvlog_commands molvane_test_main
    PkgConfig::ARCHIVE_TEST_LIBPQ PkgConfig::ARCHIVE_TEST_SQLITE3)
  # Processes appending to one audit trail at once are the program itself.
  target_compile_definitions(mvlog_archive_tests PRIVATE MVLOG_PROGRAM="$<TARGET_FILE:mvlog>"
    MOLVANE_README="${PROJECT_SOURCE_DIR}/README.md")
  add_dependencies(mvlog_archive_tests mvlog)
  gtest_discover_tests(mvlog_archive_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}"
    ENVIRONMENT_MODIFICATION "MOLVANE_TEST_PG=set:postgresql:///molvane?host=${MOLVANE_TEST_PG_DIR}"
    FIXTURES_REQUIRED molvane_pg DISCOVERY_TIMEOUT 60)
endif()

# The archive's logic over readings already read: a stretch of history as the recording shown.
add_executable(archive_recording_tests archive_recording_test.cpp test_support.cpp)
target_link_libraries(archive_recording_tests PRIVATE molvane_archive molvane_test_main)
gtest_discover_tests(archive_recording_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}"
  DISCOVERY_TIMEOUT 60)
