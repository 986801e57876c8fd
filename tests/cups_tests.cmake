# Printing through a real CUPS: each test starts a scheduler of its own in a
# private folder (root only) and stops it again. Label cups: ctest -L cups.
find_package(Cups REQUIRED)
add_library(private_cups STATIC cups/private_cups.cpp)
target_include_directories(private_cups PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(private_cups PUBLIC e2e_harness Cups::Cups)

add_executable(cups_tests cups/printing_test.cpp)
target_link_libraries(cups_tests PRIVATE cupsprinter private_cups headless GTest::gtest_main)
gtest_discover_tests(cups_tests PROPERTIES LABELS cups)
