# The real serial bridge layer, serial port and session logic against an emulated kernel: a
# umockdev testbed per test (sysfs, uevents, /dev/ttyUSB<k> backed by pseudo-terminals) that
# umockdev's preload puts in place of the system's (tests/umockdev/bridge_testbed.h). The
# programs run under umockdev-wrapper, through tests/umockdev/run-in-testbed.sh as the target's
# emulator, which gtest_discover_tests also uses to list the tests. Without the wrapper, or in a
# ThreadSanitizer build (whose interceptors the preload library cannot run beside), every test
# skips with the reason.
pkg_check_modules(UMOCKDEV IMPORTED_TARGET umockdev-1.0)
if(NOT UMOCKDEV_FOUND OR NOT TARGET mvlog_commands)
  message(STATUS "umockdev-1.0 (libumockdev-dev) not found: the umockdev bridge tests skip")
  add_test(NAME umockdev_bridge_unavailable COMMAND ${CMAKE_COMMAND} -E echo
    "SKIPPED: umockdev-1.0 (libumockdev-dev) is not installed")
  set_tests_properties(umockdev_bridge_unavailable PROPERTIES
    SKIP_REGULAR_EXPRESSION "SKIPPED:" LABELS umockdev)
  return()
endif()
find_program(UMOCKDEV_WRAPPER umockdev-wrapper)

# The shared base (the reason to skip); the USB tests define it when they are built.
if(NOT TARGET umockdev_testbed_base)
  add_library(umockdev_testbed_base STATIC umockdev/testbed_base.cpp)
  target_include_directories(umockdev_testbed_base PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/umockdev)
  target_link_libraries(umockdev_testbed_base PUBLIC PkgConfig::UMOCKDEV Threads::Threads)
  if(MOLVANE_TSAN)
    target_compile_definitions(umockdev_testbed_base PUBLIC MOLVANE_UMOCKDEV_TSAN)
  endif()
endif()

# bridge_faults.cpp defines two libudev calls, so that it comes before libudev for the bridge
# layer linked into this program.
add_executable(umockdev_bridge_tests
  umockdev_bridge_test.cpp
  umockdev/bridge_testbed.cpp
  umockdev/bridge_faults.cpp
  mvlog_run.cpp
  test_support.cpp
)
target_include_directories(umockdev_bridge_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(umockdev_bridge_tests PRIVATE umockdev_testbed_base mvlog_commands
  molvane_logger_session molvane_fakes logger_sim molvane_test_main PkgConfig::UMOCKDEV
  ${CMAKE_DL_LIBS})
if(UMOCKDEV_WRAPPER AND NOT MOLVANE_TSAN)
  set_property(TARGET umockdev_bridge_tests PROPERTY CROSSCOMPILING_EMULATOR
    /bin/sh ${CMAKE_CURRENT_SOURCE_DIR}/umockdev/run-in-testbed.sh ${UMOCKDEV_WRAPPER})
elseif(NOT UMOCKDEV_WRAPPER)
  message(STATUS "umockdev-wrapper not found: the umockdev bridge tests will skip")
endif()
gtest_discover_tests(umockdev_bridge_tests
  PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" TIMEOUT 120 DISCOVERY_TIMEOUT 60)
# Two labels: a list passed through gtest_discover_tests' PROPERTIES reaches the discovery
# script split in two, so they are set once the discovered tests are known.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/umockdev_bridge_labels.cmake
  "if(DEFINED umockdev_bridge_tests_TESTS)\n"
  "  set_tests_properties(\${umockdev_bridge_tests_TESTS} PROPERTIES LABELS \"umockdev;threaded\")\n"
  "endif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
  ${CMAKE_CURRENT_BINARY_DIR}/umockdev_bridge_labels.cmake)
