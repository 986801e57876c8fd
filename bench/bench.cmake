# The benchmark (make bench): figures about sleeping and start-up, read off
# the probe programs in a real window. Not part of the test suite.
add_executable(fractions_bench ${PROJECT_SOURCE_DIR}/bench/fractions_bench.cpp)
target_link_libraries(fractions_bench PRIVATE e2e_harness)
target_compile_definitions(fractions_bench PRIVATE FRACTIONS_PROBE_FOLDER="${FRACTIONS_PROBE_FOLDER}")
set_target_properties(fractions_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
