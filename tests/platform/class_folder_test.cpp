// The class folder held as a value: what it opens, what it refuses, and a
// folder removed and made again at its path.
#include "platform/class_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/machine.h"

namespace {

namespace fs = std::filesystem;
using platform::ClassFolder;
using testing_machine::TempFolder;

// Opens real folders through ClassFolder, reads small files by name in the folder it holds, and
// asks reach() whether the path still leads there. Every test works in a temporary folder of its
// own, so they share nothing on disk. Results carry either a value or a reason, and the tests
// check which before they look inside. The last test also collects the lines the folder says about
// itself and compares them all at the end.
void writeFile(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

TEST(ClassFolderValue, opensWhatItsPathNamesAndRefusesWhatIsNoFolder) {
  const TempFolder temp;
  const fs::path real = temp.path() / "class";
  fs::create_directory(real);
  writeFile(temp.path() / "file", "x");
  fs::create_directory_symlink(real, temp.path() / "link");

  EXPECT_FALSE(ClassFolder::open(temp.path() / "missing"));
  // Neither `new` nor `class` exists yet, so both levels have to be made; the open above, without
  // IfMissing, is refused.
  const auto made =
      ClassFolder::open(temp.path() / "new" / "class", ClassFolder::Making::IfMissing);
  ASSERT_TRUE(made) << made.reason();
  EXPECT_TRUE(fs::is_directory(temp.path() / "new" / "class"));
  const auto file = ClassFolder::open(temp.path() / "file");
  ASSERT_FALSE(file);
  // This is the system's own text for ENOTDIR, so the check rests on that wording.
  EXPECT_EQ(file.reason(), "Not a directory");

  // A link the technician named the folder by leads to it.
  writeFile(real / "user.dat", "Ann\r\n");
  const auto linked = ClassFolder::open(temp.path() / "link");
  ASSERT_TRUE(linked) << linked.reason();
  // The path stays as it was given, with the link not resolved, while the read below gets the file
  // from the real folder.
  EXPECT_EQ(linked->path(), temp.path() / "link");
  EXPECT_EQ(linked->readSmallFile("user.dat", 64).valueOr(""), "Ann\r\n");
}

TEST(ClassFolderValue, opensItsFilesWithoutFollowingALinkPlantedInIt) {
  const TempFolder temp;
  writeFile(temp.path() / "secret", "a classmate's");
  const auto folder = ClassFolder::open(temp.path() / "class", ClassFolder::Making::IfMissing);
  ASSERT_TRUE(folder);
  // The link leads to a file that exists and could be read, so the refusal has to come from its
  // being a link.
  fs::create_symlink(temp.path() / "secret", temp.path() / "class" / "user.dat");
  ::mkfifo((temp.path() / "class" / "results.log").c_str(), 0600);

  const auto linked = folder->readSmallFile("user.dat", 64);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.reason(), "it is a link, not a plain file");
  // A plain blocking open of a named pipe waits for a writer, and none comes here: a read that did
  // not guard against this would hang the test.
  const auto pipe = folder->readSmallFile("results.log", 64);
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.reason(), "it is a named pipe, not a plain file");
  // One byte over the limit of 64: the file is refused whole, not cut to fit.
  writeFile(temp.path() / "class" / "big", std::string(65, 'x'));
  EXPECT_FALSE(folder->readSmallFile("big", 64));
}

TEST(ClassFolderValue, aFolderRemovedAndMadeAgainIsHeldAgainAndSaidOnceEachTime) {
  const TempFolder temp;
  const fs::path path = temp.path() / "class";
  auto opened = ClassFolder::open(path, ClassFolder::Making::IfMissing);
  ASSERT_TRUE(opened);
  ClassFolder& folder = *opened;
  std::vector<std::string> log;
  folder.sayChangesTo([&log](const std::string& line) { log.push_back(line); });
  // Kept to show below that the descriptor's number stays the same even when the folder behind it
  // is a new one.
  const int fd = folder.fd();

  auto reached = folder.reach();
  ASSERT_TRUE(reached);
  EXPECT_EQ(*reached, ClassFolder::Reached::There);

  fs::remove_all(path);
  // Every ask must fail with the reason, but the three together may add only one line to the log.
  for (int ask = 0; ask < 3; ++ask) {
    reached = folder.reach();
    ASSERT_FALSE(reached);
    EXPECT_EQ(reached.reason(), "the class folder " + path.string() +
                                    " cannot be reached: No such file or directory");
  }
  fs::create_directory(path);
  writeFile(path / "user.dat", "Bo\r\n");
  reached = folder.reach();
  ASSERT_TRUE(reached) << reached.reason();
  EXPECT_EQ(*reached, ClassFolder::Reached::MadeAgain);
  EXPECT_EQ(folder.fd(), fd);
  // Only the new folder ever had this file, so reading it proves that the old one is no longer
  // held.
  EXPECT_EQ(folder.readSmallFile("user.dat", 64).valueOr(""), "Bo\r\n");
  // MadeAgain is answered once; the next ask finds nothing changed.
  reached = folder.reach();
  ASSERT_TRUE(reached);
  EXPECT_EQ(*reached, ClassFolder::Reached::There);

  // Made anew without ever being missing when asked: found the same way.
  fs::remove_all(path);
  fs::create_directory(path);
  // The path exists again by now, so its existence alone must not be taken for There.
  reached = folder.reach();
  ASSERT_TRUE(reached);
  EXPECT_EQ(*reached, ClassFolder::Reached::MadeAgain);

  const std::string shown = "the class folder " + path.string();
  // Seven asks leave three lines: the first of the three failures, and each return. The second
  // removal has no line of its own because nobody asked while the folder was gone.
  EXPECT_EQ(log, (std::vector<std::string>{
                     shown + " cannot be reached: No such file or directory; no record is kept "
                             "until it is back",
                     shown + " was made again; the records are kept in the new one",
                     shown + " was made again; the records are kept in the new one"}));
}

}  // namespace
