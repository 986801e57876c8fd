# A drill computer that the record file tests start, kill and run side by side.
add_executable(records_worker records/records_worker.cpp)
target_link_libraries(records_worker PRIVATE mixdrill_lib headless)

add_executable(records_tests records/crash_test.cpp records/concurrency_test.cpp)
target_link_libraries(records_tests PRIVATE kit headless GTest::gtest_main)
# The tests start the worker from the folder they run from.
add_dependencies(records_tests records_worker)
gtest_discover_tests(records_tests)
