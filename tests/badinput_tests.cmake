# Bad input given to the real programs, through real windows where the case
# needs one, with a tool that starts a program with a crafted hand-over.
add_library(badinput_crafted STATIC badinput/crafted_handover.cpp)
target_include_directories(badinput_crafted PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(badinput_crafted PUBLIC menu_lib kit)

# In a folder of its own: as "menu" it stands in for the launcher, and the
# real launcher's folder must not get a second one.
add_executable(badinput_handover badinput/handover_tool.cpp)
target_link_libraries(badinput_handover PRIVATE badinput_crafted wiring)
set_target_properties(badinput_handover PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/badinput-tools)

add_executable(badinput_e2e_tests badinput/badinput_e2e_test.cpp badinput/stage.cpp)
target_link_libraries(badinput_e2e_tests PRIVATE
  badinput_crafted e2e_harness lesson_menu test_machine kit GTest::gtest_main)
target_compile_definitions(badinput_e2e_tests PRIVATE
  BADINPUT_TOOL="$<TARGET_FILE:badinput_handover>")
add_dependencies(badinput_e2e_tests badinput_handover ${FRACTIONS_PROGRAMS})
# One window test at a time (keys go to whichever window has the focus);
# the tests without a window run beside it.
gtest_discover_tests(badinput_e2e_tests PROPERTIES LABELS e2e RESOURCE_LOCK display)

# What stops the lessons or makes them wait, said in the real window.
add_executable(told_in_window_e2e_tests badinput/told_in_window_e2e_test.cpp badinput/stage.cpp)
target_link_libraries(told_in_window_e2e_tests PRIVATE
  badinput_crafted e2e_harness lesson_menu test_machine kit GTest::gtest_main)
target_compile_definitions(told_in_window_e2e_tests PRIVATE
  BADINPUT_TOOL="$<TARGET_FILE:badinput_handover>")
add_dependencies(told_in_window_e2e_tests badinput_handover ${FRACTIONS_PROGRAMS})
gtest_discover_tests(told_in_window_e2e_tests PROPERTIES LABELS e2e RESOURCE_LOCK display)
