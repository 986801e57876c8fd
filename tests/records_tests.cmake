# A drill computer that the record file tests start, kill and run side by side.
add_executable(records_worker records/records_worker.cpp)
target_link_libraries(records_worker PRIVATE mixdrill_lib test_machine classserver)

add_executable(records_tests records/crash_test.cpp records/concurrency_test.cpp)
target_link_libraries(records_tests PRIVATE kit test_machine GTest::gtest_main)
# The tests start the worker from the folder they run from.
add_dependencies(records_tests records_worker)
gtest_discover_tests(records_tests)

# Through the real window: needs a display and xdotool, and X11 to close it.
find_package(X11 REQUIRED)
add_executable(records_e2e_tests records/records_e2e_test.cpp records/close_window.cpp)
target_link_libraries(records_e2e_tests PRIVATE e2e_harness lesson_menu test_machine X11::X11
  GTest::gtest_main)
add_dependencies(records_e2e_tests menu)
# One window test at a time (keys go to whichever window has the focus);
# the tests without a window run beside it.
gtest_discover_tests(records_e2e_tests PROPERTIES LABELS e2e RESOURCE_LOCK display)
