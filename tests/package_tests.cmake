# The Debian package as built by `make package`: built once in its own folder
# (a fixture), judged by lintian and the desktop validators, and started as
# installed from a folder it was unpacked into. Label package: ctest -L package.
set(FRACTIONS_PACKAGE_BUILD ${CMAKE_BINARY_DIR}/package-build)
add_test(NAME package.build
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package/build_package.sh ${PROJECT_SOURCE_DIR}
          ${FRACTIONS_PACKAGE_BUILD})
set_tests_properties(package.build PROPERTIES
  FIXTURES_SETUP package LABELS package TIMEOUT 1200)

add_test(NAME package.checks
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package/check_package.sh ${FRACTIONS_PACKAGE_BUILD})
set_tests_properties(package.checks PROPERTIES FIXTURES_REQUIRED package LABELS package)

add_executable(package_e2e_tests package/installed_e2e_test.cpp)
target_link_libraries(package_e2e_tests PRIVATE e2e_harness lesson_menu test_machine GTest::gtest_main)
target_compile_definitions(package_e2e_tests PRIVATE
  FRACTIONS_PACKAGE_BUILD="${FRACTIONS_PACKAGE_BUILD}" FRACTIONS_VERSION="${PROJECT_VERSION}")
# Not discovered: the package it tests is built by the fixture first. One at a
# time, like every test that types into a window.
add_test(NAME package.installed COMMAND package_e2e_tests)
set_tests_properties(package.installed PROPERTIES
  FIXTURES_REQUIRED package LABELS e2e-package RESOURCE_LOCK display TIMEOUT 300)

# The class server and each command as the package installs them, unpacked;
# no window, so beside the other tests.
add_executable(package_server_tests package/installed_server_test.cpp server/server_process.cpp)
# cpp-httplib, built with OpenSSL, for the page's calls.
pkg_check_modules(PACKAGE_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(PACKAGE_OPENSSL REQUIRED IMPORTED_TARGET openssl)
target_link_libraries(package_server_tests PRIVATE server_lib e2e_harness test_machine
  PkgConfig::PACKAGE_HTTPLIB PkgConfig::PACKAGE_OPENSSL GTest::gtest_main)
target_compile_definitions(package_server_tests PRIVATE
  FRACTIONS_PACKAGE_BUILD="${FRACTIONS_PACKAGE_BUILD}" FRACTIONS_VERSION="${PROJECT_VERSION}"
  FRACTIONS_LAUNCHER_PATH="$<TARGET_FILE:${FRACTIONS_LAUNCHER}>")
add_test(NAME package.server COMMAND package_server_tests)
set_tests_properties(package.server PROPERTIES
  FIXTURES_REQUIRED package LABELS e2e-package TIMEOUT 300)

# The service's life through the package's maintainer scripts: stopped on
# remove, systemd reloaded, its enable link gone on purge.
add_test(NAME package.maintainer-scripts
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package/maintainer_scripts.sh ${FRACTIONS_PACKAGE_BUILD})
set_tests_properties(package.maintainer-scripts PROPERTIES
  FIXTURES_REQUIRED package LABELS package SKIP_RETURN_CODE 77)
