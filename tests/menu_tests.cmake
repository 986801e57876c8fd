add_executable(menu_tests
  menu/content_test.cpp
  menu/menu_test.cpp
  menu/records_test.cpp
)
target_link_libraries(menu_tests PRIVATE menu_lib headless GTest::gtest_main)
gtest_discover_tests(menu_tests)
