add_executable(menu_tests
  menu/content_test.cpp
  menu/menu_test.cpp
  menu/records_test.cpp
  menu/journal_report_test.cpp
)
target_link_libraries(menu_tests PRIVATE menu_lib programs lesson_menu test_machine GTest::gtest_main)
gtest_discover_tests(menu_tests)

# Through the real window: needs a display and xdotool, like the platform's.
add_executable(menu_e2e_tests menu/launcher_e2e_test.cpp)
target_link_libraries(menu_e2e_tests PRIVATE e2e_harness kit menu_lib lesson_menu GTest::gtest_main)
target_compile_definitions(menu_e2e_tests PRIVATE
  FRACTIONS_DESKTOP_ENTRY="${PROJECT_SOURCE_DIR}/packaging/fractions.desktop")
add_dependencies(menu_e2e_tests ${FRACTIONS_PROGRAMS})
gtest_discover_tests(menu_e2e_tests PROPERTIES LABELS e2e RESOURCE_LOCK display)

# The real launcher's --help and messages against the parser's own table and
# the manual page. No window: each run ends before one would open.
add_executable(command_line_tests menu/command_line_test.cpp)
target_link_libraries(command_line_tests PRIVATE e2e_harness menu_lib kit GTest::gtest_main)
target_compile_definitions(command_line_tests PRIVATE
  FRACTIONS_MAN_PAGE="${PROJECT_SOURCE_DIR}/packaging/fractions.1.in")
add_dependencies(command_line_tests menu)
gtest_discover_tests(command_line_tests)
