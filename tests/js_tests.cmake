# The page's scripts outside a browser: Node's own test runner (Debian's
# nodejs) on the ES modules of platform/browser/scripts, a test of each
# tests/js/*_test.js; `ctest -L js` runs them alone.
find_program(NODE_EXECUTABLE NAMES node nodejs REQUIRED)
file(GLOB js_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/js/*_test.js)
foreach(js_test IN LISTS js_tests)
  get_filename_component(suite ${js_test} NAME_WE)
  string(REGEX REPLACE "_test$" "" suite ${suite})
  add_test(NAME js.${suite} COMMAND ${NODE_EXECUTABLE} --test ${js_test})
  set_tests_properties(js.${suite} PROPERTIES LABELS js)
endforeach()
