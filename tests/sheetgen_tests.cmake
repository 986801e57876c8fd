add_executable(sheetgen_tests
  sheetgen/generator_test.cpp
  sheetgen/layout_test.cpp
  sheetgen/flow_test.cpp
  sheetgen/printout_test.cpp
  sheetgen/speech_test.cpp
)
target_link_libraries(sheetgen_tests PRIVATE sheetgen_lib test_machine GTest::gtest_main)
gtest_discover_tests(sheetgen_tests)

# Through the real window, started from the launcher.
add_executable(sheetgen_e2e_tests sheetgen/sheet_e2e_test.cpp)
target_link_libraries(sheetgen_e2e_tests PRIVATE e2e_harness lesson_menu test_machine kit GTest::gtest_main)
add_dependencies(sheetgen_e2e_tests menu sheetgen)
# One window test at a time (keys go to whichever window has the focus);
# the tests without a window run beside it.
gtest_discover_tests(sheetgen_e2e_tests PROPERTIES LABELS e2e RESOURCE_LOCK display)
