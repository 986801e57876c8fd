add_executable(mixdrill_tests
  mixdrill/generator_test.cpp
  mixdrill/title_test.cpp
  mixdrill/screen_test.cpp
  mixdrill/dialogue_test.cpp
  mixdrill/flow_test.cpp
  mixdrill/record_test.cpp
  mixdrill/speech_test.cpp
)
target_link_libraries(mixdrill_tests PRIVATE mixdrill_lib test_machine GTest::gtest_main)
gtest_discover_tests(mixdrill_tests)

# Through the real window, started from the launcher.
add_executable(mixdrill_e2e_tests mixdrill/drill_e2e_test.cpp)
target_link_libraries(mixdrill_e2e_tests PRIVATE e2e_harness lesson_menu test_machine kit GTest::gtest_main)
add_dependencies(mixdrill_e2e_tests menu mixdrill)
# One window test at a time (keys go to whichever window has the focus);
# the tests without a window run beside it.
gtest_discover_tests(mixdrill_e2e_tests PROPERTIES LABELS e2e RESOURCE_LOCK display)
