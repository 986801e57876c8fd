add_executable(printer_tests
  printer/pdf_render_test.cpp
  printer/spool_test.cpp
  printer/failure_message_test.cpp
  printer/pdf_reader.cpp
  printer/print_layout_test.cpp
  printer/print_page_test.cpp
)
target_link_libraries(printer_tests PRIVATE printspool printpage test_machine GTest::gtest_main)
gtest_discover_tests(printer_tests)
