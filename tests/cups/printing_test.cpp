// The print route against a real CUPS scheduler of the test's own: what a
// printer takes, and what a teacher is told when it does not.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/desktop/cups_printer.h"
#include "platform/print_spool.h"
#include "tests/cups/private_cups.h"
#include "tests/cups/stalling_scheduler.h"
#include "tests/e2e/harness.h"
#include "tests/machine.h"

namespace {

namespace fs = std::filesystem;
using testing_machine::filesWithExtension;

using cups_test::readWhole;

// Two pages as the worksheet printer sends them: double width, form feeds.
const std::string kJob =
    "\r\n\x0eREDUCING FRACTIONS WORKSHEET\r\n\r\n 1. -----\r\n\x0c\r\n\r\n\x0e"
    "ANSWERS\r\n\x0c";

// A route to the printer and the folder it keeps its jobs in.
struct Route {
  // Prints kJob through a route to `choice`; the message, if any.
  std::optional<std::string> print(const platform::PrinterChoice& choice) {
    platform::PrintRoute route(spool, "SHEETGEN");
    route.choosePrinter(choice);
    route.add(kJob);
    std::optional<std::string> error = route.endJob();
    outcome = route.lastOutcome();
    return error;
  }

  testing_machine::TempFolder data;
  platform::PrintSpool spool{data.path() / "printouts", platform::Paper::A4};
  platform::PrintOutcome outcome;
};

class PrintingTest : public cups_test::WithPrivateCups, protected Route {};

TEST_F(PrintingTest, aRawQueueGetsExactlyTheJobsBytesAndTheSendingIsRecorded) {
  const std::string raw = queue("raw");
  cups->addRawQueue(raw);
  ASSERT_EQ(print({raw, true}), std::nullopt) << cups->errorLog();
  ASSERT_TRUE(cups->waitIdle(raw)) << cups->errorLog();
  EXPECT_EQ(readWhole(cups->rawFile(raw)), kJob);

  EXPECT_TRUE(outcome.kept);
  EXPECT_EQ(outcome.printer, raw);
  ASSERT_EQ(filesWithExtension(data.path() / "printouts", ".prn").size(), 1u);
  EXPECT_EQ(readWhole(filesWithExtension(data.path() / "printouts", ".prn")[0]), kJob);
  const std::string log = readWhole(data.path() / "printouts" / platform::kSentLogName);
  EXPECT_NE(log.find("\t" + raw + "\t"), std::string::npos) << log;
}

TEST_F(PrintingTest, theRecordOfSentJobsIsMadeAsTheUmaskSaysOrForTheClassInAClassFolder) {
  const std::string raw = queue("raw");
  cups->addRawQueue(raw);
  const struct {
    const char* what;
    mode_t folder;
    mode_t umask;
    mode_t log;
  } cases[] = {
      {"a private folder", 0755, 022, 0644},
      {"a private folder, the group's umask", 0755, 002, 0664},
      {"a private folder, a closed umask", 0700, 077, 0600},
      {"a class folder", 02770, 022, 0664},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data.path() / "printouts");
    ASSERT_EQ(::chmod(data.path().c_str(), c.folder), 0);
    const mode_t was = ::umask(c.umask);
    const std::optional<std::string> error = print({raw, true});
    ::umask(was);
    ASSERT_EQ(error, std::nullopt) << cups->errorLog();
    struct stat status {};
    ASSERT_EQ(::stat((data.path() / "printouts" / platform::kSentLogName).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.log) << std::oct << (status.st_mode & 07777);
  }
}

TEST_F(PrintingTest, thePdfComesOutOfTheDefaultPrinterWithItsTextOnTwoPages) {
  const std::string pdf = queue("pdf");
  cups->addPdfQueue(pdf);
  cups->setDefault(pdf);
  ASSERT_EQ(print({std::string(platform::kDefaultPrinter), false}), std::nullopt);
  EXPECT_EQ(outcome.printer, pdf) << "the default is named by its queue";
  ASSERT_TRUE(cups->waitIdle(pdf)) << cups->errorLog();
  const std::vector<fs::path> made = filesWithExtension(cups->pdfFolder(pdf), ".pdf");
  ASSERT_EQ(made.size(), 1u) << cups->errorLog();

  const e2e::CommandResult pages = e2e::runCommand({"pdfinfo", made[0].string()});
  EXPECT_NE(pages.output.find("Pages:           2"), std::string::npos) << pages.output;
  // What came out is the kept sheet, page by page; the kept PDF's text is
  // the sheet's.
  const std::vector<fs::path> kept = filesWithExtension(data.path() / "printouts", ".pdf");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(cups_test::pagesDiffer(kept[0], made[0], 1), "");
  EXPECT_EQ(cups_test::pagesDiffer(kept[0], made[0], 2), "");
  const e2e::CommandResult first =
      e2e::runCommand({"pdftotext", "-f", "1", "-l", "1", kept[0].string(), "-"});
  const e2e::CommandResult second =
      e2e::runCommand({"pdftotext", "-f", "2", "-l", "2", kept[0].string(), "-"});
  // Double width spreads the heading's words apart; each is there.
  for (const char* word : {"REDUCING", "FRACTIONS", "WORKSHEET", "1. -----"})
    EXPECT_NE(first.output.find(word), std::string::npos) << word << " in " << first.output;
  EXPECT_EQ(first.output.find("ANSWERS"), std::string::npos) << first.output;
  EXPECT_NE(second.output.find("ANSWERS"), std::string::npos) << second.output;
}

// A paused printer's queue holds the sheet until the printer goes on, as
// CUPS does for any job; the record of sent jobs and the job's name carry
// the pupil, and the printer's bytes stay the sheet's alone.
TEST_F(PrintingTest, aPausedPrintersQueueHoldsTheSheetUntilThePrinterGoesOn) {
  const std::string paused = queue("paused");
  cups->addRawQueue(paused);
  cups->stop(paused);
  platform::PrintRoute route(spool, "Fraction lessons: SHEETGEN");
  route.choosePrinter({paused, true});
  route.setOwner("Zo\xc3\xab (7A)");
  route.add(kJob);
  ASSERT_EQ(route.endJob(), std::nullopt) << cups->errorLog();
  EXPECT_EQ(route.lastOutcome().printer, paused);
  EXPECT_TRUE(route.lastOutcome().paused);
  const std::string log = readWhole(data.path() / "printouts" / platform::kSentLogName);
  EXPECT_NE(log.find("\t" + paused + "\t"), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("\tZo\xc3\xab (7A)\n")) << log;
  cups_job_t* jobs = nullptr;
  const int held = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, paused.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
  ASSERT_EQ(held, 1) << cupsLastErrorString();
  EXPECT_TRUE(
      std::string(jobs[0].title).starts_with("Fraction lessons: SHEETGEN, Zo\xc3\xab (7A) "))
      << jobs[0].title;
  cupsFreeJobs(held, jobs);
  const std::vector<fs::path> kept = filesWithExtension(data.path() / "printouts", ".pdf");
  ASSERT_EQ(kept.size(), 1u);
  const e2e::CommandResult info = e2e::runCommand({"pdfinfo", kept[0].string()});
  EXPECT_NE(info.output.find("Title:           Fraction lessons: SHEETGEN, Zo\xc3\xab (7A)\n"),
            std::string::npos)
      << info.output;

  cups->resume(paused);
  ASSERT_TRUE(cups->waitIdle(paused)) << cups->errorLog();
  EXPECT_EQ(readWhole(cups->rawFile(paused)), kJob);
}

TEST_F(PrintingTest, aPrinterThatCannotTakeTheJobIsAFailureAndTheFilesStay) {
  const std::string refusing = queue("refusing");
  cups->addRawQueue(refusing);
  cups->reject(refusing);
  const struct {
    platform::PrinterChoice choice;
    std::string message;
  } cases[] = {
      {{refusing, true}, "Printer " + refusing + " does not take jobs now"},
      {{"no-such-printer", false}, "There is no printer no-such-printer"},
      {{std::string(platform::kDefaultPrinter), false}, "No default printer is set up"},
  };
  std::size_t jobs = 0;
  for (const auto& c : cases) {
    const std::optional<std::string> error = print(c.choice);
    ++jobs;
    ASSERT_TRUE(error.has_value()) << c.message;
    EXPECT_EQ(*error, c.message + "; the sheet is kept in printouts");
    EXPECT_TRUE(outcome.kept);
    EXPECT_EQ(outcome.printer, "");
    EXPECT_EQ(filesWithExtension(data.path() / "printouts", ".prn").size(), jobs);
    EXPECT_EQ(filesWithExtension(data.path() / "printouts", ".pdf").size(), jobs);
  }
  EXPECT_FALSE(fs::exists(cups->rawFile(refusing)));
  EXPECT_FALSE(fs::exists(data.path() / "printouts" / platform::kSentLogName));
}

TEST_F(PrintingTest, aSchedulerThatIsNotRunningIsSaidSo) {
  const std::string raw = queue("raw");
  cups->addRawQueue(raw);
  cups.reset();
  // Nothing answers there any more; the system's own scheduler is not asked.
  testing_machine::TempFolder nowhere;
  const std::string socket = (nowhere.path() / "cups.sock").string();
  ::setenv("CUPS_SERVER", socket.c_str(), 1);
  cupsSetServer(socket.c_str());
  const std::optional<std::string> error = print({raw, true});
  ::unsetenv("CUPS_SERVER");
  cupsSetServer(nullptr);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, "The printing system (CUPS) is not running; the sheet is kept in printouts");
}

