add_executable(sheetgen_tests
  sheetgen/generator_test.cpp
  sheetgen/layout_test.cpp
  sheetgen/flow_test.cpp
  sheetgen/printout_test.cpp
)
target_link_libraries(sheetgen_tests PRIVATE sheetgen_lib headless GTest::gtest_main)
gtest_discover_tests(sheetgen_tests)
