// The lessons' programs, a row each: the folder that holds the program (also
// its executable's and its name for runProgram), and its line in the
// launcher's menu ("" for the launcher, which is not on its own menu). The
// folder's program.h gives the rest: its profile, with the title, and how it
// is made and started (kit/program.h).
//
// A new lesson is a folder like mixdrill/ and a row here (HACKING's recipe).
// CMake reads the rows too (the build, the install, the storms), so keep one
// row a line, launcher first; the menu lists the lessons in this order, and
// has rows for five (menu::kMostLessons): the build refuses a sixth.
FRACTIONS_PROGRAM(menu, "")
FRACTIONS_PROGRAM(mixdrill, "Improper fractions drill")
FRACTIONS_PROGRAM(sheetgen, "Reducing fractions worksheets")
