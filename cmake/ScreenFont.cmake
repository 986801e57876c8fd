# The screen font is generated at build time from an 8 x 8 PC console font
# (PSF with a Unicode table); Debian ships this one in console-setup-linux.
# add_screen_font(TARGET SOURCE_ROOT) adds the generated table to TARGET's
# sources and its folder to TARGET's private include path.
set(KIT_FONT_FILE "/usr/share/consolefonts/Uni2-VGA8.psf.gz"
    CACHE FILEPATH "8 x 8 PSF console font from which the code page 437 screen font is made")
if(CMAKE_CROSSCOMPILING)
  # The tool runs on the build machine: made with its own compiler.
  find_program(FRACTIONS_HOST_CXX NAMES c++ g++ clang++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
else()
  find_package(ZLIB REQUIRED)
endif()

function(add_screen_font target source_root)
  if(CMAKE_CROSSCOMPILING)
    set(tool ${CMAKE_BINARY_DIR}/host/fontgen)
  else()
    set(tool fontgen)
  endif()
  if(NOT TARGET fontgen AND CMAKE_CROSSCOMPILING)
    add_custom_command(
      OUTPUT ${tool}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
      COMMAND ${FRACTIONS_HOST_CXX} -std=c++20 -O1 ${source_root}/kit/fontgen/fontgen.cpp -lz -o ${tool}
      DEPENDS ${source_root}/kit/fontgen/fontgen.cpp
      COMMENT "Making the font tool for the build machine"
      VERBATIM)
    add_custom_target(fontgen DEPENDS ${tool})
  elseif(NOT TARGET fontgen)
    add_executable(fontgen ${source_root}/kit/fontgen/fontgen.cpp)
    target_link_libraries(fontgen PRIVATE ZLIB::ZLIB)
  endif()
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/generated)
  add_custom_command(
    OUTPUT ${folder}/font_table.inc
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${tool} ${KIT_FONT_FILE} ${folder}/font_table.inc
    DEPENDS fontgen ${KIT_FONT_FILE}
    COMMENT "Making the screen font from ${KIT_FONT_FILE}"
    VERBATIM)
  target_sources(${target} PRIVATE ${folder}/font_table.inc)
  target_include_directories(${target} PRIVATE ${folder})
endfunction()
