# HACKING's recipe for a new lesson, followed in a copy of the tree: a lesson
# of one screen (recipe/fourth) as a folder beside mixdrill/ and a row of the
# table, built with its executable, the doc pictures drawn again as `make
# docs` does, and the tests of the launcher, its records and the program
# table run there, without a window. The copy and its build stay in
# recipe/ of this build, so that a second run builds only what changed.
# `ctest -L recipe` runs it alone; the whole suite with the lesson is
# with_fourth_lesson.py by hand (HACKING says how).
add_test(NAME recipe.fourth-lesson
  COMMAND /usr/bin/python3 -B ${CMAKE_CURRENT_SOURCE_DIR}/recipe/with_fourth_lesson.py
          ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/recipe --jobs 2
          --target fourth --target menu_tests --target platform_tests
          --target docs_tests --target make_doc_pictures
          --configure=-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} --configure=-DSANITIZE=${SANITIZE}
          --configure=-DBUILD_TESTS=ON
          -- -j2 -E _NOT_BUILT -LE "e2e|web|package|cups|server|storm|recipe")
# In the copy's own suite, where the lesson is in the table already, it skips.
set_tests_properties(recipe.fourth-lesson PROPERTIES
  LABELS recipe PROCESSORS 2 TIMEOUT 1200 SKIP_RETURN_CODE 77)
