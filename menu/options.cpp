/*
 * Turns the command line into an Options, writes the usage text, chooses the data folder and
 * prints the class report. One table of rows drives both parsing and usage: a row holds an
 * option's name, the word for its value, its help and the function that stores it. parseOptions
 * looks up the row for an argument, fetches a value if the row names one and calls that function;
 * rules between options wait until all arguments are read. Options may already hold settings when
 * parsing starts, and these stay unless an option overwrites them. dataFolderFor then works from
 * the parsed result.
 */
#include "menu/options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include "classfiles/journal_report.h"
#include "classfiles/printouts_note.h"
#include "classfiles/records.h"
#include "classfiles/settings_file.h"
#include "kit/shared_block.h"
#include "kit/sound_options.h"
#include "platform/data_folder.h"

namespace menu {

using classfiles::Options;

namespace {

// The take functions share one signature so that the table can hold them. Those for plain flags
// leave the row, value and error unnamed, set one member and cannot fail. Nothing is acted on
// here: parsing goes on, so a bad option after --help still ends in an error.
bool takeHelp(const OptionRow&, std::string_view, Options& options, std::string&) {
  options.help = true;
  return true;
}

bool takeVersion(const OptionRow&, std::string_view, Options& options, std::string&) {
  options.version = true;
  return true;
}

bool takeData(const OptionRow&, std::string_view value, Options& options, std::string& error) {
  // parseOptions only makes sure that an argument follows, so `--data ""` gets this far. An empty
  // folder must be refused here because dataFolderFor reads an empty dataFolder as "not given" and
  // would quietly choose another one.
  if (value.empty()) {
    error = "--data needs a folder";
    return false;
  }
  options.dataFolder = value;
  return true;
}

bool takePaper(const OptionRow&, std::string_view value, Options& options, std::string& error) {
  // Stored before it is checked, so after a refusal options.paper holds the refused word. A caller
  // must not go on with the options once parsing has returned false.
  options.paper = value;
  if (value != "a4" && value != "letter") {
    error = "--paper takes a4 or letter, not " + kit::shownText(value);
    return false;
  }
  return true;
}

// Serves both --printer and --printer-raw. The value goes into the same member for either, and
// row.name tells printerChoice which of the two was given, so the value must be stored before that
// call.
bool takePrinter(const OptionRow& row, std::string_view value, Options& options,
                 std::string& error) {
  options.printer = value;
  return classfiles::printerChoice(row.name, options, error);
}

bool takeReport(const OptionRow&, std::string_view, Options& options, std::string&) {
  options.report = true;
  return true;
}

// Whether --report was given too is not asked here, since it may come later on the command line;
// parseOptions checks the pair after its loop.
bool takeCsv(const OptionRow&, std::string_view, Options& options, std::string&) {
  options.csv = true;
  return true;
}

bool takeHistory(const OptionRow&, std::string_view, Options& options, std::string&) {
  options.history = true;
  return true;
}

bool takePdf(const OptionRow&, std::string_view value, Options& options, std::string& error) {
  if (value.empty()) {
    error = "--pdf needs a file";
    return false;
  }
  options.pdf = value;
  return true;
}

bool takeAddResults(const OptionRow&, std::string_view value, Options& options,
                    std::string& error) {
  if (value.empty()) {
    error = "--add-results needs a file";
    return false;
  }
  options.addResults = value;
  return true;
}

bool takeRebuild(const OptionRow&, std::string_view, Options& options, std::string&) {
  options.rebuildRecords = true;
  return true;
}

bool takeReportWindow(const OptionRow&, std::string_view, Options& options, std::string&) {
  options.reportWindow = true;
  return true;
}

bool takeCheckSettings(const OptionRow&, std::string_view, Options& options, std::string&) {
  options.checkSettings = true;
  return true;
}

bool takeVerbose(const OptionRow&, std::string_view, Options& options, std::string&) {
  options.verbose = true;
  return true;
}

// Each of the class's tools takes its value into its own member.
template <auto member>
bool takeTool(const OptionRow& row, std::string_view value, Options& options, std::string& error) {
  // The message is built from the row, so one body serves every tool: `--backup ""` gives
  // "--backup needs DIR". The word in the table's value column is therefore also part of an error
  // message.
  if (value.empty()) {
    error = std::string(row.name) + " needs " + std::string(row.value);
    return false;
  }
  // The members are optionals, and parseOptions counts the tools by has_value(), so a member must
  // stay unset until its option has been given with a usable value.
  options.*member = std::string(value);
  return true;
}

bool takeServer(const OptionRow&, std::string_view value, Options& options, std::string& error) {
  // The address is stored only once it has passed, so a refused one leaves the earlier server in
  // place. dataFolderFor also looks at this member: a server that is not empty moves the default
  // data folder.
  if (const platform::Result<void> address = kit::checkClassServerAddress(value); !address) {
    error = "--server: " + address.reason() + ", not " + kit::shownText(value);
    return false;
  }
  options.server = value;
  return true;
}

bool takeClass(const OptionRow&, std::string_view value, Options& options, std::string& error) {
  if (!kit::validClassCode(value)) {
    error =
        "--class takes a class's code of letters, digits, - and _, not " + kit::shownText(value);
    return false;
  }
  options.classCode = value;
  return true;
}

bool takeServerCa(const OptionRow&, std::string_view value, Options& options, std::string& error) {
  if (value.empty()) {
    error = "--server-ca needs a file";
    return false;
  }
  std::error_code unknown;
  // Made absolute now, while the current folder is still the one the user typed the path in. main
  // later changes into the data folder, and from there a relative path would name another file.
  options.serverCa = std::filesystem::absolute(value, unknown);
  return true;
}

// One function for all the sound rows: the option's name alone says what to change in
// options.sound, so there is no value to read.
bool takeSound(const OptionRow& row, std::string_view, Options& options, std::string&) {
  return kit::takeSoundOption(row.name, options.sound);
}

// The order of the rows is the order of the usage text. The second column does two jobs: it is the
// word shown after the name, and when it is not empty parseOptions takes the next argument as the
// value. A flag must leave it empty, or it would swallow the argument after it.
std::vector<OptionRow> makeOptionRows() {
  std::vector<OptionRow> rows = {
      {"--data", "DIR",
       "keep the student records, print-outs and screenshots in DIR\n"
       "(default: $XDG_DATA_HOME/fractions or ~/.local/share/fractions)",
       takeData},
      {"--paper", "SIZE", "paper of the worksheet PDFs: letter (the default) or a4", takePaper},
      {"--printer", "NAME",
       "also send each worksheet's PDF to the CUPS printer NAME;\n"
       "default: the system's default printer; none: files only",
       takePrinter},
      {"--printer-raw", "NAME",
       "send the exact printer bytes to the raw CUPS queue NAME\n"
       "(the printer choice is remembered in the settings file)",
       takePrinter},
  };
  rows.insert(rows.end(), {
                              {"--server", "ADDRESS",
                               "send the drill's finished tests to the class server at ADDRESS\n"
                               "(https://...), which keeps the class's records; while it is away\n"
                               "they wait in the data folder",
                               takeServer},
                              {"--class", "CODE",
                               "with --server: the class CODE on a school's server", takeClass},
                              {"--server-ca", "FILE",
                               "with --server: check its certificate against the CA in FILE\n"
                               "instead of the system's",
                               takeServerCa},
                          });
  // The sound options come from the kit's own list, so one added there is parsed and shown here
  // with no change to this table. Their value column is empty: they are flags.
  for (const kit::SoundOption& sound : kit::kSoundOptions)
    rows.push_back({sound.name, "", sound.help, takeSound});
  rows.insert(
      rows.end(),
      {
          {"--report", "", "print every student's results as a table, and end", takeReport},
          {"--csv", "", "with --report: the same as CSV, for a spreadsheet", takeCsv},
          {"--history", "", "with --report: every test kept in results.log, as CSV", takeHistory},
          {"--pdf", "FILE",
           "with --report: the report and a chart of it as a PDF in FILE,\n"
           "on the paper of --paper",
           takePdf},
          {"--add-results", "FILE",
           "add the tests of another machine's results.log in FILE that this\n"
           "class does not have, each to its record when the latest, and end",
           takeAddResults},
          {"--rebuild-records", "",
           "make the record file again from results.log (the old one is kept\n"
           "as students.rec.old), and end",
           takeRebuild},
          {"--report-window", "",
           "show the report in the lessons' window, and save it in the home\n"
           "folder as fractions-report-DATE.csv and .pdf",
           takeReportWindow},
          {"--check-settings", "",
           "say every fault of the settings files, the printer and the data\n"
           "folder, and end (status 1 on any)",
           takeCheckSettings},
          {"--verbose", "", "also let the sound system's own messages through", takeVerbose},
          {"--remove-student", "WHO",
           "remove the records of the student with the number or name WHO",
           takeTool<&Options::removeStudent>},
          {"--rename-student", "WHO", "with --to NAME: give that student the name NAME",
           takeTool<&Options::renameStudent>},
          {"--to", "NAME", "the new name, with --rename-student", takeTool<&Options::renameTo>},
          {"--backup", "DIR",
           "copy the data folder's records and printouts into the new folder DIR,\n"
           "under the record file's lock",
           takeTool<&Options::backupTo>},
          {"--restore", "DIR", "put back the records of the backup DIR, and the printouts lost",
           takeTool<&Options::restoreFrom>},
          {"--version", "", "show the version and end", takeVersion},
          {"--help", "", "show this and end", takeHelp},
      });
  return rows;
}

const OptionRow* rowNamed(std::string_view name) {
  // -h is the usual short spelling; it is not worth a line of its own.
  if (name == "-h") name = "--help";
  // The pointer returned stays good after the call, because optionRows keeps its table for the
  // whole run. With two rows of one name, the first would win.
  for (const OptionRow& row : optionRows()) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// The keys the window takes whatever the question, for the usage text; the
// lessons' F1 screen lists the same keys in fewer words (kit/help.cpp).
struct KeyLine {
  std::string_view key;
  std::string_view meaning;
};
constexpr KeyLine kKeyLines[] = {
    {"F1", "show the keys of the current question"},
    {"F2", "read aloud, on or off; F2 twice quickly: more slowly"},
    {"F4", "read the screen aloud again, from the top"},
    {"F3", "all sound off, or on again"},
    {"Alt+Enter", "full screen, and back"},
    {"Print Screen", "save the screen as a PNG in screenshots/ (Ctrl+P does too)"},
};

// "  NAME" and the text beside it from column 19, on as many lines as the
// text has.
void appendColumns(std::string& out, std::string_view left, std::string_view text) {
  constexpr std::size_t kTextColumn = 18;
  std::string line = "  " + std::string(left);
  // At least two blanks part the columns. "--paper SIZE" is 14 characters with its indent and is
  // padded to 18; "--printer-raw NAME" is 20, so its line grows to 22 and its text starts further
  // right, while its second line still starts at column 19.
  line.resize(std::max(kTextColumn, line.size() + 2), ' ');
  out += line;
  for (std::size_t at = 0;;) {
    // find gives npos when no line break is left, and min turns that into the text's end, which
    // stops the loop after the last piece. For "a\nb" the pieces are "a" (end 1) and "b" (end 3,
    // the size). Empty text still ends its line.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    out += text.substr(at, end - at);
    out += '\n';
    if (end == text.size()) break;
    out += std::string(kTextColumn, ' ');
    at = end + 1;
  }
}

}  // namespace

std::span<const OptionRow> optionRows() {
  // Built at the first call and never changed after it, so the spans handed out, and the row
  // pointers of rowNamed, stay valid.
  static const std::vector<OptionRow> rows = makeOptionRows();
  return rows;
}

std::string usageText() {
  // This summary is written by hand, unlike the list below it, which follows the table. A new
  // option shows up in the list by itself but has to be added here as well.
  std::string text =
      "Usage: fractions [--data DIR] [--paper a4|letter] [--printer NAME | --printer-raw NAME]\n"
      "                 [--server ADDRESS [--class CODE] [--server-ca FILE]]\n"
      "                 [--mute] [--speech] [--slow-speech | --fast-speech] [--verbose]\n"
      "       fractions [--data DIR] --report [--csv | --history | --pdf FILE] | --report-window\n"
      "       fractions --check-settings\n"
      "       fractions [--data DIR] --remove-student WHO | --rename-student WHO --to NAME\n"
      "       fractions [--data DIR] --backup NEW-DIR | --restore BACKUP-DIR\n"
      "       fractions [--data DIR] --rebuild-records | --add-results FILE\n"
      "       fractions serve --data DIR [...]    the class server: fractions serve --help\n"
      "       fractions school COMMAND [...]      a school's classes and teachers: fractions "
      "school --help\n"
      "       fractions --version | --help\n"
      "\n";
  for (const OptionRow& row : optionRows()) {
    const std::string left = row.value.empty()
                                 ? std::string(row.name)
                                 : std::string(row.name) + " " + std::string(row.value);
    appendColumns(text, left, row.help);
  }
  text += "\nKeys in the window:\n";
  for (const KeyLine& key : kKeyLines) appendColumns(text, key.key, key.meaning);
  text +=
      "\n"
      "Settings: /etc/xdg/fractions/settings (each folder of $XDG_CONFIG_DIRS) for every\n"
      "user, then $XDG_CONFIG_HOME/fractions/settings (~/.config/fractions/settings),\n"
      "lines such as \"paper = a4\"; the command line wins. See fractions(1).\n";
  return text;
}

bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  // Starts at 1 to pass over the program's name. Options are stored as they are met, so of two
  // --data the last one wins, and an error leaves those before it already stored.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const OptionRow* row = rowNamed(arg);
    if (row == nullptr) {
      error = "unknown option " + kit::shownText(arg);
      return false;
    }
    std::string_view value;
    if (!row->value.empty()) {
      if (i + 1 >= argc) {
        error = std::string(arg) + " needs a value";
        return false;
      }
      // An option forgotten its value must not take the next option as one.
      if (std::string_view(argv[i + 1]).starts_with("--")) {
        error = std::string(arg) + " needs a value, not the option " + kit::shownText(argv[i + 1]);
        return false;
      }
      // Moves i on as well, so that the loop does not read the value as an option of its own.
      value = argv[++i];
    }
    if (!row->take(*row, value, options, error)) return false;
  }
  // True when exactly one of the two is set. The test waits for the end of the loop, so the two
  // may come in either order.
  if (options.renameStudent.has_value() != options.renameTo.has_value()) {
    error = "--rename-student and --to go together";
    return false;
  }
  // Each term counts as 0 or 1, so `--report --backup DIR` makes 2 and is refused. renameTo is
  // left out because it belongs to --rename-student, and counting both would refuse every
  // renaming.
  const int tools = options.removeStudent.has_value() + options.renameStudent.has_value() +
                    options.backupTo.has_value() + options.restoreFrom.has_value() +
                    options.report + options.checkSettings + options.reportWindow;
  if (tools > 1) {
    error =
        "one of --report, --report-window, --check-settings, --remove-student, --rename-student, "
        "--backup and "
        "--restore at a time";
    return false;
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
  // An empty HOME is passed over, since it would give the relative path ".local/share/fractions".
  // With neither variable usable the result is an empty path, which main answers by asking for
  // --data.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::filesystem::path(home) / ".local" / "share" / "fractions";
  return {};
}

// The first that applies wins: the folder in the options, then the one handed over in the
// environment, then the default. A report skips the handed folder and goes straight to the
// default.
std::filesystem::path dataFolderFor(const Options& options, bool handedBack) {
  if (!options.dataFolder.empty()) return options.dataFolder;
  if (handedBack && !options.report) {
    // The folder the program that handed back was handed, even one deleted
    // or gone away under it since: the launcher waits for it when it needs
    // the records.
    if (const char* handed = std::getenv(platform::kDataFolderVariable);
        handed != nullptr && *handed != '\0')
      return handed;
  }
  const std::filesystem::path own = defaultDataFolder();
  // With a class server the default becomes a subfolder, apart from the records kept without one.
  // An empty default has to be returned as it is: joined to the subfolder's name it would become a
  // relative path, and the caller's test for "no folder" would miss it.
  if (options.server.empty() || own.empty()) return own;
  return own / kClassServerFolder;
}

// The report goes to stdout and complaints to stderr, so the output can be sent to a file and
// still be a clean table or CSV. Returns 0 when records and journal show no problem and agree,
// else 1; the note about a missing record file does not itself change the status.
int printReport(const std::filesystem::path& dataFolder, bool csv,
                const std::vector<std::filesystem::path>& settingsRead,
                const std::vector<std::string>& startNotes, const std::string& name) {
  const classfiles::ClassResults results = classfiles::readClassResults(dataFolder);
  const classfiles::RecordFile& file = results.records;
  // Null stands for a missing journal. Otherwise it points into results, which must outlive it.
  const kit::JournalSummary* journal = results.journal.missing ? nullptr : &results.journal.summary;
  if (file.missing)
    std::fprintf(stderr, "%s: no student records yet in %s\n", name.c_str(), dataFolder.c_str());
  std::string text =
      csv ? classfiles::reportCsv(file, journal) : classfiles::reportTable(file, journal);
  // An unreadable record file gives no records to compare, so the comparison is skipped; the
  // file's own problems are reported further down.
  const std::vector<std::string> disagreeing =
      file.unreadable ? std::vector<std::string>{}
                      : classfiles::disagreements(file, results.journal);
  // The footer and notes are prose and would spoil a CSV, so only the table gets them.
  // Disagreements still reach the reader of a CSV, through stderr and the exit status.
  if (!csv) {
    text +=
        "\n" + classfiles::printoutsFooter(dataFolder) + classfiles::settingsReadNote(settingsRead);
    if (!disagreeing.empty())
      text += "The record file and results.log disagree (" + std::to_string(disagreeing.size()) +
              (disagreeing.size() == 1 ? " student" : " students") +
              "): fractions --rebuild-records makes the record file from results.log.\n";
    for (const std::string& note : startNotes) text += note + "\n";
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  const std::vector<std::string> problems = classfiles::problemsOf(file);
  for (const std::string& problem : problems)
    std::fprintf(stderr, "%s: %s: %s\n", name.c_str(),
                 (dataFolder / platform::kRecordFileName).c_str(), problem.c_str());
  for (const std::string& problem : results.journal.problems)
    std::fprintf(stderr, "%s: %s: %s\n", name.c_str(),
                 (dataFolder / platform::kJournalFileName).c_str(), problem.c_str());
  for (const std::string& line : disagreeing)
    std::fprintf(stderr, "%s: %s\n", name.c_str(), line.c_str());
  return problems.empty() && results.journal.problems.empty() && disagreeing.empty() ? 0 : 1;
}

}  // namespace menu
