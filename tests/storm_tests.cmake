# Random key storms through the test_machine machine: every program, long random
# key streams, invariants checked at every key wait.
add_library(storm_driver STATIC storm/storm.cpp)
target_link_libraries(storm_driver PUBLIC test_machine programs)

add_executable(storm_tests storm/storm_test.cpp)
target_link_libraries(storm_tests PRIVATE storm_driver GTest::gtest_main)
gtest_discover_tests(storm_tests PROPERTIES LABELS storm TIMEOUT 900)

# scripts/soak.sh: the same storms, as long as asked.
add_executable(storm_soak storm/soak_main.cpp)
target_link_libraries(storm_soak PRIVATE storm_driver)
