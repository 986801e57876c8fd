/*
 * Drives the file services of kit::Console against real files in a temporary folder and checks
 * what ends up on disk, in the error texts and in the calls a store double records. Record files
 * are read and changed in place under a flock, while text files take their name when closed. One
 * console has one open file at a time, so opening another closes the first. Several tests
 * therefore close the file before they read it back through an independent stream or probe its
 * lock through a second descriptor.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "kit/console.h"
#include "tests/machine.h"

namespace {

namespace fs = std::filesystem;

// Member order matters here: folder is taken from temp and console is built on device, so each
// must be declared after what it uses. Destruction runs the other way, so the console goes before
// its device and the folder.
class FilesTest : public ::testing::Test {
 protected:
  // Closing here, while the device and folder still exist, covers tests that end with a file open
  // or leave early on an ASSERT. Tests that already closed lose nothing, since a second close does
  // no harm.
  void TearDown() override { console.closeFile(); }

  std::string path(const std::string& name) const { return (folder / name).string(); }

  // A file that cannot be opened gives an empty string, the same as an empty file. Callers that
  // must tell the two apart check fs::exists as well.
  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void writeFile(const std::string& file, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed by the end of this statement, and the
    // bytes are on file before the caller goes on.
    std::ofstream(file, std::ios::binary) << bytes;
  }
  // Record n of a test file: its number repeated, so a misplaced read shows.
  static std::string record(char n) { return std::string(kit::kRecordLength, n); }

  testing_machine::TempFolder temp;
  fs::path folder = temp.path();
  testing_machine::HeadlessDevice device;
  kit::Console console{device};
};

// The record file `name` is refused with a message naming it and `reason`.
void expectRecordFileRefused(kit::Console& console, const std::string& name,
                             const std::string& reason) {
  // Both a wrong success and a wrong message are recorded as non-fatal failures, so a loop over
  // cases goes on to the next one. An exception of another type is not caught here and ends the
  // test.
  try {
    console.openRecordFile(name);
    ADD_FAILURE() << "opened " << name;
  } catch (const kit::FileError& error) {
    EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
  }
}

TEST_F(FilesTest, openRecordFile_createsAMissingFileThatHoldsNoRecord) {
  const std::string file = path("records.dat");
  console.openRecordFile(file);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(console.fileLength(), 0);
  // An empty file is not yet at its end: the flag reports the outcome of the last read, so it
  // turns true after the failed read below.
  EXPECT_FALSE(console.atEndOfFile());
  EXPECT_EQ(console.readRecord(1), "");
  EXPECT_TRUE(console.atEndOfFile());
}

TEST_F(FilesTest, readRecord_setsAtEndOfFileWhenNoWholeRecordIsFound) {
  const std::string file = path("records.dat");
  // Two records and a stray part of a third, as a file cut short would hold.
  writeFile(file, record('1') + record('2') + "3333");
  console.openRecordFile(file);
  // Hits and misses alternate so that the flag must be cleared as well as set. Number 3 finds four
  // stray bytes, which count as no record, and 1.5 is rounded to record 2.
  const struct {
    double number;
    std::string expected;
  } reads[] = {
      {3, ""}, {2, record('2')}, {4, ""}, {1, record('1')}, {1000, ""}, {1.5, record('2')},
  };
  for (const auto& r : reads) {
    EXPECT_EQ(console.readRecord(r.number), r.expected) << "record " << r.number;
    EXPECT_EQ(console.atEndOfFile(), r.expected.empty()) << "record " << r.number;
  }
  // The length is in bytes and includes the stray part: with records of 54 bytes, 2 * 54 + 4 =
  // 112.
  EXPECT_EQ(console.fileLength(), 2 * kit::kRecordLength + 4);
}

TEST_F(FilesTest, writeRecord_writesTheRecordWholeAtItsOffset) {
  const std::string file = path("records.dat");
  writeFile(file, record('1') + record('2') + record('3'));
  console.openRecordFile(file);
  console.writeRecord(2, "short");
  console.writeRecord(4, std::string(60, 'x'));  // cut to the record length
  console.closeFile();

  // A short text is filled with blanks to the full record, here 5 + 49 = 54 bytes, so nothing of
  // the old record 2 remains and record 3 does not move.
  const std::string padded = "short" + std::string(kit::kRecordLength - 5, ' ');
  EXPECT_EQ(contents(file), record('1') + padded + record('3') + record('x'));

  console.openRecordFile(file);
  EXPECT_EQ(console.fileLength(), 4 * kit::kRecordLength);
  EXPECT_EQ(console.readRecord(2), padded);
}

TEST_F(FilesTest, writeRecord_pastTheEndLeavesTheRecordAtItsOwnOffset) {
  const std::string file = path("records.dat");
  console.openRecordFile(file);
  // Record 3 starts at offset 2 * 54 = 108 even though the file is empty, so the file grows to 162
  // bytes rather than to one record.
  console.writeRecord(3, record('3'));
  EXPECT_EQ(console.fileLength(), 3 * kit::kRecordLength);
  EXPECT_EQ(console.readRecord(3), record('3'));
}

TEST_F(FilesTest, recordNumbersThatNameNoRecordAreRefused) {
  console.openRecordFile(path("records.dat"));
  // 0.5 is refused although 1.5 is accepted as record 2, so a number is judged after rounding. NaN
  // needs its own case because every ordered comparison with it is false, and a plain range test
  // could let it through.
  for (double number : {0.0, 0.5, -1.0, 1e12, std::nan("")}) {
    EXPECT_THROW(console.readRecord(number), kit::FileError) << number;
    EXPECT_THROW(console.writeRecord(number, "x"), kit::FileError) << number;
  }
  // A refused write must leave the file untouched, not merely throw.
  EXPECT_EQ(console.fileLength(), 0);
}

TEST_F(FilesTest, openRecordFile_refusesWhatCannotBeOpenedWithAMessageNamingTheFile) {
  fs::create_directory(folder / "classes");
  // The reasons come from strerror, so the expected text follows the wording of the platform the
  // test runs on.
  const struct {
    std::string name;
    std::string reason;
  } cases[] = {
      {path("classes"), std::strerror(EISDIR)},
      {path("missing/records.dat"), std::strerror(ENOENT)},
  };
  for (const auto& c : cases) {
    expectRecordFileRefused(console, c.name, c.reason);
    EXPECT_THROW(console.openTextFileForWriting(c.name), kit::FileError) << c.name;
  }
  EXPECT_THROW(console.openRecordFile(""), kit::FileError);
  EXPECT_THROW(console.openTextFileForWriting(""), kit::FileError);
  // A missing parent folder is an error and is not created on the way.
  EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST_F(FilesTest, openRecordFile_refusesAllButAPlainFileOfAClassSizeAtOnceAndKeepsNoLock) {
  fs::create_directory(folder / "classes");
  // Opening a pipe can block until its other end is opened, so a console that opened it plainly
  // would hang this test instead of failing it.
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0) << std::strerror(errno);
  fs::create_symlink("/dev/zero", folder / "zero");
  fs::create_symlink(folder / "classes", folder / "classes-link");
  writeFile(path("huge"), "");
  // Sparse: a gigabyte of records would take no room on the disk.
  fs::resize_file(folder / "huge",
                  static_cast<std::uintmax_t>(kit::kMaxRecords + 1) * kit::kRecordLength);
  const struct {
    std::string name;
    std::string reason;
  } cases[] = {
      {path("pipe"), "it is a named pipe, not a plain file"},
      {"/dev/zero", "it is a device, not a plain file"},
      {path("zero"), "it is a link, not a plain file"},
      {path("classes"), std::strerror(EISDIR)},
      {path("classes-link"), "it is a link, not a plain file"},
      {path("huge"), "it holds 100001 records, and a record file holds at most 100000"},
  };
  for (const auto& c : cases) {
    expectRecordFileRefused(console, c.name, c.reason);
    EXPECT_THROW(console.readRecord(1), kit::FileError) << "nothing stays open: " << c.name;
    // A separate open has its own lock, even within one process, so this probe would fail if the
    // console had kept one. O_NONBLOCK keeps the open of the pipe from waiting for a writer.
    const int other = ::open(c.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0) << c.name;
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "the lock stays free: " << c.name;
    ::close(other);
  }
  // Refusing an oversized file must not cut it down to the permitted size.
  EXPECT_EQ(fs::file_size(folder / "huge"),
            static_cast<std::uintmax_t>(kit::kMaxRecords + 1) * kit::kRecordLength);
}

TEST_F(FilesTest, recordFileOfTheMostRecordsIsUsedButTakesNoMore) {
  const std::string file = path("records.dat");
  writeFile(file, "");
  const auto most = static_cast<double>(kit::kMaxRecords);
  fs::resize_file(file, static_cast<std::uintmax_t>(kit::kMaxRecords) * kit::kRecordLength);
  console.openRecordFile(file);
  // The file was grown without writing, and such a stretch reads as zero bytes. They count as a
  // whole record, so the last permitted record is found.
  EXPECT_EQ(console.readRecord(most), std::string(kit::kRecordLength, '\0'));
  // Reading one past the most is an ordinary miss that sets the end flag, whereas writing there is
  // an error, as checked below.
  EXPECT_EQ(console.readRecord(most + 1), "");
  EXPECT_TRUE(console.atEndOfFile());
  console.writeRecord(most, record('9'));
  try {
    console.writeRecord(most + 1, record('x'));
    ADD_FAILURE() << "wrote a record past the most a file holds";
  } catch (const kit::FileError& error) {
    EXPECT_NE(std::string(error.what()).find("is full: it holds at most 100000 records"),
              std::string::npos)
        << error.what();
  }
  // The refused write has added nothing: the length is still 100000 * 54 bytes, and the last
  // record keeps what was written before.
  EXPECT_EQ(console.fileLength(), kit::kMaxRecords * kit::kRecordLength);
  EXPECT_EQ(console.readRecord(most), record('9'));
}

TEST_F(FilesTest, openRecordFile_refusesALinkEvenToAPlainFileAndMakesNothingWhereOneLeads) {
  // In a class folder any pupil may plant a link to a classmate's own file.
  fs::create_directory(folder / "home");
  writeFile(path("home/own.txt"), "a classmate's own");
  fs::create_symlink(folder / "home" / "own.txt", folder / "records.dat");
  fs::create_symlink(folder / "home" / "nothing-yet", folder / "dangling.dat");
  for (const char* name : {"records.dat", "dangling.dat"}) {
    expectRecordFileRefused(console, path(name), "it is a link, not a plain file");
    // is_symlink looks at the name itself without following it, so this shows that the refusal
    // left the link in place.
    EXPECT_TRUE(fs::is_symlink(folder / name)) << name;
  }
  EXPECT_EQ(contents(path("home/own.txt")), "a classmate's own");
  // Creating a file through a dangling link would make its target, so the absence of the target
  // shows the link was not followed.
  EXPECT_FALSE(fs::exists(folder / "home" / "nothing-yet"));
}

TEST_F(FilesTest, openRecordFile_refusesAReadOnlyFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const std::string file = path("records.dat");
  writeFile(file, record('1'));
  fs::permissions(file, fs::perms::owner_read);
  EXPECT_THROW(console.openRecordFile(file), kit::FileError);
  // Text takes the file's name only at close, and replacing a name depends on the rights of the
  // folder, not of the file. The refusal must therefore come from a check of the existing file
  // when it is opened.
  EXPECT_THROW(console.openTextFileForWriting(file), kit::FileError);
  EXPECT_EQ(contents(file), record('1'));
}

// Lowers the largest file this process may write, for the test's life.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit lowered = saved_;
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may raise
    // the soft one again without special rights.
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
    // Past the limit a write fails instead of ending the process.
    previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
  }
  // The limit is put back before the signal handler, so the default action, which ends the
  // process, is not in force while the low limit still holds.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previousHandler_);
  }
  // A copy would restore the saved limit and handler a second time, perhaps while another object
  // still needs them lowered.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t previousHandler_{};
};

TEST_F(FilesTest, failedWritesAreErrorsNotSilentLosses) {
  // A record file must be a plain file, so a file-size limit stands in for a
  // full disk: the second record would get in only in part.
  const std::string file = path("records.dat");
  writeFile(file, record('1'));
  {
    // The limit is 54 + 20 = 74 bytes. Record 2 covers bytes 54 to 107, so 20 of its bytes fit and
    // the rest fail; record 3 starts at 108, wholly past the limit. The block ends the limit
    // before the contents are checked.
    const FileSizeLimit limit(kit::kRecordLength + 20);
    console.openRecordFile(file);
    EXPECT_THROW(console.writeRecord(2, record('2')), kit::FileError);
    EXPECT_THROW(console.writeRecord(3, record('3')), kit::FileError);
    console.closeFile();
  }
  // The 20 bytes that did get in are taken off again, so a failed write does not leave a part of a
  // record at the end.
  EXPECT_EQ(contents(file), record('1')) << "back to whole records";

  // A device that is always full: the nearest thing to a full disk.
  const std::string full = "/dev/full";
  if (!fs::exists(full)) GTEST_SKIP() << "no always-full device";
  console.openTextFileForWriting(full);
  // The error has to surface from the line itself, not wait for the close, so the text cannot
  // merely sit in a buffer at this point.
  EXPECT_THROW(console.writeTextLine("key", "name"), kit::FileError);
}

TEST_F(FilesTest, servicesWithoutTheRightOpenFileAreRefused) {
  EXPECT_THROW(console.readRecord(1), kit::FileError);
  EXPECT_THROW(console.writeRecord(1, "x"), kit::FileError);
  EXPECT_THROW(console.fileLength(), kit::FileError);
  EXPECT_THROW(console.writeTextLine("a", "b"), kit::FileError);
  console.closeFile();  // nothing open: harmless
  console.closeFile();

  console.openRecordFile(path("records.dat"));
  EXPECT_THROW(console.writeTextLine("a", "b"), kit::FileError);
  // Opening the text file replaces the open record file, so the record services are refused again
  // from here on.
  console.openTextFileForWriting(path("user.dat"));
  EXPECT_THROW(console.readRecord(1), kit::FileError);
  EXPECT_THROW(console.writeRecord(1, "x"), kit::FileError);
}

TEST_F(FilesTest, recordFileIsLockedWhileOpenAndReleasedWhenAnotherFileIsOpened) {
  const std::string file = path("records.dat");
  console.openRecordFile(file);
  // Another machine's program: its own open of the same file.
  const int other = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  // The lock belongs to each open of the file, not to the process, so this descriptor competes
  // with the console as another program's would.
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);

  console.closeFile();
  // Success means this descriptor now holds the lock itself. It must let go before the console
  // opens the file again below, or that open would meet a lock held by the test.
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::flock(other, LOCK_UN);

  console.openRecordFile(file);
  console.openTextFileForWriting(path("user.dat"));  // the one open file is now the text
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

TEST_F(FilesTest, storeIsToldOfEachOpenWriteCloseAndReplaceInOrder) {
  const std::string records = path("records.dat");
  const std::string user = path("user.dat");
  writeFile(records, record('1'));
  console.openRecordFile(records);
  console.writeRecord(2, "two");
  console.writeRecord(1, record('9'));
  console.openTextFileForWriting(user);  // closes the record file first
  console.writeTextLine("K42", "Sam");
  console.closeFile();
  console.openRecordFile(records);
  console.closeFile();

  const std::string two = "two" + std::string(kit::kRecordLength - 3, ' ');
  // Record 2 is reported at offset (2 - 1) * 54 = 54, with its padded bytes. Opening the text file
  // adds no entry of its own; what shows is the close of the record file and, once the text is
  // closed, one replacement with the full contents.
  const std::vector<std::string> expected = {
      "opened " + records,
      "written " + records + " at 54: " + two,
      "written " + records + " at 0: " + record('9'),
      "closed " + records,
      // The new bytes are under the name by then.
      "replaced " + user + ": K42           Sam\r\n",
      "opened " + records,
      "closed " + records,
  };
  EXPECT_EQ(device.store.calls, expected);
}

TEST_F(FilesTest, aFailingStoreCallFailsTheFileServiceWithItsReason) {
  const std::string records = path("records.dat");
  const std::string user = path("user.dat");
  const std::string reason = "the store is full";
  // Each case names the store call that is made to fail, the steps that lead to it, and the full
  // message expected, which combines the service, the file and the store's reason.
  const struct {
    const char* call;
    std::function<void(kit::Console&)> service;
    std::string message;
  } cases[] = {
      {"opened", [&](kit::Console& c) { c.openRecordFile(records); },
       "cannot open record file \"" + records + "\": " + reason},
      {"written",
       [&](kit::Console& c) {
         c.openRecordFile(records);
         c.writeRecord(1, record('1'));
       },
       "cannot keep the record in record file \"" + records + "\": " + reason},
      {"replaced",
       [&](kit::Console& c) {
         c.openTextFileForWriting(user);
         c.writeTextLine("K42", "Sam");
         c.closeFile();
       },
       "cannot keep text file \"" + user + "\": " + reason},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // The calls of the previous case must go, since the first and last entries are examined below
    // as those of this case alone.
    device.store.calls.clear();
    device.store.failing = {{c.call, reason}};
    try {
      c.service(console);
      ADD_FAILURE() << "no error";
    } catch (const kit::FileError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
    // The failure is still set in the store, so this also checks that closing after an error does
    // not run into the same failure again.
    console.closeFile();
    // A hold the store refused to take is not given back; one it took is.
    const bool tookRecordFile =
        device.store.calls.front() == "opened " + records && std::string(c.call) != "opened";
    // In the "written" case the store accepted the open, so the last call must be the matching
    // close. In the "opened" case the hold was refused, and in the "replaced" case no record file
    // was involved, so neither may end with one. Looking at the first call relies on a failing
    // call being recorded too.
    EXPECT_EQ(device.store.calls.back() == "closed " + records, tookRecordFile)
        << device.store.calls.back();
    EXPECT_THROW(console.readRecord(1), kit::FileError) << "nothing stays open";
    // O_CREAT lets the probe work whether or not the failed service left a file behind.
    const int other = ::open(records.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "the lock stays free";
    ::close(other);
  }
}

TEST_F(FilesTest, writeTextLine_padsTheFirstTextToTheNextFourteenColumnZone) {
  const struct {
    std::size_t keyLength;
    // The count is 14 - keyLength % 14: a key of 13 gets 1 blank and one of 27 also gets 1. A key
    // that exactly fills its zone gets a whole zone of 14, so the two texts are always kept apart.
    std::size_t blanks;
  } cases[] = {{0, 14}, {2, 12}, {13, 1}, {14, 14}, {27, 1}, {28, 14}};
  const std::string file = path("user.dat");
  for (const auto& c : cases) {
    console.openTextFileForWriting(file);
    const std::string key(c.keyLength, 'k');
    console.writeTextLine(key, "Ann");
    console.closeFile();
    EXPECT_EQ(contents(file), key + std::string(c.blanks, ' ') + "Ann\r\n")
        << "key of " << c.keyLength;
  }
}

TEST_F(FilesTest, openTextFileForWriting_emptiesAnExistingFile) {
  const std::string file = path("user.dat");
  writeFile(file, std::string(500, 'z'));
  console.openTextFileForWriting(file);
  console.writeTextLine("ab", "Sue");
  // Two empty texts still make a line: 14 blanks and the line ending. The 500 old bytes must be
  // gone, although the new text is far shorter.
  console.writeTextLine("", "");
  console.closeFile();
  EXPECT_EQ(contents(file),
            "ab" + std::string(12, ' ') + "Sue\r\n" + std::string(14, ' ') + "\r\n");
}

TEST_F(FilesTest, textFile_replacesALinkPlantedAtItsNameAndLeavesWhatItPointsAtAlone) {
  const std::string records = path("students.rec");
  const std::string outside = (folder / "elsewhere" / "notes.txt").string();
  const std::string file = path("user.dat");
  enum class Plant { LinkToRecords, LinkToOutside, HardLinkToRecords, LinkToNothing };
  const struct {
    const char* what;
    Plant plant;
  } cases[] = {
      {"a link to the record file", Plant::LinkToRecords},
      {"a link to a file outside the folder", Plant::LinkToOutside},
      {"a second name of the record file", Plant::HardLinkToRecords},
      {"a link to nothing", Plant::LinkToNothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh folder, because the previous one left a plain user.dat where
    // the next link has to go. The previous case has closed its file by then.
    fs::remove_all(folder);
    fs::create_directories(folder / "elsewhere");
    writeFile(records, record('1') + record('2'));
    writeFile(outside, "a teacher's notes");
    switch (c.plant) {
      case Plant::LinkToRecords:
        fs::create_symlink(records, file);
        break;
      case Plant::LinkToOutside:
        fs::create_symlink(outside, file);
        break;
      case Plant::HardLinkToRecords:
        fs::create_hard_link(records, file);
        break;
      case Plant::LinkToNothing:
        fs::create_symlink(path("missing"), file);
        break;
    }
    // For the link to nothing this is the empty string, as the file cannot be opened, and the
    // comparison before the close then expects it to stay so.
    const std::string before = contents(file);

    console.openTextFileForWriting(file);
    console.writeTextLine("7b", "Pat");
    EXPECT_EQ(contents(file), before) << "nothing half-written shows before the file is closed";
    console.closeFile();

    EXPECT_EQ(contents(records), record('1') + record('2'));
    EXPECT_EQ(contents(outside), "a teacher's notes");
    EXPECT_FALSE(fs::exists(path("missing")));
    EXPECT_FALSE(fs::is_symlink(file));
    // A count of one shows that the name now has a file of its own. Writing in place through the
    // second name would have kept the count at two and changed the records as well.
    EXPECT_EQ(fs::hard_link_count(file), 1u);
    EXPECT_EQ(contents(file), "7b" + std::string(12, ' ') + "Pat\r\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    // A directory is listed in no set order, so the names are sorted before comparing. The exact
    // list also catches any helper file left in the folder after the close.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"elsewhere", "students.rec", "user.dat"}))
        << "nothing left aside";
  }
}

}  // namespace
