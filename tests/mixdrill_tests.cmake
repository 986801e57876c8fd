add_executable(mixdrill_tests
  mixdrill/generator_test.cpp
  mixdrill/title_test.cpp
  mixdrill/screen_test.cpp
  mixdrill/dialogue_test.cpp
  mixdrill/flow_test.cpp
  mixdrill/record_test.cpp
)
target_link_libraries(mixdrill_tests PRIVATE mixdrill_lib headless GTest::gtest_main)
gtest_discover_tests(mixdrill_tests)
