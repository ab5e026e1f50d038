# The chart page: its model and drawing rendered into images, and the page's controls.
add_executable(chart_tests chart_test.cpp test_support.cpp)
target_link_libraries(chart_tests PRIVATE molvane_views molvane_test_main)
gtest_discover_tests(chart_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" DISCOVERY_TIMEOUT 60)
