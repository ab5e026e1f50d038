# The exports of a recording (which files a Save writes, the workbook tables read back through
# the engine, the CSV) and CSpreadSheet.
add_executable(export_tests export_test.cpp test_support.cpp)
target_link_libraries(export_tests PRIVATE molvane_export molvane_session molvane_test_main)
gtest_discover_tests(export_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" DISCOVERY_TIMEOUT 60)
