#include "menu/options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include "kit/shared_block.h"
#include "kit/sound_options.h"
#include "menu/printouts_note.h"
#include "menu/records.h"
#include "menu/settings_file.h"
#include "platform/data_folder.h"

namespace menu {

namespace {

// "none" and "default" are words, whatever their case.
bool isWord(std::string_view text, std::string_view word) {
  return text.size() == word.size() &&
         std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

}  // namespace

bool printerChoice(std::string_view option, Options& options, std::string& error) {
  options.printerGiven = true;
  options.printerRaw = option == "--printer-raw";
  if (isWord(options.printer, "none") || (!options.printerRaw && options.printer.empty())) {
    options.printer.clear();
    options.printerRaw = false;
    return true;
  }
  if (isWord(options.printer, "default")) {
    options.printer = "default";
    return true;
  }
  if (!kit::validPrinterName(options.printer)) {
    error = std::string(option) + " takes the name of a printer, not \"" +
            kit::shownText(options.printer) + "\"";
    return false;
  }
  return true;
}

bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = std::string(arg) + " needs a value";
        return false;
      }
      // An option forgotten its value must not take the next option as one.
      if (std::string_view(argv[i + 1]).starts_with("--")) {
        error = std::string(arg) + " needs a value, not the option " + kit::shownText(argv[i + 1]);
        return false;
      }
      out = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--printer" || arg == "--printer-raw") {
      if (!value(options.printer) || !printerChoice(arg, options, error)) return false;
    } else if (arg == "--report") {
      options.report = true;
    } else if (arg == "--csv") {
      options.csv = true;
    } else if (arg == "--data") {
      std::string folder;
      if (!value(folder)) return false;
      if (folder.empty()) {
        error = "--data needs a folder";
        return false;
      }
      options.dataFolder = folder;
    } else if (arg == "--paper") {
      if (!value(options.paper)) return false;
      if (options.paper != "a4" && options.paper != "letter") {
        error = "--paper takes a4 or letter, not " + kit::shownText(options.paper);
        return false;
      }
    } else if (!kit::takeSoundOption(arg, options.sound)) {
      error = "unknown option " + kit::shownText(arg);
      return false;
    }
  }
  if (options.csv && !options.report) {
    error = "--csv goes with --report";
    return false;
  }
  return true;
}

std::filesystem::path defaultDataFolder() {
  // A relative XDG_DATA_HOME is invalid by the base directory rules: it would
  // name a different folder from wherever the launcher happens to start.
  if (const char* xdg = std::getenv("XDG_DATA_HOME");
      xdg != nullptr && std::filesystem::path(xdg).is_absolute())
    return std::filesystem::path(xdg) / "fractions";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::filesystem::path(home) / ".local" / "share" / "fractions";
  return {};
}

std::filesystem::path dataFolderFor(const Options& options, bool handedBack) {
  if (!options.dataFolder.empty()) return options.dataFolder;
  if (handedBack && !options.report) {
    // A folder deleted or gone away under the program that handed back has
    // no path left to ask for: the launcher stays in it, and waits for it
    // when it needs the records.
    std::error_code gone;
    const std::filesystem::path here = std::filesystem::current_path(gone);
    return gone ? std::filesystem::path(".") : here;
  }
  return defaultDataFolder();
}

int printReport(const std::filesystem::path& dataFolder, bool csv,
                const std::vector<std::filesystem::path>& settingsRead,
                const std::vector<std::string>& startNotes) {
  const RecordFile file = readRecordFile(dataFolder / platform::kRecordFileName);
  if (file.missing)
    std::fprintf(stderr, "menu: no student records yet in %s\n", dataFolder.c_str());
  std::string text = csv ? reportCsv(file) : reportTable(file);
  if (!csv) {
    text += "\n" + printoutsFooter(dataFolder) + settingsReadNote(settingsRead);
    for (const std::string& note : startNotes) text += note + "\n";
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  const std::vector<std::string> problems = problemsOf(file);
  for (const std::string& problem : problems)
    std::fprintf(stderr, "menu: %s: %s\n", (dataFolder / platform::kRecordFileName).c_str(),
                 problem.c_str());
  return problems.empty() ? 0 : 1;
}

}  // namespace menu
