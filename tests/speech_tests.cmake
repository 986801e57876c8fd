# Reading aloud through the real window, into SDL's disk audio driver.
add_executable(speech_e2e_tests speech/speech_e2e_test.cpp)
target_link_libraries(speech_e2e_tests PRIVATE e2e_harness test_machine kit GTest::gtest_main)
add_dependencies(speech_e2e_tests menu)
gtest_discover_tests(speech_e2e_tests PROPERTIES LABELS e2e RESOURCE_LOCK display)
