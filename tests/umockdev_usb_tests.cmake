# The libusb backend of the bulk chip against an emulated kernel: umockdev's testbed gives the
# test program a sysfs tree, /dev/bus/usb nodes and uevents of its own, and answers the usbfs
# ioctls on the chip's node as a logger would (tests/umockdev/usb_testbed.h). The programs run
# under umockdev-wrapper (through tests/umockdev/run-in-testbed.sh, as the targets' emulator,
# which gtest_discover_tests also uses to list the tests). Without the wrapper, or in a
# ThreadSanitizer build (whose interceptors the preload library cannot run beside), every test
# skips with the reason.
pkg_check_modules(UMOCKDEV IMPORTED_TARGET umockdev-1.0)
pkg_check_modules(UMOCK_LIBUSB IMPORTED_TARGET libusb-1.0)
if(NOT UMOCKDEV_FOUND OR NOT UMOCK_LIBUSB_FOUND OR NOT TARGET mvlog_commands)
  message(STATUS "umockdev-1.0 (libumockdev-dev) not found: the umockdev USB tests skip")
  add_test(NAME umockdev_usb_unavailable COMMAND ${CMAKE_COMMAND} -E echo
    "SKIPPED: umockdev-1.0 (libumockdev-dev) is not installed")
  set_tests_properties(umockdev_usb_unavailable PROPERTIES
    SKIP_REGULAR_EXPRESSION "SKIPPED:" LABELS umockdev)
  return()
endif()
find_program(UMOCKDEV_WRAPPER umockdev-wrapper)

# The testbed and the fixture's GLib thread; the bridge tests use them too.
if(NOT TARGET umockdev_testbed_base)
  add_library(umockdev_testbed_base STATIC umockdev/testbed_base.cpp)
  target_include_directories(umockdev_testbed_base PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/umockdev)
  target_link_libraries(umockdev_testbed_base PUBLIC PkgConfig::UMOCKDEV Threads::Threads)
  if(MOLVANE_TSAN)
    target_compile_definitions(umockdev_testbed_base PUBLIC MOLVANE_UMOCKDEV_TSAN)
  endif()
endif()

# The emulated 4348:5537 chip.
add_library(umockdev_usb_testbed STATIC umockdev/usb_testbed.cpp)
target_link_libraries(umockdev_usb_testbed PUBLIC umockdev_testbed_base logger_sim)

add_executable(umockdev_usb_tests umockdev_usb_test.cpp mvlog_run.cpp test_support.cpp)
target_link_libraries(umockdev_usb_tests PRIVATE umockdev_usb_testbed mvlog_commands
  molvane_logger_session molvane_fakes logger_sim molvane_test_main PkgConfig::UMOCK_LIBUSB)
if(UMOCKDEV_WRAPPER AND NOT MOLVANE_TSAN)
  set_property(TARGET umockdev_usb_tests PROPERTY CROSSCOMPILING_EMULATOR
    /bin/sh ${CMAKE_CURRENT_SOURCE_DIR}/umockdev/run-in-testbed.sh ${UMOCKDEV_WRAPPER})
elseif(NOT UMOCKDEV_WRAPPER)
  message(STATUS "umockdev-wrapper not found: the umockdev USB tests will skip")
endif()
gtest_discover_tests(umockdev_usb_tests
  PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" TIMEOUT 120
  DISCOVERY_TIMEOUT 60)
# Two labels: "umockdev", and "threaded" for scripts/test-tsan.sh, where every test skips and
# says why. A list does not survive gtest_discover_tests' PROPERTIES, so the labels are set on
# the discovered tests by a file ctest reads after the discovered list.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/umockdev_usb_labels.cmake
  "if(umockdev_usb_tests_TESTS)\n"
  "  set_tests_properties(\${umockdev_usb_tests_TESTS} PROPERTIES LABELS \"umockdev;threaded\")\n"
  "endif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
  ${CMAKE_CURRENT_BINARY_DIR}/umockdev_usb_labels.cmake)
