# The browser build in a real browser: Debian's Chromium driven through
# chromedriver by Python's unittest (tests/web). They serve the folder that
# `make web` leaves (make test builds it first) and fail, saying so, when it is
# not there; `ctest -L web` runs them alone.
set(FRACTIONS_WEB_FOLDER ${PROJECT_SOURCE_DIR}/build/web
    CACHE PATH "The browser build the browser tests serve")

# The screen font as text, so that the tests read the page's pixels back with
# the glyphs the console draws.
add_executable(web_font_table web/font_table.cpp)
target_link_libraries(web_font_table PRIVATE kit)

foreach(suite drill print tabs keys records page server touch guest reach school)
  add_test(NAME web.${suite}
           COMMAND /usr/bin/python3 -B -m unittest -v ${suite}_test
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/web)
  set_tests_properties(web.${suite} PROPERTIES
    LABELS "web;e2e"
    TIMEOUT 600
    ENVIRONMENT "FRACTIONS_WEB_DIR=${FRACTIONS_WEB_FOLDER};FRACTIONS_FONT_TOOL=$<TARGET_FILE:web_font_table>;FRACTIONS_LAUNCHER=$<TARGET_FILE:${FRACTIONS_LAUNCHER}>;FRACTIONS_RECORDS_WORKER=$<TARGET_FILE:records_worker>")
endforeach()

# The tests whose pages come from a real `fractions serve` once more, with the
# school in a database of the test's own PostgreSQL (tests/web/stores.py);
# they skip, saying why, where PostgreSQL is not installed.
foreach(suite server school)
  add_test(NAME web.${suite}.database
           COMMAND /usr/bin/python3 -B -m unittest -v ${suite}_test
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/web)
  set_tests_properties(web.${suite}.database PROPERTIES
    LABELS "web;e2e"
    TIMEOUT 600
    SKIP_REGULAR_EXPRESSION "PostgreSQL is not installed"
    ENVIRONMENT "FRACTIONS_WEB_STORE=database;FRACTIONS_WEB_DIR=${FRACTIONS_WEB_FOLDER};FRACTIONS_FONT_TOOL=$<TARGET_FILE:web_font_table>;FRACTIONS_LAUNCHER=$<TARGET_FILE:${FRACTIONS_LAUNCHER}>;FRACTIONS_RECORDS_WORKER=$<TARGET_FILE:records_worker>")
endforeach()
