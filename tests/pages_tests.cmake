# The summary, record list and analysis pages, headless.
add_executable(pages_tests pages_test.cpp data_page_test.cpp analysis_page_test.cpp
  test_support.cpp)
target_link_libraries(pages_tests PRIVATE molvane_views molvane_test_main)
gtest_discover_tests(pages_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" DISCOVERY_TIMEOUT 60)
# The record list's columns again where "Sans Serif" is the Chinese face, as on a Chinese desktop.
add_test(NAME pages_tests_chinese_locale
  COMMAND pages_tests --gtest_filter=DataPage.ColumnsFitTheirTextsWithinThePage)
set_tests_properties(pages_tests_chinese_locale PROPERTIES
  ENVIRONMENT "${MOLVANE_TEST_ENV};LANG=zh_CN.UTF-8;FC_LANG=zh-cn")
