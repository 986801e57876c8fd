# The settings files as the real launcher meets them: room and user files,
# things at a settings file's name that are no file, and launchers that
# remember a printer at the same moment (a worker each, run side by side).
add_executable(settings_worker settings/settings_worker.cpp)
target_link_libraries(settings_worker PRIVATE menu_lib)

add_executable(settings_process_tests settings/settings_process_test.cpp)
target_link_libraries(settings_process_tests PRIVATE e2e_harness GTest::gtest_main)
target_compile_definitions(settings_process_tests PRIVATE
  SETTINGS_WORKER="$<TARGET_FILE:settings_worker>")
# No window: the launcher's report ends before one would open.
add_dependencies(settings_process_tests settings_worker menu)
gtest_discover_tests(settings_process_tests)
