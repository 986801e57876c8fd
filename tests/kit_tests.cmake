add_executable(kit_routine_tests
  kit/keys_test.cpp
  kit/messages_test.cpp
  kit/frame_test.cpp
  kit/praise_test.cpp
  kit/sound_test.cpp
  kit/bottom_rows_test.cpp
)
target_link_libraries(kit_routine_tests PRIVATE kit mixdrill_lib sheetgen_lib menu_lib test_machine GTest::gtest_main)
gtest_discover_tests(kit_routine_tests)
