# The archive's logic over readings already read: a stretch of history as the recording shown.
add_executable(archive_tests archive_recording_test.cpp test_support.cpp)
target_link_libraries(archive_tests PRIVATE molvane_archive molvane_test_main)
gtest_discover_tests(archive_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" DISCOVERY_TIMEOUT 60)
