add_executable(kitdata_tests
  kitdata/numbers_test.cpp
  kitdata/files_test.cpp
  kitdata/handover_test.cpp
  kitdata/journal_test.cpp
)
target_link_libraries(kitdata_tests PRIVATE kit test_machine GTest::gtest_main)
gtest_discover_tests(kitdata_tests)
