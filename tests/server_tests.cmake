# The class server as a real process on a real class folder: a pupil's calls,
# the refused ones, its lock beside a desktop drill's, a kill in the middle,
# the teacher's sign-in and report, HTTPS and the settings file.
add_executable(server_tests server/server_process.cpp server/pupil_calls_test.cpp
  server/teacher_test.cpp server/transport_test.cpp server/hostile_network_test.cpp
  server/class_folder_test.cpp server/journal_calls_test.cpp server/school_test.cpp
  server/record_rules_test.cpp server/folder_store_test.cpp server/store_under_test.cpp server/test_postgres.cpp
  server/database_link.cpp
  server/district_test.cpp server/school_moving_test.cpp
  printer/pdf_reader.cpp)
# OpenSSL for the test's own certificate and its TLS client; cpp-httplib (a
# header, built with OpenSSL) for the page's calls; libpq for the test's own
# PostgreSQL.
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(PQ REQUIRED IMPORTED_TARGET libpq)
target_link_libraries(server_tests PRIVATE server_lib test_machine PkgConfig::OPENSSL
  PkgConfig::HTTPLIB PkgConfig::PQ GTest::gtest_main)
target_compile_definitions(server_tests PRIVATE
  FRACTIONS_LAUNCHER_PATH="$<TARGET_FILE:${FRACTIONS_LAUNCHER}>"
  RECORDS_WORKER_PATH="$<TARGET_FILE:records_worker>")
add_dependencies(server_tests ${FRACTIONS_LAUNCHER} records_worker)
gtest_discover_tests(server_tests PROPERTIES LABELS server)

# A school moved out of a store into a school folder and back, against a
# store kept in memory: the moving's own faults apart from any store's.
# Then the same through a district's database, on the test's own PostgreSQL.
add_executable(school_moving_tests server/moving_test.cpp server/test_postgres.cpp)
target_link_libraries(school_moving_tests PRIVATE server_lib test_machine GTest::gtest_main)
gtest_discover_tests(school_moving_tests PROPERTIES LABELS server)

# A lab's class folder in a school, written by the real drill in a real
# window and the class's browser pupils through the real server at once: one
# at a time, like every test that types into a window.
add_executable(school_e2e_tests server/school_e2e_test.cpp server/server_process.cpp)
target_link_libraries(school_e2e_tests PRIVATE e2e_harness lesson_menu test_machine kit
  PkgConfig::OPENSSL PkgConfig::HTTPLIB GTest::gtest_main)
target_compile_definitions(school_e2e_tests PRIVATE
  FRACTIONS_LAUNCHER_PATH="$<TARGET_FILE:${FRACTIONS_LAUNCHER}>")
add_dependencies(school_e2e_tests ${FRACTIONS_PROGRAMS})
gtest_discover_tests(school_e2e_tests PROPERTIES LABELS "e2e;server" RESOURCE_LOCK display)

# A desktop lab's drills saving through the real server over HTTPS: the
# outbox while it is away, a certificate not trusted, and pupils' real
# accounts (root only) that cannot write to the class folder.
add_executable(desktop_lab_tests server/server_process.cpp server/desktop_lab_test.cpp)
target_link_libraries(desktop_lab_tests PRIVATE kit classserver e2e_harness test_machine PkgConfig::OPENSSL
  PkgConfig::HTTPLIB GTest::gtest_main)
target_compile_definitions(desktop_lab_tests PRIVATE
  FRACTIONS_LAUNCHER_PATH="$<TARGET_FILE:${FRACTIONS_LAUNCHER}>"
  RECORDS_WORKER_PATH="$<TARGET_FILE:records_worker>")
add_dependencies(desktop_lab_tests ${FRACTIONS_LAUNCHER} records_worker menu)
gtest_discover_tests(desktop_lab_tests PROPERTIES LABELS server)

# The same through the real launcher's and drill's windows.
add_executable(desktop_lab_e2e_tests server/server_process.cpp server/desktop_lab_e2e_test.cpp)
target_link_libraries(desktop_lab_e2e_tests PRIVATE kit classserver e2e_harness lesson_menu
  test_machine PkgConfig::OPENSSL PkgConfig::HTTPLIB GTest::gtest_main)
target_compile_definitions(desktop_lab_e2e_tests PRIVATE
  FRACTIONS_LAUNCHER_PATH="$<TARGET_FILE:${FRACTIONS_LAUNCHER}>")
add_dependencies(desktop_lab_e2e_tests ${FRACTIONS_LAUNCHER} ${FRACTIONS_PROGRAMS})
gtest_discover_tests(desktop_lab_e2e_tests PROPERTIES LABELS "server;e2e" RESOURCE_LOCK display)

# The database store against a PostgreSQL the test starts in a temporary
# folder (skipped, saying why, where none is installed).
add_executable(pg_store_tests server/pg_store_test.cpp server/test_postgres.cpp
  server/database_link.cpp)
target_link_libraries(pg_store_tests PRIVATE server_lib PkgConfig::PQ GTest::gtest_main)
gtest_discover_tests(pg_store_tests PROPERTIES LABELS server)