TEST_F(PrintingTest, whetherCupsKnowsAQueueIsAskedWithoutWaitingForAnAnswerThatDoesNotCome) {
  const std::string raw = queue("raw");
  cups->addRawQueue(raw);
  const std::string gone = queue("gone");
  EXPECT_EQ(platform::unknownPrinter({raw, true}, 1.0), std::nullopt) << cups->errorLog();
  EXPECT_EQ(platform::unknownPrinter({gone, false}, 1.0), "CUPS does not know it");
  // Files only and the system's default name no queue to ask about.
  EXPECT_EQ(platform::unknownPrinter({"", false}, 1.0), std::nullopt);
  EXPECT_EQ(platform::unknownPrinter({"default", false}, 1.0), std::nullopt);

  // A scheduler that takes the connection and never answers, and one that
  // is not there at all.
  testing_machine::TempFolder folder;
  const std::string silent = (folder.path() / "silent.sock").string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(silent.size(), sizeof address.sun_path);
  std::copy(silent.begin(), silent.end(), address.sun_path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  struct Case {
    std::string server;
    std::string said;
  };
  for (const Case& c : {Case{silent, "CUPS does not answer"},
                        Case{(folder.path() / "none.sock").string(), "CUPS is not running"}}) {
    SCOPED_TRACE(c.server);
    cupsSetServer(c.server.c_str());
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::unknownPrinter({gone, false}, 1.0), c.said);
    // Far above the second asked for: what matters is that it came back.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
  }
  cupsSetServer(nullptr);
  ::close(listener);
}

