#include "wiring/desktop_launcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "classfiles/class_tools.h"
#include "classfiles/journal_report.h"
#include "classfiles/room_locks.h"
#include "classfiles/settings_file.h"
#include "menu/options.h"
#include "menu/program.h"
#include "platform/class_folder.h"
#include "platform/data_folder.h"
#include "platform/desktop/class_server_store.h"
#include "platform/desktop/cups_printer.h"
#include "platform/desktop/quiet_sound_system.h"
#include "platform/local_time.h"
#include "platform/posix_io.h"
#include "platform/print_layout.h"
#include "platform/print_spool.h"
#include "wiring/program_main.h"
#include "wiring/report_window.h"

namespace wiring {

namespace {

// CUPS is asked at the start only for a moment: the lessons do not wait for
// a scheduler that does not answer.
constexpr double kPrinterCheckSeconds = 1.0;

// Where the launcher leaves the name it was started by for its later starts.
constexpr const char* kCommandVariable = "FRACTIONS_COMMAND";

// --report --pdf FILE: the class report drawn by the worksheets' PDF code,
// on the chosen paper, written aside and given its name once whole.
int printReportPdf(const classfiles::Options& options, const std::string& command) {
  const classfiles::ClassResults results = classfiles::readClassResults(options.dataFolder);
  const std::string bytes = classfiles::reportPrintout(
      results, "Printed " + platform::readableStamp(std::chrono::system_clock::now()) + " from " +
                   options.dataFolder.string());
  std::string error;
  const std::optional<std::string> pdf =
      platform::renderPdf(bytes, platform::paperFromName(options.paper), error);
  const std::string file = options.pdf.string();
  if (!pdf) {
    std::fprintf(stderr, "%s: the report could not be drawn: %s\n", command.c_str(), error.c_str());
    return 1;
  }
  platform::AsideFile aside;
  if (!aside.create(AT_FDCWD, file, 0666) || !aside.writeAndClose(*pdf) || !aside.replace(file)) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", command.c_str(), file.c_str(),
                 std::strerror(errno));
    return 1;
  }
  std::printf("The class report is in %s\n", file.c_str());
  return 0;
}

// The printer chosen, asked of CUPS now rather than at the first worksheet.
// It stays chosen (a printer may only be switched off); one the room's file
// names is the technician's to mend, one of the user's the user's.
void checkPrinter(LauncherStart& start, const char* said) {
  const classfiles::Options& options = start.options;
  const std::optional<std::string> unknown =
      platform::unknownPrinter({options.printer, options.printerRaw}, kPrinterCheckSeconds);
  if (!unknown) return;
  const std::string note = "Printer " + options.printer + ": " + *unknown;
  std::fprintf(stderr, "%s: %s; it stays the printer chosen\n", said, note.c_str());
  if (start.roomPrinter) {
    start.roomNotes.push_back("Room settings: " + note);
    start.roomFaulty = true;
  } else {
    start.notes.push_back(note + ".");
  }
}

}  // namespace

int startServer(int argc, char** argv) {
#ifdef FRACTIONS_HAS_SERVER
  // Its executable, beside the launcher (wiring/server_main.cpp).
  constexpr const char* kServerProgram = "fractions-server";
  std::error_code unknown;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", unknown);
  const std::filesystem::path server = self.parent_path() / kServerProgram;
  std::vector<char*> arguments = {const_cast<char*>(kServerProgram)};
  if (std::strcmp(argv[1], "school") == 0) arguments.push_back(argv[1]);
  arguments.insert(arguments.end(), argv + 2, argv + argc);
  arguments.push_back(nullptr);
  if (!unknown) ::execv(server.c_str(), arguments.data());
  std::fprintf(stderr, "fractions %s: cannot start %s: %s\n", argv[1], server.c_str(),
               unknown ? unknown.message().c_str() : std::strerror(errno));
#else
  (void)argc;
  std::fprintf(stderr,
               "fractions %s: this build has no class server; it is built where GNU "
               "libmicrohttpd and libsodium are installed\n",
               argv[1]);
#endif
  return 1;
}

std::string commandName(const char* argv0, bool handedBack) {
  if (const char* kept = std::getenv(kCommandVariable);
      handedBack && kept != nullptr && *kept != '\0' && std::strchr(kept, '/') == nullptr)
    return kept;
  std::string name = argv0 != nullptr ? std::filesystem::path(argv0).filename().string() : "";
  if (name.empty()) name = "fractions";
  ::setenv(kCommandVariable, name.c_str(), 1);
  return name;
}

