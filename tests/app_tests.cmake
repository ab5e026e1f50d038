add_executable(app_tests app_test.cpp battery_strip_test.cpp config_dlg_test.cpp
  print_dialog_test.cpp analysis_tab_test.cpp auto_download_test.cpp test_support.cpp
  widget_app.cpp history_window_test.cpp window_signing_test.cpp)
target_link_libraries(app_tests PRIVATE molvane_app molvane_fakes molvane_test_main)
gtest_discover_tests(app_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" LABELS threaded
  DISCOVERY_TIMEOUT 60)

# The application object's start-up in each language, with Qt's own texts; a program of its own
# because it creates the application's window and sessions the way the program does.
add_executable(app_language_tests app_language_test.cpp test_support.cpp)
target_link_libraries(app_language_tests PRIVATE molvane_app molvane_test_main)
gtest_discover_tests(app_language_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}"
  LABELS threaded DISCOVERY_TIMEOUT 60)
