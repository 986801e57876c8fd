# The benchmark (make bench): one table of figures, read off the real programs
# and two probes in a real window. Not part of the test suite.

# A program at rest that waits and pauses through the kit, and the yardstick
# that polls without sleeping. They sit with the other probes.
add_executable(idle_probe ${PROJECT_SOURCE_DIR}/bench/idle_probe.cpp)
add_executable(naive_poller ${PROJECT_SOURCE_DIR}/bench/naive_poller.cpp)
foreach(probe idle_probe naive_poller)
  target_link_libraries(${probe} PRIVATE wiring)
  set_target_properties(${probe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${FRACTIONS_PROBE_FOLDER})
endforeach()

# The worksheet and PDF figures, each also a program of its own.
add_executable(sheet_bench ${PROJECT_SOURCE_DIR}/bench/sheet_bench.cpp)
target_link_libraries(sheet_bench PRIVATE sheetgen_lib printspool)
add_executable(printer_bench ${PROJECT_SOURCE_DIR}/bench/printer_bench.cpp)
target_link_libraries(printer_bench PRIVATE printspool)

add_executable(fractions_bench ${PROJECT_SOURCE_DIR}/bench/fractions_bench.cpp)
target_link_libraries(fractions_bench PRIVATE e2e_harness lesson_menu test_machine menu_lib wiring)
target_compile_definitions(fractions_bench PRIVATE FRACTIONS_BENCH_FOLDER="${CMAKE_BINARY_DIR}")
add_dependencies(fractions_bench idle_probe naive_poller sheet_bench printer_bench
  ${FRACTIONS_PROGRAMS})

# The database store's figures, on a PostgreSQL of its own as the tests start.
pkg_check_modules(PQ REQUIRED IMPORTED_TARGET libpq)
add_executable(pg_store_bench ${PROJECT_SOURCE_DIR}/bench/pg_store_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/server/test_postgres.cpp)
target_link_libraries(pg_store_bench PRIVATE server_lib PkgConfig::PQ)
