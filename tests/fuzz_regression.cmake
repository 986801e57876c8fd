# The fuzz targets, built as ordinary code, replay their seeds and every input
# that once found a fault (fuzz_regression/inputs/<target>/). Each target's
# entry points get a name of their own so that all of them fit one program.
set(fuzz_dir ${PROJECT_SOURCE_DIR}/fuzz)
set(fuzz_targets handover picture pdf drill_record menu_report drill_block)
set(fuzz_sources)
foreach(target IN LISTS fuzz_targets)
  set(source ${fuzz_dir}/${target}_fuzz.cpp)
  set_source_files_properties(${source} PROPERTIES COMPILE_DEFINITIONS
    "LLVMFuzzerTestOneInput=${target}_oneInput;LLVMFuzzerInitialize=${target}_initialize")
  list(APPEND fuzz_sources ${source})
endforeach()

add_executable(fuzz_regression_tests fuzz_regression/replay_test.cpp ${fuzz_sources})
target_compile_definitions(fuzz_regression_tests PRIVATE
  FUZZ_SEEDS_DIR="${fuzz_dir}/corpus"
  FUZZ_FOUND_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fuzz_regression/inputs")
target_link_libraries(fuzz_regression_tests PRIVATE
  mixdrill_lib menu_lib kit test_machine printspool printpage GTest::gtest_main)
gtest_discover_tests(fuzz_regression_tests)
