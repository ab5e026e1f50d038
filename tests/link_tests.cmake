add_executable(link_tests
  link_usb_test.cpp
  link_serial_test.cpp
  test_support.cpp
)
target_link_libraries(link_tests PRIVATE molvane_link molvane_fakes molvane_test_main)
gtest_discover_tests(link_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" LABELS threaded
  DISCOVERY_TIMEOUT 60)

# The link against simulated loggers of every kind.
add_executable(sim_link_tests sim_link_test.cpp test_support.cpp)
target_link_libraries(sim_link_tests PRIVATE molvane_link molvane_fakes logger_sim molvane_test_main)
gtest_discover_tests(sim_link_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" LABELS threaded
  DISCOVERY_TIMEOUT 60)

# The fuzz corpora replayed through the real readers, each input with the outcome it stands for.
add_executable(corpus_tests corpus_test.cpp)
target_link_libraries(corpus_tests PRIVATE molvane_link molvane_fakes molvane_test_main)
target_compile_definitions(corpus_tests PRIVATE MOLVANE_FUZZ_CORPUS="${PROJECT_SOURCE_DIR}/fuzz/corpus")
gtest_discover_tests(corpus_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" LABELS corpus
  DISCOVERY_TIMEOUT 60)
