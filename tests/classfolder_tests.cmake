# A class folder shared by several accounts: the modes of what the programs
# make in a data folder, and what a run killed midway leaves there.
add_executable(class_folder_tests classfolder/modes_test.cpp)
target_link_libraries(class_folder_tests PRIVATE kit printspool test_machine GTest::gtest_main)
gtest_discover_tests(class_folder_tests)

# Two real pupils' accounts (root only) sharing one class folder: each runs
# the drill and prints through a private cupsd, and the other reads the
# report. Label cups, as it starts a scheduler of its own.
add_executable(print_worker classfolder/print_worker.cpp)
target_link_libraries(print_worker PRIVATE cupsprinter)
add_executable(class_folder_accounts_tests classfolder/accounts_test.cpp)
target_link_libraries(class_folder_accounts_tests PRIVATE menu_lib private_cups test_machine
  GTest::gtest_main)
add_dependencies(class_folder_accounts_tests records_worker print_worker menu)
gtest_discover_tests(class_folder_accounts_tests PROPERTIES LABELS cups)

# A link one pupil's account plants in the shared folder, to a classmate's
# own file (root only: two real accounts).
add_executable(class_folder_link_tests classfolder/planted_link_test.cpp)
target_link_libraries(class_folder_link_tests PRIVATE e2e_harness test_machine GTest::gtest_main)
add_dependencies(class_folder_link_tests records_worker menu)
gtest_discover_tests(class_folder_link_tests)
