// Reads a PDF back through poppler's pdftotext, which reports every word with
// its box, so tests can check where the printer's characters landed.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/machine.h"

namespace printer_test {

struct Word {
  int line;          // from 0 at the top margin, in 1/6 inch lines
  int column;        // from 0 at the left margin, in 1/10 inch columns
  int columns;       // how many 1/10 inch columns the word covers
  std::string text;  // UTF-8
  bool operator==(const Word&) const = default;
};
void PrintTo(const Word& word, std::ostream* out);

struct ReadPage {
  double width;   // points
  double height;  // points
  std::vector<Word> words;
};

bool pdftotextAvailable();

// The pages of the PDF, words sorted by line and column, or nothing if pdftotext could not read it.
std::optional<std::vector<ReadPage>> readPdf(const std::filesystem::path& pdf);

using TempFolder = testing_machine::TempFolder;

}  // namespace printer_test
