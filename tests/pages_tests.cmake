# The summary, record list and analysis pages, headless.
add_executable(pages_tests pages_test.cpp data_page_test.cpp analysis_page_test.cpp
  test_support.cpp)
target_link_libraries(pages_tests PRIVATE molvane_views molvane_test_main)
gtest_discover_tests(pages_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" DISCOVERY_TIMEOUT 60)
