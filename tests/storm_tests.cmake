# Random key storms through the test_machine machine: every program, long random
# key streams, invariants checked at every key wait.
#
# Unoptimised, a storm of 50 000 keys takes over a minute; so in the Debug
# build the storms run on optimised copies of the libraries, with the same
# sanitizers, some five times as fast. Every other test keeps the
# unoptimised code, whose sanitizer reports point at the line.
if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR NOT CMAKE_BUILD_TYPE)
  include(${PROJECT_SOURCE_DIR}/cmake/OptimisedCopy.cmake)
  set(storm_options -O2)
  add_optimised_copy(test_machine _optimised ${storm_options})
  add_optimised_copy(programs _optimised ${storm_options})
  set(storm_libraries test_machine_optimised programs_optimised)
else()
  set(storm_options)
  set(storm_libraries test_machine programs)
endif()
add_library(storm_driver STATIC storm/storm.cpp)
target_compile_options(storm_driver PRIVATE ${storm_options})
# The desktop's voice, for the reading-aloud storm, and the helper it starts.
target_link_libraries(storm_driver PUBLIC ${storm_libraries} platform)
target_compile_definitions(storm_driver PRIVATE
  FRACTIONS_VOICE_HELPER_PATH="$<TARGET_FILE:fractions-voice>")
add_dependencies(storm_driver fractions-voice)

add_executable(storm_tests storm/storm_test.cpp)
target_compile_options(storm_tests PRIVATE ${storm_options})
target_link_libraries(storm_tests PRIVATE storm_driver GTest::gtest_main)
gtest_discover_tests(storm_tests PROPERTIES LABELS storm TIMEOUT 900)

# scripts/soak.sh: the same storms, as long as asked.
add_executable(storm_soak storm/soak_main.cpp)
target_compile_options(storm_soak PRIVATE ${storm_options})
target_link_libraries(storm_soak PRIVATE storm_driver)