void noteHowItCameBack(LauncherStart& start, const ReceivedHandOver& received,
                       const std::optional<std::string>& stoppedLesson) {
  // The lessons say it so too, in a lesson of the newer package.
  if (received.arrival == Arrival::Damaged && received.otherVersion)
    start.notes.push_back("The lessons were updated while they ran: please sign in again.");
  // Said over the lesson menu; only a block that arrived whole says that the
  // launcher came back, not a variable that happens to be set.
  if (stoppedLesson && received.arrival == Arrival::Received) start.notes.push_back(*stoppedLesson);
}

std::optional<int> tell(const Said& said) {
  if (!said.err.empty()) std::fwrite(said.err.data(), 1, said.err.size(), stderr);
  if (!said.out.empty()) std::fwrite(said.out.data(), 1, said.out.size(), stdout);
  return said.status;
}

Said answerAtOnce(const LauncherStart& start, const std::string& command,
                  std::string_view version) {
  Said said;
  for (const std::string& warning : start.warnings) said.err += command + ": " + warning + "\n";
  const classfiles::Options& options = start.options;
  if (!start.error.empty()) {
    said.err += command + ": " + start.error + "\n" + menu::usageText();
    said.status = 2;
  } else if (options.help) {
    said.out = menu::usageText();
    said.status = 0;
  } else if (options.version) {
    said.out = "fractions " + std::string(version) + "\n";
    said.status = 0;
  }
  return said;
}

