add_executable(console_tests
  console/text_test.cpp
  console/graphics_test.cpp
  console/picture_test.cpp
  console/keys_printer_test.cpp
)
target_link_libraries(console_tests PRIVATE kit test_machine GTest::gtest_main)
gtest_discover_tests(console_tests)