// The room's printer is asked of CUPS at the start, as one given on the
// command line is: one CUPS does not know is a fault of the room's settings
// for the technician, not news at the first worksheet.
TEST_F(PrintingTest, theRoomsPrinterIsAskedOfCupsAtTheStart) {
  const std::string raw = queue("raw");
  cups->addRawQueue(raw);
  const std::string gone = queue("gone");
  for (const std::string& printer : {raw, gone}) {
    SCOPED_TRACE(printer);
    testing_machine::TempFolder room;
    e2e::writeWhole(room.path() / "fractions" / "settings",
                    "data = " + data.path().string() + "\nprinter = " + printer + "\n");
    const e2e::CommandResult check =
        e2e::runCommand({"/usr/bin/env", "XDG_CONFIG_DIRS=" + room.path().string(),
                         "XDG_CONFIG_HOME=" + (room.path() / "own").string(),
                         (e2e::programFolder() / "menu").string(), "--check-settings"});
    const std::string fault = "Room settings: Printer " + gone + ": CUPS does not know it\n";
    if (printer == raw) {
      EXPECT_EQ(check.status, 0) << check.output << check.errors << cups->errorLog();
      EXPECT_NE(check.output.find("Printer: " + raw + "\n"), std::string::npos) << check.output;
    } else {
      EXPECT_EQ(check.status, 1) << check.output << check.errors;
      EXPECT_NE(check.output.find(fault), std::string::npos) << check.output;
    }
  }
}

TEST_F(PrintingTest, filesOnlyAsksNoPrinter) {
  // The scheduler is gone: a route with no printer chosen must not care.
  cups.reset();
  EXPECT_EQ(print({}), std::nullopt);
  EXPECT_TRUE(outcome.kept);
  EXPECT_EQ(outcome.printer, "");
}

// Schedulers of the test's own that take the connection and keep the job
// waiting, or refuse it: the sheet is kept, the screen waits no longer than
// the job's deadline, and the teacher is told which it was.
using Manner = cups_test::StallingScheduler::Manner;
struct Stall {
  const char* name;
  Manner manner;
  std::string message;
};

void PrintTo(const Stall& stall, std::ostream* out) { *out << stall.name; }

class PrintingToAStallingScheduler : public testing::TestWithParam<Stall>, protected Route {};

TEST_P(PrintingToAStallingScheduler, givesUpWithinTheDeadlineAndSaysWhy) {
  cups_test::StallingScheduler scheduler(GetParam().manner);
  const std::string address = scheduler.address();
  ::setenv("CUPS_SERVER", address.c_str(), 1);
  cupsSetServer(address.c_str());
  const auto started = std::chrono::steady_clock::now();
  const std::optional<std::string> error = print({"Room-12", false});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ::unsetenv("CUPS_SERVER");
  cupsSetServer(nullptr);

  EXPECT_LT(seconds, platform::kCupsJobSeconds + 1);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, GetParam().message + "; the sheet is kept in printouts");
  EXPECT_TRUE(outcome.kept);
  EXPECT_EQ(outcome.printer, "");
  EXPECT_EQ(filesWithExtension(data.path() / "printouts", ".prn").size(), 1u);
  EXPECT_EQ(filesWithExtension(data.path() / "printouts", ".pdf").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Schedulers, PrintingToAStallingScheduler,
    testing::Values(
        Stall{"silent", Manner::Silent, "The printing system (CUPS) is not answering"},
        Stall{"byteByByte", Manner::ByteByByte, "The printing system (CUPS) is not answering"},
        Stall{"refusing", Manner::NotListening, "The printing system (CUPS) is not running"},
        // A printing system that answers wrongly is not one without the printer.
        Stall{"garbage", Manner::Garbage, "The printing system (CUPS) answered wrongly"},
        Stall{"notFound", Manner::NotFound, "The printing system (CUPS) answered wrongly"}),
    [](const testing::TestParamInfo<Stall>& row) { return std::string(row.param.name); });

}  // namespace
