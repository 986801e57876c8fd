// What the programs make in a data folder, with the modes a class folder needs
// and a private folder keeps, and what a run killed midway leaves there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/console.h"
#include "platform/posix_io.h"
#include "platform/print_spool.h"
#include "tests/machine.h"

namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

std::string octal(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

// Sets the umask for the test's lifetime.
class Umask {
 public:
  explicit Umask(mode_t mask) : was_(::umask(mask)) {}
  ~Umask() { ::umask(was_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t was_;
};

// Everything the programs make in the data folder `data`, each by the code
// that makes it there: the drill's record and user.dat, a worksheet's files,
// the record of sent jobs and the screenshots folder.
void makeEverything(const fs::path& data) {
  testing_machine::HeadlessDevice device;
  kit::Console console(device);
  console.openRecordFile((data / "students.rec").string());
  console.writeRecord(1, std::string(54, '0'));
  console.closeFile();
  console.openTextFileForWriting((data / "user.dat").string());
  console.writeTextLine("Ann", "7A");
  console.closeFile();

  platform::PrintSpool spool(data / "printouts", platform::Paper::A4);
  spool.add("WORKSHEET\r\n\x0c");
  ASSERT_EQ(spool.endJob(), std::nullopt);
  const int log = platform::openMakingIfMissing(AT_FDCWD, (data / "printouts/sent.log").string(),
                                                O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  ASSERT_GE(log, 0);
  ::close(log);
  const platform::Result<platform::OwnedFd> screenshots =
      platform::openOwnFolder((data / "screenshots").string());
  ASSERT_TRUE(screenshots) << screenshots.reason();
}

TEST(ClassFolder, whatIsMadeInAGroupWritableFolderIsTheGroupsWhateverTheUmask) {
  const struct {
    const char* what;
    mode_t folder;
    mode_t umask;
    mode_t file;      // made as 0666 is: students.rec, user.dat, sent.log
    mode_t printout;  // made as 0644 is: .prn and .pdf
    mode_t subfolder;
  } cases[] = {
      {"a setgid class folder", 02770, 022, 0664, 0664, 02775},
      {"a class folder, a closed umask", 0770, 077, 0660, 0660, 0770},
      {"a private folder", 0755, 022, 0644, 0644, 0755},
      // That umask makes printouts/ a group-writable folder of its own.
      {"a private folder, the group's umask", 0755, 002, 0664, 0664, 0775},
      {"a private folder, a closed umask", 0700, 077, 0600, 0600, 0700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_machine::TempFolder temp;
    const fs::path data = temp.path() / "class";
    fs::create_directory(data);
    ASSERT_EQ(::chmod(data.c_str(), c.folder), 0);
    {
      const Umask mask(c.umask);
      makeEverything(data);
    }
    for (const char* name : {"students.rec", "user.dat", "printouts/sent.log"})
      EXPECT_EQ(octal(modeOf(data / name)), octal(c.file)) << name;
    const std::vector<fs::path> printouts = {
        testing_machine::filesWithExtension(data / "printouts", ".prn").at(0),
        testing_machine::filesWithExtension(data / "printouts", ".pdf").at(0)};
    for (const fs::path& printout : printouts)
      EXPECT_EQ(octal(modeOf(printout)), octal(c.printout)) << printout;
    for (const char* name : {"printouts", "screenshots"})
      EXPECT_EQ(octal(modeOf(data / name)), octal(c.subfolder)) << name;
  }
}

TEST(ClassFolder, filesThatWereThereKeepTheirModes) {
  testing_machine::TempFolder temp;
  const fs::path data = temp.path() / "class";
  fs::create_directory(data);
  ASSERT_EQ(::chmod(data.c_str(), 02770), 0);
  const Umask mask(022);
  // A teacher closed the record file and the printouts to the class.
  for (const char* name : {"students.rec", "printouts/sent.log"}) {
    fs::create_directories((data / name).parent_path());
    const int fd = ::open((data / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0640);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
  }
  ASSERT_EQ(::chmod((data / "printouts").c_str(), 0750), 0);

  makeEverything(data);
  EXPECT_EQ(octal(modeOf(data / "students.rec")), "0640");
  EXPECT_EQ(octal(modeOf(data / "printouts/sent.log")), "0640");
  EXPECT_EQ(octal(modeOf(data / "printouts")), "0750");
  // In a folder the group may not write to, the files of a new job stay the maker's.
  EXPECT_EQ(octal(modeOf(testing_machine::filesWithExtension(data / "printouts", ".prn").at(0))),
            "0644");
  // user.dat is never written in place: the new file is the class's.
  EXPECT_EQ(octal(modeOf(data / "user.dat")), "0664");
  EXPECT_EQ(fs::file_size(data / "students.rec"), 54u);
}

// --- Files left aside ------------------------------------------------------------

// A process that writes user.dat and is killed before the file gets its
// name; returns its process id, dead by then.
pid_t killedWhileWritingUserDat(const fs::path& data) {
  const pid_t child = ::fork();
  if (child == 0) {
    testing_machine::HeadlessDevice device;
    kit::Console console(device);
    console.openTextFileForWriting((data / "user.dat").string());
    console.writeTextLine("Ann", "7A");
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// Gives what stands at `path` (a link itself, not what it names) the time `when`.
void changedAt(const fs::path& path, std::time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void touch(const fs::path& file, std::time_t when) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << file;
  ::close(fd);
  changedAt(file, when);
}

TEST(StaleAsideFiles, onlyOursOfProcessesGoneAWhileAreRemoved) {
  testing_machine::TempFolder temp;
  const fs::path data = temp.path();
  const pid_t dead = killedWhileWritingUserDat(data);
  const std::string left = ".user.dat.fractions-" + std::to_string(dead) + "-1.part";
  ASSERT_TRUE(fs::exists(data / left)) << "the kill left the file aside";
  const std::time_t old = std::time(nullptr) - 3600;
  touch(data / left, old);

  const std::string deadPid = std::to_string(dead);
  const std::string livePid = std::to_string(::getpid());
  const struct {
    std::string name;
    bool stays;
    std::time_t changed;
  } cases[] = {
      {".students.rec.fractions-" + deadPid + "-3.part", false, old},
      {".2026-12-20_09-14-03.prn.fractions-" + deadPid + "-1.part", false, old},
      // Still running, here or as another machine's process just now.
      {".user.dat.fractions-" + livePid + "-2.part", true, old},
      {".user.dat.fractions-" + deadPid + "-2.part", true, std::time(nullptr)},
      // Not a name of ours: a teacher's file of a like name among them.
      {".marks." + deadPid + "-1.part", true, old},
      {"user.dat.fractions-" + deadPid + "-1.part", true, old},
      {".user.dat.fractions-" + deadPid + "-1.partial", true, old},
      {".user.dat.fractions-" + deadPid + "x-1.part", true, old},
      {".user.dat.fractions-" + deadPid + "-.part", true, old},
      {".fractions-" + deadPid + "-1.part", true, old},
      {"notes.txt", true, old},
  };
  for (const auto& c : cases) touch(data / c.name, c.changed);
  // Only plain files are ever made aside.
  fs::create_directory(data / (".folder." + deadPid + "-1.part"));
  fs::create_symlink("students.rec", data / (".link." + deadPid + "-1.part"));
  changedAt(data / (".folder." + deadPid + "-1.part"), old);
  changedAt(data / (".link." + deadPid + "-1.part"), old);

  // Of our pattern, but another account's (the teacher's): not ours to remove.
  const fs::path others = data / (".marks.fractions-" + deadPid + "-1.part");
  touch(others, old);
  const bool otherOwner = ::geteuid() == 0 && ::chown(others.c_str(), 65534, 65534) == 0;

  const platform::OwnedFd folder(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  platform::removeStaleAsideFiles(folder.get());
  if (otherOwner) {
    EXPECT_TRUE(fs::exists(others));
  }

  EXPECT_FALSE(fs::exists(data / left));
  for (const auto& c : cases) EXPECT_EQ(fs::exists(data / c.name), c.stays) << c.name;
  EXPECT_TRUE(fs::is_directory(data / (".folder." + deadPid + "-1.part")));
  EXPECT_TRUE(fs::is_symlink(data / (".link." + deadPid + "-1.part")));
}

}  // namespace
