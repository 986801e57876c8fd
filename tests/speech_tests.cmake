# Reading aloud through the real window, into SDL's disk audio driver.
add_executable(speech_e2e_tests speech/speech_e2e_test.cpp)
target_link_libraries(speech_e2e_tests PRIVATE e2e_harness lesson_menu test_machine kit GTest::gtest_main)
add_dependencies(speech_e2e_tests menu)
gtest_discover_tests(speech_e2e_tests PROPERTIES LABELS e2e RESOURCE_LOCK display)

# The voice helper as a process of its own, and the voice that starts it.
add_executable(voice_helper_tests speech/voice_helper_test.cpp)
target_link_libraries(voice_helper_tests PRIVATE e2e_harness platform GTest::gtest_main)
target_compile_definitions(voice_helper_tests PRIVATE
  FRACTIONS_VOICE_HELPER_PATH="$<TARGET_FILE:fractions-voice>")
add_dependencies(voice_helper_tests fractions-voice menu)
gtest_discover_tests(voice_helper_tests)
