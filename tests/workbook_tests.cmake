# The workbook engine: its statements and connections, the BIFF8 and compound file bytes, and
# what the engine, python3-xlrd and LibreOffice (the last two where installed) read back.
add_executable(workbook_tests workbook_test.cpp workbook_format_test.cpp workbook_support.cpp)
target_link_libraries(workbook_tests PRIVATE molvane_workbook molvane_workbook_shapes molvane_test_main)
gtest_discover_tests(workbook_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" DISCOVERY_TIMEOUT 60)
target_compile_definitions(workbook_tests PRIVATE
  MOLVANE_WORKBOOK_SAMPLES="${PROJECT_SOURCE_DIR}/tests/data/workbooks")