void settleStart(LauncherStart& start, bool handedBack, const std::filesystem::path& settingsFile,
                 const std::string& command) {
  classfiles::Options& options = start.options;
  const char* said = command.c_str();
  // The lessons it starts inherit it.
  if (options.verbose) ::setenv(platform::kVerboseVariable, "1", 1);
  // A settings file being written when the launcher was killed is left aside
  // in the user's settings folder: it goes at the next start, as in the data folder.
  if (!settingsFile.empty()) {
    const platform::OwnedFd fd(::open(settingsFile.parent_path().c_str(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() >= 0) platform::removeStaleAsideFiles(fd.get());
  }
  if (options.printerGiven) {
    const platform::Result<void> remembered =
        settingsFile.empty()
            ? platform::fail("there is no home folder, nor XDG_CONFIG_HOME, to keep it in")
            : classfiles::rememberPrinter(settingsFile, options);
    if (!remembered) {
      std::fprintf(stderr, "%s: the printer choice is not remembered: %s\n", said,
                   remembered.reason().c_str());
      start.notes.push_back("Settings: the printer choice is not remembered.");
    }
  }
  if (!handedBack) checkPrinter(start, said);
  options.dataFolder = menu::dataFolderFor(options, handedBack);
}

Said settingsCheck(const LauncherStart& start) {
  const classfiles::Options& options = start.options;
  std::string text = classfiles::settingsReadNote(start.settingsRead);
  bool faulty = start.roomFaulty || !start.notes.empty();
  for (const std::string& note : reportNotes(start)) text += note + "\n";
  text += "Data folder: " + options.dataFolder.string();
  std::error_code failed;
  const std::filesystem::file_status folder = std::filesystem::status(options.dataFolder, failed);
  if (options.dataFolder.empty()) {
    text += "none: there is no home folder";
    faulty = true;
  } else if (!std::filesystem::exists(folder)) {
    text += start.roomDataFolder ? " is missing: make it for the class's group"
                                 : " is missing; the launcher makes it at the first start";
    faulty = faulty || start.roomDataFolder;
  } else if (!std::filesystem::is_directory(folder)) {
    text += " is not a folder";
    faulty = true;
  }
  text += "\nPaper: " + options.paper + "\nPrinter: " +
          (options.printer.empty() ? std::string("none (files only)")
                                   : options.printer + (options.printerRaw ? " (raw)" : "")) +
          "\nSound: " + (options.sound.soundOff ? "off" : "on") +
          (options.sound.soundLocked ? ", locked" : "") + "\n";
  if (!options.server.empty()) {
    const platform::ClassServer server{options.server, options.classCode,
                                       options.serverCa.string()};
    const std::string fault = platform::classServerFault(server, platform::kServerSeconds);
    text += "Class server: " + server.shown() +
            (options.serverCa.empty() ? "" : ", its CA " + options.serverCa.string()) +
            (fault.empty() ? ": it answers" : ": " + fault) + "\n";
    faulty = faulty || !fault.empty();
  }
  const std::vector<std::string> locked = classfiles::lockedSettings(options);
  text += "Locked by the room: ";
  if (locked.empty()) text += "nothing";
  for (std::size_t i = 0; i < locked.size(); ++i) text += (i == 0 ? "" : ", ") + locked[i];
  text += faulty ? "\nFaults found.\n" : "\nNo faults.\n";
  return {faulty ? 1 : 0, text, ""};
}

std::optional<int> runClassCommand(const LauncherStart& start, const std::string& command) {
  const classfiles::Options& options = start.options;
  const char* said = command.c_str();
  if (options.dataFolder.empty()) {
    std::fprintf(stderr, "%s: no home folder to keep the data in; give --data DIR\n", said);
    if (!options.report && !options.rebuildRecords && options.addResults.empty())
      sayCannotStart(
          "There is no home folder to keep the class's records in: start the lessons "
          "with --data and a folder.",
          screenNotes(start));
    return 2;
  }
  if (options.rebuildRecords) return classfiles::rebuildRecords(options.dataFolder, command);
  if (!options.addResults.empty())
    return classfiles::addResults(options.dataFolder, options.addResults, command);
  if (options.report && options.history)
    return classfiles::printHistory(options.dataFolder, command);
  if (options.report && !options.pdf.empty()) return printReportPdf(options, command);
  if (options.removeStudent || options.renameStudent || options.backupTo || options.restoreFrom) {
    const classfiles::Told told =
        options.removeStudent
            ? classfiles::removeStudent(options.dataFolder, *options.removeStudent)
        : options.renameStudent ? classfiles::renameStudent(
                                      options.dataFolder, *options.renameStudent, *options.renameTo)
        : options.backupTo ? classfiles::backUpClass(options.dataFolder, *options.backupTo)
                           : classfiles::restoreClass(options.dataFolder, *options.restoreFrom);
    if (told.status == 0)
      std::fputs(told.text.c_str(), stdout);
    else
      std::fprintf(stderr, "%s: %s", said, told.text.c_str());
    return told.status;
  }
  if (options.reportWindow) {
    const char* home = std::getenv("HOME");
    return showReportWindow(
        options.dataFolder,
        home != nullptr && *home != '\0' ? std::filesystem::path(home) : options.dataFolder,
        command);
  }
  if (options.report)
    return menu::printReport(options.dataFolder, options.csv, start.settingsRead,
                             reportNotes(start), command);
  return std::nullopt;
}

std::optional<int> enterDataFolder(const LauncherStart& start, bool handedBack,
                                   const std::string& command) {
  const char* said = command.c_str();
  const classfiles::Options& options = start.options;
  std::error_code failed;
  // The class folder is the technician's to make, with its group and modes:
  // one a pupil's start made would be that pupil's alone.
  if (start.roomDataFolder && !std::filesystem::exists(options.dataFolder, failed)) {
    std::fprintf(stderr,
                 "%s: the class folder %s named in the room's settings is missing; the "
                 "technician makes it (see fractions(1), A CLASS FOLDER)\n",
                 said, options.dataFolder.c_str());
    sayCannotStart("The class folder " + options.dataFolder.string() +
                       " is missing. Please tell your teacher: the technician makes it.",
                   screenNotes(start));
    return 1;
  }
  // Now, not when the first test's results are to be kept. A folder gone
  // under the program that handed back is not refused, nor made again: the
  // launcher waits for it when it needs the records.
  const bool goneUnderLesson = handedBack && !std::filesystem::exists(options.dataFolder, failed);
  if (!goneUnderLesson) {
    const platform::Result<platform::ClassFolder> folder =
        platform::ClassFolder::open(options.dataFolder, platform::ClassFolder::Making::IfMissing);
    if (!folder) {
      std::fprintf(stderr, "%s: cannot use the data folder %s: %s\n", said,
                   options.dataFolder.c_str(), folder.reason().c_str());
      sayCannotStart("The data folder " + options.dataFolder.string() +
                         " cannot be used: " + folder.reason() + ". Please tell your teacher.",
                     screenNotes(start));
      return 1;
    }
    if (const platform::Result<void> takes = platform::folderTakesFiles(folder->fd()); !takes) {
      std::fprintf(stderr, "%s: cannot use the data folder %s: no file can be made in it (%s)\n",
                   said, options.dataFolder.c_str(), takes.reason().c_str());
      // The folder is not taken: the window's screenshots go where it started.
      sayCannotStart("The data folder " + options.dataFolder.string() +
                         " cannot be used: no file can be made in it (" + takes.reason() +
                         "). Please tell your teacher.",
                     screenNotes(start));
      return 1;
    }
    // What a program killed at the wrong moment left aside goes at the next start.
    platform::removeStaleAsideFilesOfDataFolder(folder->fd());
  }
  // Every program the launcher starts, and the launcher started again, works there.
  ::setenv(platform::kDataFolderVariable,
           std::filesystem::absolute(options.dataFolder, failed).c_str(), 1);
  return std::nullopt;
}

void sayCannotStart(const std::string& why, const std::vector<std::string>& notes) {
  WindowMessage message{"The fraction lessons cannot start.", {why}};
  message.paragraphs.insert(message.paragraphs.end(), notes.begin(), notes.end());
  sayInWindow(menu::kProfile, message);
}

}  // namespace wiring
