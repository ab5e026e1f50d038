# Keys and signatures in minisign's formats, checked against the minisign program itself.
add_executable(signing_tests signing_test.cpp)
target_link_libraries(signing_tests PRIVATE molvane_signing molvane_test_main)
gtest_discover_tests(signing_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}"
  DISCOVERY_TIMEOUT 60)

# The audit trail's chain.
add_executable(audit_tests audit_chain_test.cpp)
target_link_libraries(audit_tests PRIVATE molvane_audit molvane_test_main)
gtest_discover_tests(audit_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}"
  DISCOVERY_TIMEOUT 60)
