# The table of programs (wiring/program_table.h) as the build reads it:
# FRACTIONS_PROGRAMS is the rows' folders, the launcher first. Each folder
# builds <folder>_lib; the desktop gets an executable of the folder's name.
# Read from beside this file, so that a build of its own (the fuzzers') reads
# the same table; a new row configures the build again.
get_filename_component(program_table ${CMAKE_CURRENT_LIST_DIR}/../wiring/program_table.h ABSOLUTE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${program_table})
file(STRINGS ${program_table} program_rows REGEX "^FRACTIONS_PROGRAM\\(")
set(FRACTIONS_PROGRAMS)
foreach(row IN LISTS program_rows)
  string(REGEX REPLACE "^FRACTIONS_PROGRAM\\(([a-z0-9_]+),.*$" "\\1" folder "${row}")
  list(APPEND FRACTIONS_PROGRAMS ${folder})
endforeach()
list(GET FRACTIONS_PROGRAMS 0 FRACTIONS_LAUNCHER)
