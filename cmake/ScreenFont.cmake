# The screen font is generated at build time from an 8 x 8 PC console font
# (PSF with a Unicode table); Debian ships this one in console-setup-linux.
# add_screen_font(TARGET SOURCE_ROOT) adds the generated table to TARGET's
# sources and its folder to TARGET's private include path.
set(KIT_FONT_FILE "/usr/share/consolefonts/Uni2-VGA8.psf.gz"
    CACHE FILEPATH "8 x 8 PSF console font from which the code page 437 screen font is made")
find_package(ZLIB REQUIRED)

function(add_screen_font target source_root)
  if(NOT TARGET fontgen)
    add_executable(fontgen ${source_root}/kit/fontgen/fontgen.cpp)
    target_link_libraries(fontgen PRIVATE ZLIB::ZLIB)
  endif()
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/generated)
  add_custom_command(
    OUTPUT ${folder}/font_table.inc
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND fontgen ${KIT_FONT_FILE} ${folder}/font_table.inc
    DEPENDS fontgen ${KIT_FONT_FILE}
    COMMENT "Making the screen font from ${KIT_FONT_FILE}"
    VERBATIM)
  target_sources(${target} PRIVATE ${folder}/font_table.inc)
  target_include_directories(${target} PRIVATE ${folder})
endfunction()
