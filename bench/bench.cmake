# The benchmark (make bench): figures about sleeping and start-up, read off
# the probe programs in a real window. Not part of the test suite.
add_executable(fractions_bench ${PROJECT_SOURCE_DIR}/bench/fractions_bench.cpp)
target_link_libraries(fractions_bench PRIVATE e2e_harness platform)
target_compile_definitions(fractions_bench PRIVATE FRACTIONS_PROBE_FOLDER="${FRACTIONS_PROBE_FOLDER}")
add_dependencies(fractions_bench probe_launcher probe_program)
