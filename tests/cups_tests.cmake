# Printing through a real CUPS: each test starts a scheduler of its own in a
# private folder (root only) and stops it again; and through listeners of the
# test's own that stall like a scheduler gone wrong. Label cups: ctest -L cups.
find_package(Cups REQUIRED)
add_library(private_cups STATIC cups/private_cups.cpp cups/stalling_scheduler.cpp)
target_include_directories(private_cups PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(private_cups PUBLIC e2e_harness Cups::Cups GTest::gtest)

add_executable(cups_tests cups/printing_test.cpp)
target_link_libraries(cups_tests PRIVATE cupsprinter private_cups test_machine GTest::gtest_main)
# The launcher too, which asks CUPS for the room's printer at its start.
add_dependencies(cups_tests menu)
gtest_discover_tests(cups_tests PROPERTIES LABELS cups)

# Worksheets printed through the real window, started from the launcher.
add_executable(cups_e2e_tests cups/printing_e2e_test.cpp)
target_link_libraries(cups_e2e_tests PRIVATE private_cups lesson_menu test_machine GTest::gtest_main)
add_dependencies(cups_e2e_tests menu sheetgen)
# One window test at a time (keys go to whichever window has the focus);
# the tests without a window run beside it. One label that
# both `ctest -L cups` and `ctest -L e2e` (or -LE e2e) match, since this CMake
# cannot give discovered tests two.
gtest_discover_tests(cups_e2e_tests PROPERTIES LABELS e2e-cups RESOURCE_LOCK display)

# The printer choice in options and the settings file, the worksheet's note
# and the report's footer: no scheduler needed.
add_executable(printing_choice_tests cups/settings_test.cpp)
target_link_libraries(printing_choice_tests PRIVATE menu_lib sheetgen_lib private_cups test_machine GTest::gtest_main)
gtest_discover_tests(printing_choice_tests)
