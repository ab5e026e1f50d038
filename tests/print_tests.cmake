# The print page composer: selection, layouts, strip decimation and pages rendered into images.
add_executable(print_tests print_test.cpp test_support.cpp)
target_link_libraries(print_tests PRIVATE molvane_print molvane_test_main)
gtest_discover_tests(print_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" DISCOVERY_TIMEOUT 60)
