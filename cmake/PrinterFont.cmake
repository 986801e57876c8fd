# The PDFs of print jobs embed a monospaced TrueType face with Courier's
# metrics, found at build time: Debian's fonts-liberation2 (or the older
# fonts-liberation); elsewhere, name the file with -DFRACTIONS_PRINTER_FONT=...
# add_printer_font(TARGET) tells TARGET's sources where it is.
find_file(FRACTIONS_PRINTER_FONT LiberationMono-Regular.ttf
  PATHS /usr/share/fonts/truetype
  PATH_SUFFIXES liberation2 liberation
  NO_DEFAULT_PATH REQUIRED
  DOC "monospaced TrueType face, 0.6 em advance, that the print jobs' PDFs carry")

function(add_printer_font target)
  target_compile_definitions(${target} PRIVATE FRACTIONS_PRINTER_FONT="${FRACTIONS_PRINTER_FONT}")
endfunction()
