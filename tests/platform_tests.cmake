# Platform: pure key translation, the hand-over channel and the run of the
# programs in turn that every main shares, without a window.
add_executable(platform_tests
  platform/key_text_test.cpp
  platform/local_time_test.cpp
  platform/handover_channel_test.cpp
  platform/program_session_test.cpp
  platform/launcher_start_test.cpp
  platform/desktop_launcher_test.cpp
  platform/class_folder_test.cpp
)
target_link_libraries(platform_tests PRIVATE wiring desktop_launcher programs lesson_menu
  test_machine GTest::gtest_main)
gtest_discover_tests(platform_tests)

# Each executable links only what it uses from its start: the lessons none of
# the server's libraries, nor those they load when first needed; the server
# none of the window's.
set(loaded_when_needed libhpdf libpng16 libcups libespeak-ng libcurl)
set(server_only libmicrohttpd libsodium libgnutls libssl libcrypto libpq)
list(JOIN loaded_when_needed "," later)
list(JOIN server_only "," server)
set(linked_checks)
foreach(program IN LISTS FRACTIONS_PROGRAMS)
  list(APPEND linked_checks "$<TARGET_FILE:${program}>:${later},${server}")
endforeach()
list(APPEND linked_checks "$<TARGET_FILE:fractions-server>:${later},libSDL2,libX11"
  "$<TARGET_FILE:fractions-voice>:${later},${server},libSDL2,libX11")
add_test(NAME layout.linked_libraries
  COMMAND /usr/bin/python3 -B ${CMAKE_CURRENT_SOURCE_DIR}/platform/linked_libraries.py
          ${linked_checks})
set_tests_properties(layout.linked_libraries PROPERTIES LABELS layout)

# Stand-in programs for the end-to-end tests and the benchmark. They sit
# together in their own folder: a hand-over starts the sibling executable.
set(FRACTIONS_PROBE_FOLDER ${CMAKE_BINARY_DIR}/probes)
foreach(probe probe_launcher probe_program)
  add_executable(${probe} e2e/${probe}.cpp)
  target_link_libraries(${probe} PRIVATE wiring)
  set_target_properties(${probe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${FRACTIONS_PROBE_FOLDER})
endforeach()

# The harness the areas' end-to-end tests share: real programs, real window.
add_library(e2e_harness STATIC e2e/harness.cpp)
target_include_directories(e2e_harness PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(e2e_harness PUBLIC test_machine screenpng)
target_compile_definitions(e2e_harness PRIVATE
  FRACTIONS_PROGRAM_FOLDER="${CMAKE_BINARY_DIR}"
  FRACTIONS_PROBE_FOLDER="${FRACTIONS_PROBE_FOLDER}")

add_executable(platform_e2e_tests e2e/handover_e2e_test.cpp e2e/late_window_error_test.cpp)
target_link_libraries(platform_e2e_tests PRIVATE e2e_harness lesson_menu platform X11::X11
  GTest::gtest_main)
add_dependencies(platform_e2e_tests probe_launcher probe_program menu)
# One window test at a time (keys go to whichever window has the focus);
# the tests without a window run beside it.
gtest_discover_tests(platform_e2e_tests PROPERTIES LABELS e2e RESOURCE_LOCK display)

include(${PROJECT_SOURCE_DIR}/bench/bench.cmake)
