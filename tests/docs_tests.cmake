# The pictures of the screens in docs/, drawn on the headless machine: the
# tool that `make docs` runs to write them, and the test that fails when one
# no longer shows what the programs draw.
add_library(doc_pictures STATIC docs/doc_pictures.cpp)
target_link_libraries(doc_pictures PUBLIC programs lesson_menu test_machine screenpng)

add_executable(make_doc_pictures docs/make_pictures.cpp)
target_link_libraries(make_doc_pictures PRIVATE doc_pictures screenpng)

add_executable(docs_tests docs/pictures_test.cpp)
target_link_libraries(docs_tests PRIVATE doc_pictures GTest::gtest_main)
target_compile_definitions(docs_tests PRIVATE FRACTIONS_DOCS_FOLDER="${PROJECT_SOURCE_DIR}/docs")
gtest_discover_tests(docs_tests PROPERTIES LABELS docs)
