/*
 * Tests how a print job ends up on disk: bytes gathered by add are written by endJob as a .prn
 * with the exact bytes and a .pdf, both under one time-stamped name. The clock is replaced by a
 * fixed instant, which makes names predictable and forces jobs to compete for the same second.
 * Other tests put files, folders or links in the way and check that endJob reports the problem or
 * picks another name, leaving what was there untouched. endJob returns nullopt on success and a
 * message otherwise.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/print_spool.h"
#include "tests/printer/pdf_reader.h"

namespace {

using platform::Paper;
using platform::PrintSpool;

// 2024-03-05 at some time of day: a fixed instant, so jobs fall in one second.
std::chrono::system_clock::time_point fixedNow() {
  return std::chrono::system_clock::from_time_t(1709650000);
}

// Works out the expected name in local time, so the tests hold in whatever time zone they run.
std::string stampOf(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  // Fields run from year to second with leading zeros, so sorting by name sorts by time.
  std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
  return text;
}

std::string contentsOf(const std::filesystem::path& file) {
  // A file that can't be opened reads as an empty string. Opening follows links, so a link yields
  // its target's contents.
  std::ifstream in(file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// File name to contents, for every file in the folder.
std::map<std::string, std::string> filesIn(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  // Looks at this folder only, not at folders inside it, and throws if the folder doesn't exist.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files[entry.path().filename().string()] = contentsOf(entry.path());
  }
  return files;
}

class PrintSpoolTest : public testing::Test {
 protected:
  // Must stay declared before printouts_, whose initializer uses its path; members are initialized
  // in order of declaration. Neither data nor printouts is created here, so a test that needs them
  // makes them first.
  printer_test::TempFolder temp_;
  std::filesystem::path printouts_ = temp_.path() / "data" / "printouts";
};

TEST_F(PrintSpoolTest, endJob_keepsExactBytesAndAPdfUnderTheTimeOfPrinting) {
  std::string everyByte;
  // Includes the zero byte, which would cut the job short if it were handled as a C string, and
  // the control bytes that steer the layout.
  for (int byte = 0; byte < 256; ++byte) everyByte.push_back(static_cast<char>(byte));
  PrintSpool spool(printouts_, Paper::Letter);
  spool.now = &fixedNow;

  spool.add("\x0eHEADING\r\n");
  spool.add(everyByte);
  spool.add("\x0c");
  // The job opens with the first bytes added and stays open over several add calls until endJob.
  EXPECT_TRUE(spool.jobOpen());
  EXPECT_EQ(spool.endJob(), std::nullopt);
  EXPECT_FALSE(spool.jobOpen());

  const std::string name = stampOf(fixedNow());
  const std::map<std::string, std::string> files = filesIn(printouts_);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files.at(name + ".prn"), "\x0eHEADING\r\n" + everyByte + "\x0c");
  // Looks only at the signature that starts a PDF, so this test needs no outside tool.
  EXPECT_EQ(files.at(name + ".pdf").substr(0, 5), "%PDF-");
}

TEST_F(PrintSpoolTest, endJob_sameSecondJobsGetTheirOwnNamesAndNoneIsOverwritten) {
  PrintSpool spool(printouts_, Paper::Letter);
  spool.now = &fixedNow;
  const std::string name = stampOf(fixedNow());
  // Something else left a PDF under the first name: the job must not take
  // that name, or its .prn and .pdf would not match.
  std::filesystem::create_directories(printouts_);
  // Only the .pdf name is taken; the .prn name is free. A name is usable only if both are.
  std::ofstream(printouts_ / (name + ".pdf")) << "not ours";

  for (const char* job : {"first\r\n", "second\r\n", "third\r\n"}) {
    spool.add(job);
    ASSERT_EQ(spool.endJob(), std::nullopt);
  }

  const std::map<std::string, std::string> files = filesIn(printouts_);
  // Three jobs with two files each, and the PDF that was there before.
  EXPECT_EQ(files.size(), 7u);
  EXPECT_EQ(files.at(name + ".pdf"), "not ours");
  EXPECT_EQ(files.count(name + ".prn"), 0u);
  // The first job already gets _002, since the plain name is lost to the foreign PDF.
  EXPECT_EQ(files.at(name + "_002.prn"), "first\r\n");
  EXPECT_EQ(files.at(name + "_003.prn"), "second\r\n");
  EXPECT_EQ(files.at(name + "_004.prn"), "third\r\n");
  for (const char* suffix : {"_002", "_003", "_004"}) {
    EXPECT_EQ(files.at(name + suffix + ".pdf").substr(0, 5), "%PDF-") << suffix;
  }
}

TEST_F(PrintSpoolTest, endJob_namesOfOneSecondSortInTheOrderTheJobsWerePrinted) {
  PrintSpool spool(printouts_, Paper::Letter);
  spool.now = &fixedNow;
  std::vector<std::string> jobs;
  // Twelve jobs take the number past 9, where names without leading zeros would go wrong: "_10"
  // sorts before "_2", but "_002" sorts before "_010".
  for (int n = 1; n <= 12; ++n) {
    jobs.push_back("job " + std::to_string(n) + "\r\n");
    spool.add(jobs.back());
    ASSERT_EQ(spool.endJob(), std::nullopt);
  }
  // A map lists its names sorted, as a file manager or `ls` does.
  std::vector<std::string> names;
  std::vector<std::string> listed;
  for (const auto& [name, bytes] : filesIn(printouts_)) {
    // Each job also left a .pdf; counting one of the pair is enough.
    if (!name.ends_with(".prn")) continue;
    names.push_back(name);
    listed.push_back(bytes);
  }
  EXPECT_EQ(listed, jobs);
  ASSERT_EQ(names.size(), 12u);
  // The first job has no number, and its name still sorts first because '.' comes before '_' in
  // ASCII.
  EXPECT_EQ(names.front(), stampOf(fixedNow()) + ".prn");
  EXPECT_EQ(names.back(), stampOf(fixedNow()) + "_012.prn");
}

TEST_F(PrintSpoolTest, endJob_whenPrintoutsIsAFile_reportsAndTheNextJobWorksOnceFixed) {
  std::filesystem::create_directories(printouts_.parent_path());
  // A plain file at the folder's own path, so the folder can't be made.
  std::ofstream(printouts_) << "in the way";
  PrintSpool spool(printouts_, Paper::Letter);
  spool.now = &fixedNow;

  spool.add("lost\r\n");
  EXPECT_EQ(spool.endJob(), "Printout not kept: printouts is not a folder.");
  // A failed job is closed and dropped, not held for another try. The last check relies on this:
  // the next .prn holds "kept" alone, without "lost" in front.
  EXPECT_FALSE(spool.jobOpen());
  EXPECT_EQ(contentsOf(printouts_), "in the way");

  std::filesystem::remove(printouts_);
  spool.add("kept\r\n");
  EXPECT_EQ(spool.endJob(), std::nullopt);
  const std::map<std::string, std::string> files = filesIn(printouts_);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files.at(stampOf(fixedNow()) + ".prn"), "kept\r\n");
}

TEST_F(PrintSpoolTest, endJob_refusesAPrintoutsThatIsALinkAndLeavesWhereItPointsAlone) {
  namespace fs = std::filesystem;
  const fs::path data = printouts_.parent_path();
  const fs::path elsewhere = temp_.path() / "elsewhere";
  const fs::path records = data / "students.rec";
  struct Case {
    const char* what;
    fs::path target;
  };
  const Case cases[] = {
      {"a link to a folder outside the data folder", elsewhere},
      {"a link to the record file", records},
      {"a link to nothing", data / "missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts afresh. remove_all deletes the link left by the last case without following
    // it, which is why elsewhere is cleared on its own.
    fs::remove_all(temp_.path() / "data");
    fs::remove_all(elsewhere);
    fs::create_directories(data);
    fs::create_directories(elsewhere);
    std::ofstream(records) << "two students' records";
    fs::create_symlink(c.target, printouts_);
    PrintSpool spool(printouts_, Paper::Letter);
    spool.now = &fixedNow;

    spool.add("lost\r\n");
    EXPECT_EQ(spool.endJob(), "Printout not kept: printouts is a link, not a folder.");
    // The link itself must survive; swapping it for a real folder would also let the job through.
    EXPECT_TRUE(fs::is_symlink(printouts_));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(contentsOf(records), "two students' records");
    // Creating a folder through the dangling link would have made its target appear.
    EXPECT_FALSE(fs::exists(data / "missing"));
  }
}

TEST_F(PrintSpoolTest, endJob_linksPlantedAtTheJobsNamesAreNeitherFollowedNorReplaced) {
  namespace fs = std::filesystem;
  const fs::path records = temp_.path() / "data" / "students.rec";
  const fs::path outside = temp_.path() / "notes.txt";
  fs::create_directories(printouts_);
  std::ofstream(records) << "two students' records";
  std::ofstream(outside) << "a teacher's notes";
  const std::string name = stampOf(fixedNow());
  // Both of the job's first-choice names are links to existing files, so opening either for
  // writing would overwrite the file behind it.
  fs::create_symlink(records, printouts_ / (name + ".prn"));
  fs::create_symlink(outside, printouts_ / (name + ".pdf"));
  PrintSpool spool(printouts_, Paper::Letter);
  spool.now = &fixedNow;

  spool.add("kept\r\n");
  ASSERT_EQ(spool.endJob(), std::nullopt);

  EXPECT_EQ(contentsOf(records), "two students' records");
  EXPECT_EQ(contentsOf(outside), "a teacher's notes");
  EXPECT_EQ(fs::read_symlink(printouts_ / (name + ".prn")), records);
  EXPECT_EQ(fs::read_symlink(printouts_ / (name + ".pdf")), outside);
  const std::map<std::string, std::string> files = filesIn(printouts_);
  // Two planted links and the job's two files; a temporary file left behind would make five.
  EXPECT_EQ(files.size(), 4u) << "nothing left aside";
  EXPECT_EQ(files.at(name + "_002.prn"), "kept\r\n");
  EXPECT_EQ(files.at(name + "_002.pdf").substr(0, 5), "%PDF-");
  // contentsOf reads through links, so matching contents alone wouldn't prove this is a real file.
  EXPECT_FALSE(fs::is_symlink(printouts_ / (name + "_002.prn")));
}

TEST_F(PrintSpoolTest, endJob_withNothingPrinted_writesNoFile) {
  PrintSpool spool(printouts_, Paper::Letter);
  EXPECT_FALSE(spool.jobOpen());
  EXPECT_EQ(spool.endJob(), std::nullopt);
  // Even the folder is made only when there is a job to keep.
  EXPECT_FALSE(std::filesystem::exists(printouts_));
}

TEST_F(PrintSpoolTest, endJob_drawsThePdfOnTheChosenPaper) {
  // Checked in this test alone, as the others in this fixture never read a PDF back.
  if (!printer_test::pdftotextAvailable()) GTEST_SKIP() << "pdftotext is not installed";
  PrintSpool spool(printouts_, Paper::A4);
  spool.now = &fixedNow;
  spool.add("\r\nhello\r\n\x0c");
  ASSERT_EQ(spool.endJob(), std::nullopt);

  const auto pages = printer_test::readPdf(printouts_ / (stampOf(fixedNow()) + ".pdf"));
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 1u);
  // The height tells the papers apart: Letter would be 792 points.
  EXPECT_NEAR((*pages)[0].height, 841.89, 0.5);
  EXPECT_EQ((*pages)[0].words, (std::vector<printer_test::Word>{{1, 0, 5, "hello"}}));
}

TEST(PaperFromName, a4InEitherCaseIsA4AndAnythingElseLetter) {
  struct Case {
    const char* name;
    Paper paper;
  };
  // "a4x" shows that the whole name must match, not just its start; an empty name falls back to
  // Letter.
  for (const Case& c : {Case{"a4", Paper::A4}, Case{"A4", Paper::A4}, Case{"letter", Paper::Letter},
                        Case{"", Paper::Letter}, Case{"a4x", Paper::Letter}}) {
    EXPECT_EQ(platform::paperFromName(c.name), c.paper) << c.name;
  }
}

}  // namespace
