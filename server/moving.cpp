/*
 * Copies a whole school between a store and a folder of plain files, and reads the command lines
 * that ask for it. An export checks the destination, writes the class files and the school's lists
 * into a hidden folder beside it, and renames that into place as the last change. An import reads
 * its source into memory first, then changes the store's book, then replaces the files class by
 * class, keeping the old ones so that a later failure can put them back. Both end in a Moved,
 * whose lines go to stderr, or in a refusal; an exception from the store becomes a refusal too.
 */
#include "server/moving.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>
#include <utility>

#include "kit/journal.h"
#include "kit/record_layout.h"
#include "platform/data_folder.h"
#include "platform/posix_io.h"

namespace server {

namespace {

using platform::fail;
using platform::Failure;
using platform::Result;

// A year's journal of a large class is a few megabytes; this is far past
// any, and still fits in memory while a school is moved.
constexpr std::size_t kLargestClassFile = std::size_t{1} << 30;
// What is said of one file's damage; the teacher's report lists the rest.
constexpr int kFaultsSaidPerFile = 5;

// Reads errno at the moment of the call, so it must come before any other call that could set
// errno again.
std::string errorText() { return std::strerror(errno); }

// One of a class's three files: its name in the folder and where ClassFiles keeps it.
struct Part {
  // A bare name, opened relative to the class folder's descriptor.
  const char* name;
  // No value means the file is absent, which is not the same as a file of 0 bytes: the first is
  // skipped, the second is moved.
  std::optional<std::string> ClassFiles::*bytes;
  std::time_t ClassFiles::*changed;  // nullptr: no time kept
};
// Export, import and the printed summaries all walk this table, so a file added here is moved both
// ways; its order is the order classLine lists.
constexpr Part kParts[] = {
    {platform::kRecordFileName, &ClassFiles::records, &ClassFiles::recordsChanged},
    {platform::kJournalFileName, &ClassFiles::journal, &ClassFiles::journalChanged},
    {platform::kUserFileName, &ClassFiles::userFile, nullptr},
};

// Why the class `code` is not there to read or write: what the store said,
// which may name the class itself.
std::string unreachable(const std::string& code, const std::string& why) {
  // A reason that already opens with the class is passed on whole; otherwise the text would name
  // the class twice.
  if (why.starts_with("the class ")) return why;
  return "the class " + code +
         " cannot be reached: " + (why.empty() ? std::string("the store does not have it") : why);
}

// 1 gives "1 byte"; 0 and 540 give "0 bytes" and "540 bytes".
std::string sizeText(std::size_t bytes) {
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// The caller gives both forms, since "class" and "classes" do not differ by one letter; zero takes
// the plural.
std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "the class 7B (Year 7 B): students.rec 540 bytes, results.log 3 kB ..."
std::string classLine(const SchoolClass& one, const ClassFiles& files) {
  std::string parts;
  for (const Part& part : kParts) {
    const std::optional<std::string>& bytes = files.*part.bytes;
    // An absent file is left out of the line, while an empty one is listed with 0 bytes.
    if (!bytes) continue;
    parts += (parts.empty() ? "" : ", ") + std::string(part.name) + " " + sizeText(bytes->size());
  }
  return "the class " + one.code + " (" + one.name +
         "): " + (parts.empty() ? "no files yet" : parts);
}

// What is wrong in the files moved as they are, for the one moving them:
// the same faults the teacher's report names, said once here so that no
// one takes the move for their cause.
void noteDamage(const std::string& code, const ClassFiles& files, std::vector<std::string>& found) {
  // Reached with a broken record file on export alone: readSource refuses such a file before it
  // calls this, so an import gets here with whole records or none.
  if (files.records && files.records->size() % kit::kRecordLength != 0)
    found.push_back(code + ": " + platform::kRecordFileName + " is " +
                    sizeText(files.records->size()) + ", not whole records of " +
                    std::to_string(kit::kRecordLength) + "; moved as it is");
  if (!files.journal) return;
  int faults = 0;
  // The good entries are dropped, since the scan is run for its faults; the second callback gets
  // the number and reason of each faulty line.
  kit::JournalScanner scanner([](const kit::JournalEntry&, long) {},
                              [&](long line, const std::string& why) {
                                // The count goes on past the limit, because the closing line needs
                                // the total: 8 faults give five lines here and then "3 more
                                // lines".
                                if (++faults <= kFaultsSaidPerFile)
                                  found.push_back(code + ": " + platform::kJournalFileName +
                                                  " line " + std::to_string(line) + ": " + why +
                                                  "; moved as it is");
                              });
  scanner.feed(*files.journal);
  // Comes before the total is looked at, so that a fault reported at the end of the journal is
  // counted as well.
  scanner.finish();
  if (faults > kFaultsSaidPerFile)
    found.push_back(code + ": " + platform::kJournalFileName + ": " +
                    std::to_string(faults - kFaultsSaidPerFile) +
                    " more lines that are no result; moved as they are");
}

// --- Export ------------------------------------------------------------------

// A folder made aside for the export, removed with all it holds unless it
// was moved into place.
class AsideFolder {
 public:
  AsideFolder() = default;
  // Two copies would hold one path, and the first destroyed would delete the folder under the
  // other.
  AsideFolder(const AsideFolder&) = delete;
  AsideFolder& operator=(const AsideFolder&) = delete;
  ~AsideFolder() {
    // An empty path means that no folder was made, or that it has been moved into place.
    if (path_.empty()) return;
    // The overload with an error code is used because a destructor must not throw, least of all
    // while an exception from the store is unwinding.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Made beside `final`, hidden, open to its owner alone while the
  // teachers' hashes are written into it.
  std::string make(const std::filesystem::path& final) {
    // For a destination /srv/school the template is "/srv/.school", the aside mark and
    // "export-XXXXXX". Staying in the same parent keeps both names on one file system, which the
    // final rename needs.
    std::string name = (final.parent_path() / ("." + final.filename().string() +
                                               std::string(platform::kAsideMark) + "export-XXXXXX"))
                           .string();
    // mkdtemp writes the chosen letters over the six X's in `name` itself and creates the folder
    // with mode 0700.
    if (::mkdtemp(name.data()) == nullptr)
      return final.parent_path().string() + ": no folder can be made there: " + errorText();
    // Set after the folder exists and not before, so that the destructor cannot remove something
    // this object did not make.
    path_ = name;
    return "";
  }
  const std::filesystem::path& path() const { return path_; }
  // To be called once the rename has succeeded; from then on the destructor leaves the folder
  // alone.
  void placed() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

// `folder` is the open descriptor the file is made in, and `shown` the same folder's path, used
// for messages alone. A `changed` of 0 means that no time is known and the file keeps the time of
// writing. Returns "" or why not.
std::string writeClassFile(int folder, const std::filesystem::path& shown, const char* name,
                           const std::string& bytes, std::time_t changed) {
  // O_EXCL makes a name that is already there an error, so two files can never be merged into one;
  // the umask cuts 0666 down.
  const platform::OwnedFd fd(
      ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0 || !platform::writeAll(fd.get(), bytes))
    return (shown / name).string() + " cannot be written: " + errorText();
  // The times the teacher's report shows in its footer go along.
  if (changed != 0) {
    // Access and modification time get the same second. This follows the writing, which would set
    // the modification time anew; a failure is ignored, as the content matters more than its date.
    const struct timespec times[2] = {{changed, 0}, {changed, 0}};
    static_cast<void>(::futimens(fd.get(), times));
  }
  // The content reaches the disk before the folder gets its final name, so that a crash cannot
  // leave a school in place with files still unwritten.
  if (::fsync(fd.get()) != 0) return (shown / name).string() + " cannot be written: " + errorText();
  return "";
}

// Writes one class into a new folder named by its code. It stops at the first failure and cleans
// nothing up: the caller's AsideFolder removes the whole attempt.
std::string writeClassFolder(const std::filesystem::path& school, const std::string& code,
                             const ClassFiles& files) {
  const std::filesystem::path folder = school / code;
  // Fails when the folder exists, so two classes with the same code end the export rather than
  // share a folder. The wide mode opens nothing yet, as the parent is still 0700.
  if (::mkdir(folder.c_str(), 0777) != 0)
    return folder.string() + " cannot be made: " + errorText();
  const platform::OwnedFd fd(
      ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return folder.string() + ": " + errorText();
  for (const Part& part : kParts) {
    const std::optional<std::string>& bytes = files.*part.bytes;
    if (!bytes) continue;
    // The user file has no time member, so 0 is passed for it and no time is set.
    if (std::string why = writeClassFile(fd.get(), folder, part.name, *bytes,
                                         part.changed ? files.*part.changed : 0);
        !why.empty())
      return why;
  }
  ::fsync(fd.get());
  return "";
}

mode_t currentUmask() {
  // The mask can be read only by setting it, so it is 0 for the whole process until the next call
  // restores it. Call this while no other thread is creating files.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Moves the finished school to `into`: onto an empty folder there, or to
// its free name; never over anything that appeared there meanwhile.
std::string moveIntoPlace(const std::filesystem::path& aside, const std::filesystem::path& into,
                          bool emptyThere) {
  // In this branch every path returns, which is why the call at the end of this function, made
  // with `true`, goes one level deep and no further.
  if (emptyThere) {
    // A rename replaces an empty folder only; one filled meanwhile stays.
    if (::rename(aside.c_str(), into.c_str()) == 0) return "";
    // POSIX lets a system report a folder that is not empty by either of these two codes.
    if (errno == ENOTEMPTY || errno == EEXIST)
      return into.string() + " is not empty any more: nothing is written over";
    return into.string() + " cannot be written: " + errorText();
  }
  // With RENAME_NOREPLACE the kernel checks and renames in one step, so nothing can take the name
  // between the look and the move.
  if (::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, into.c_str(), RENAME_NOREPLACE) == 0)
    return "";
  if (errno == EEXIST) return into.string() + " appeared meanwhile: nothing is written over";
  // EINVAL is the answer of a file system that does not know the flag, and it alone leads to the
  // other way below.
  if (errno != EINVAL) return into.string() + " cannot be written: " + errorText();
  // A file system that cannot refuse to replace in the rename itself: an
  // empty folder made first takes the same place.
  if (::mkdir(into.c_str(), 0700) != 0)
    return into.string() + (errno == EEXIST ? " appeared meanwhile: nothing is written over"
                                            : " cannot be made: " + errorText());
  return moveIntoPlace(aside, into, true);
}

}  // namespace

namespace {

// A store that throws where it cannot answer (a database gone away) is
// refused as one that says so.
std::string awayText(const Store& store, const std::exception& error) {
  // Used in the handlers of both directions; the caller adds what became of the move.
  return store.description() + " cannot be reached now: " + error.what();
}

// Nothing shows under the final name until the rename near the end, so an earlier return or
// exception leaves the destination as it was.
Result<Moved> exportFrom(Store& store, const std::filesystem::path& given) {
  std::error_code unknown;
  std::filesystem::path into = std::filesystem::absolute(given, unknown).lexically_normal();
  // A path typed as "school/" ends in an empty file name; its parent is the folder meant, and the
  // hidden name is built from that.
  if (into.filename().empty()) into = into.parent_path();
  const std::string refusal = ": the school is exported into a new or empty folder";
  bool emptyThere = false;
  // The mode of a folder newly made: with a umask of 022 it is 0755. It is worked out here because
  // chmod, used later, does not apply the umask.
  mode_t mode = 0777 & ~currentUmask();
  struct stat status {};
  // lstat does not follow a link, so a link to a folder is refused and not exported through.
  if (::lstat(into.c_str(), &status) == 0) {
    if (!S_ISDIR(status.st_mode))
      return fail(into.string() + " is " +
                  (S_ISLNK(status.st_mode) ? std::string("a link") : "no folder") + refusal);
    // A folder that cannot be listed is refused in the same way as one with something in it.
    if (!std::filesystem::is_empty(into, unknown) || unknown)
      return fail(into.string() + " is not empty" + refusal + ", and nothing is written over");
    emptyThere = true;
    // The rename puts another folder in this one's place, so the mode its owner gave it has to be
    // carried over by hand.
    mode = status.st_mode & 07777;
  } else if (errno != ENOENT) {
    return fail(into.string() + ": " + errorText());
  }
  // The parent has to be there already: one missing level is made, not a chain of them.
  if (!std::filesystem::is_directory(into.parent_path(), unknown))
    return fail(into.parent_path().string() + " is not a folder" + refusal);

  // Declared before the first return that could leave files behind, so that each later refusal
  // removes them as it unwinds.
  AsideFolder aside;
  if (std::string why = aside.make(into); !why.empty()) return fail(why);
  Moved moved;
  // Held to the end, so that the classes copied, the lists written and the counts reported all
  // come from one state of the book.
  const std::shared_ptr<const SchoolBook> book = store.book();
  if (!book)
    return fail("the school's classes and teachers cannot be read from " + store.description());
  // Each class in a folder of its code, which no two classes share and a
  // school folder holds: a lab's folder elsewhere comes along into it.
  SchoolBook written = *book;
  // Changed in the copy alone: the store's own book keeps the folders it has.
  for (SchoolClass& each : written.classes) each.folder = each.code;
  for (const SchoolClass& each : book->classes) {
    std::string why;
    ClassStore* one = store.classOf(each.code, why);
    // One class out of reach ends the whole export, as a folder with a class missing would look
    // like a complete school.
    if (one == nullptr) return fail(unreachable(each.code, why) + "; nothing is exported");
    const Result<ClassFiles> files = one->files();
    if (!files) return fail(passOn("the class " + each.code + " cannot be read", files).reason);
    if (std::string failed = writeClassFolder(aside.path(), each.code, *files); !failed.empty())
      return fail(failed);
    noteDamage(each.code, *files, moved.found);
    moved.done.push_back(classLine(each, *files));
  }
  if (std::string why = writeSchool(aside.path(), written); !why.empty())
    return fail(into.string() + ": " + why);
  // Widened now that everything is written: until here the folder had mkdtemp's 0700.
  if (::chmod(aside.path().c_str(), mode) != 0)
    return fail(into.string() + " cannot be made: " + errorText());
  {
    const platform::OwnedFd fd(::open(aside.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Puts the folder's list of names on disk ahead of the rename that makes it visible.
    if (fd.get() >= 0) ::fsync(fd.get());
  }
  if (std::string why = moveIntoPlace(aside.path(), into, emptyThere); !why.empty())
    return fail(why);
  // The hidden name is gone after the rename, and the destructor has nothing left to remove.
  aside.placed();
  {
    const platform::OwnedFd fd(
        ::open(into.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The new name is an entry in the parent folder, so the parent is synced for the rename to
    // last through a crash; a failure here does not undo an export that is in place.
    if (fd.get() >= 0) ::fsync(fd.get());
  }
  moved.done.push_back("exported " + count(book->classes.size(), "class", "classes") + ", " +
                       count(book->teachers.size(), "teacher", "teachers") + " and " +
                       count(book->assignments.size(), "assignment", "assignments") + " from " +
                       store.description() + " into " + into.string());
  return moved;
}

}  // namespace

Result<Moved> exportSchool(Store& store, const std::filesystem::path& into) {
  try {
    return exportFrom(store, into);
  } catch (const std::exception& error) {
    // By the time this runs, unwinding has destroyed the AsideFolder, and a half-written export
    // went with it.
    return fail(awayText(store, error) + "; nothing is exported");
  }
}

// --- Import ------------------------------------------------------------------

namespace {

// The whole of the plain file `fd`, as long as it is now and what it
// grows by while it is read; "" or why not.
std::string readWhole(int fd, struct stat& status, std::string& bytes) {
  // Refuses what is no plain file and fills `status`, from which the size is taken below and the
  // caller takes the file's time.
  if (std::string why = platform::plainFileRefusal(fd, status); !why.empty()) return why;
  if (static_cast<std::size_t>(status.st_size) > kLargestClassFile)
    return "it is " + sizeText(static_cast<std::size_t>(status.st_size)) +
           " long, past any class's";
  bytes.clear();
  // A first guess and no limit: reading goes on until the file ends, however much was reserved.
  bytes.reserve(static_cast<std::size_t>(status.st_size));
  char piece[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd, piece, sizeof piece);
    // A signal that interrupts the read is no failure; the same read is made again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::string("it cannot be read: ") + errorText();
    if (n == 0) return "";
    bytes.append(piece, static_cast<std::size_t>(n));
    // Checked after each piece, so a file that keeps growing goes past the limit by at most one
    // piece of 65536 bytes before it is refused.
    if (bytes.size() > kLargestClassFile) return "it grew past any class's while it was read";
  }
}

// Reads what there is of a class's three files into memory. One that exists but cannot be read
// fails the whole folder, so that it is not mistaken for one that is absent.
Result<ClassFiles> readClassFolder(const std::filesystem::path& folder) {
  const platform::OwnedFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return fail(folder.string() + ": " + errorText());
  ClassFiles files;
  files.where = folder.string();
  for (const Part& part : kParts) {
    const platform::OwnedFd one(
        platform::openWithoutWaiting(fd.get(), part.name, O_RDONLY | O_NOFOLLOW));
    if (one.get() < 0) {
      // An absent file is normal in a class folder; its field stays without a value, and errno
      // still belongs to the open above.
      if (errno == ENOENT) continue;
      return fail((folder / part.name).string() + ": " +
                  platform::openRefusal(fd.get(), part.name, errno));
    }
    std::string bytes;
    struct stat status {};
    if (std::string why = readWhole(one.get(), status, bytes); !why.empty())
      return fail((folder / part.name).string() + ": " + why);
    // The time comes from the same open descriptor as the bytes, so both describe one file even if
    // its name is given to another meanwhile.
    if (part.changed != nullptr) files.*part.changed = status.st_mtim.tv_sec;
    files.*part.bytes = std::move(bytes);
  }
  return files;
}

// A class on its way in: its line as the book will hold it, and its files.
struct Incoming {
  SchoolClass entry;
  ClassFiles files;
};

// What an import brings. For a single class folder the teachers and assignments stay empty.
struct Source {
  std::vector<Incoming> classes;
  std::vector<SchoolTeacher> teachers;
  // Teacher name first, class code second.
  std::vector<std::pair<std::string, std::string>> assignments;
};

// lstat counts a link whose target is missing as present, so opening it later gives an error
// instead of the file passing for absent.
bool standsThere(const std::filesystem::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// Everything `choice` names, read whole before the store is touched.
Result<Source> readSource(const ImportChoice& choice, std::vector<std::string>& found) {
  // The folder to read may be reached through a link, unlike an export's destination, as nothing
  // is put in its place.
  const std::filesystem::path& from = choice.from;
  struct stat status {};
  if (::stat(from.c_str(), &status) != 0) return fail(from.string() + ": " + errorText());
  if (!S_ISDIR(status.st_mode)) return fail(from.string() + " is not a folder");
  const bool school = standsThere(from / kSchoolClassesFile);
  const bool classFiles = std::any_of(std::begin(kParts), std::end(kParts), [&](const Part& part) {
    return standsThere(from / part.name);
  });
  Source source;
  // What the folder holds must agree with what was asked: --as takes one class folder, its absence
  // a school folder. Each mismatch is refused with a hint at the other form.
  if (choice.asCode) {
    if (school)
      return fail(from.string() + " is a school folder (it holds " + kSchoolClassesFile +
                  "): import it without --as");
    if (!classFiles)
      return fail(from.string() + " is not a class folder: it holds no " +
                  platform::kRecordFileName + ", " + platform::kJournalFileName + " nor " +
                  platform::kUserFileName);
    Result<ClassFiles> files = readClassFolder(from);
    if (!files) return files.failure();
    // The fields are code, folder and name, the folder being the code here as well; without --name
    // the code also serves as the name.
    Incoming one{
        {*choice.asCode, *choice.asCode, choice.name.empty() ? *choice.asCode : choice.name},
        std::move(*files)};
    source.classes.push_back(std::move(one));
  } else {
    if (!school)
      return fail(from.string() +
                  (classFiles ? std::string(" is a class folder: import it as one class with "
                                            "--as CODE [--name NAME]")
                              : std::string(" is neither a school folder (it holds no ") +
                                    kSchoolClassesFile + ") nor a class folder (no " +
                                    platform::kRecordFileName + ", " + platform::kJournalFileName +
                                    " nor " + platform::kUserFileName + ")"));
    SchoolBook book;
    if (std::string why = readSchool(from, book); !why.empty())
      return fail("the school folder " + from.string() + ": " + why);
    // An assignment must name a teacher and a class of the same folder. addToBook relies on this:
    // it uses what it finds for both names without testing for null.
    for (std::size_t i = 0; i < book.assignments.size(); ++i) {
      const auto& [teacher, code] = book.assignments[i];
      const std::string where = "the school folder " + from.string() + ": " +
                                kSchoolAssignmentsFile + " line " + std::to_string(i + 2) + ": ";
      if (book.findTeacher(teacher) == nullptr) return fail(where + "no teacher " + teacher);
      if (book.findClass(code) == nullptr) return fail(where + "no class " + code);
    }
    for (const SchoolClass& each : book.classes) {
      // Read from the folder the school's own list gives, which need not be named after the code.
      Result<ClassFiles> files = readClassFolder(classFolderPath(from, each));
      if (!files) return fail(passOn("the class " + each.code, files).reason);
      // In the store, the class's folder is its code, as a class added there.
      source.classes.push_back({{each.code, each.code, each.name}, std::move(*files)});
    }
    source.teachers = book.teachers;
    source.assignments = book.assignments;
  }
  // A record file of whole records is what every store keeps, and a class
  // folder's writers never leave anything else: one cut short is refused here,
  // before any store is touched, rather than taken by one store and refused
  // by another. Its journal has every test, and makes it again.
  for (const Incoming& each : source.classes) {
    // The length must be a multiple of the record length; an empty file passes, with a remainder
    // of 0.
    if (each.files.records && each.files.records->size() % kit::kRecordLength != 0)
      return fail("the class " + each.entry.code + ": " +
                  (std::filesystem::path(each.files.where) / platform::kRecordFileName).string() +
                  " is " + sizeText(each.files.records->size()) + ", not whole records of " +
                  std::to_string(kit::kRecordLength) + ": nothing is imported (fractions --data " +
                  each.files.where + " --rebuild-records makes it again from its " +
                  platform::kJournalFileName + ")");
    noteDamage(each.entry.code, each.files, found);
  }
  return source;
}

// Compares with sameName, so the entry found may be spelled otherwise than `key`. Gives end() when
// there is none; the iterator does not outlive a push_back to the same list.
template <typename Entries>
auto findIn(Entries& entries, std::string_view key, std::string Entries::value_type::*field) {
  return std::find_if(entries.begin(), entries.end(),
                      [&](const auto& each) { return sameName(each.*field, key); });
}

// Both halves must match, as a teacher may have several classes and a class several teachers.
bool sameAssignment(const std::pair<std::string, std::string>& one,
                    const std::pair<std::string, std::string>& other) {
  return sameName(one.first, other.first) && sameName(one.second, other.second);
}

// What the import changed in the book, to take it back again.
struct Undo {
  // Kept by code and name, not by position, since the book may have changed by the time they are
  // looked up again.
  std::vector<std::string> addedClasses;
  std::vector<SchoolClass> replacedClasses;  // as they were
  std::vector<std::string> addedTeachers;
  std::vector<SchoolTeacher> replacedTeachers;
  std::vector<std::pair<std::string, std::string>> addedAssignments;
};

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  // Three items give "a, b and c", two give "a and b", and none gives "".
  for (std::size_t i = 0; i < items.size(); ++i)
    out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  return out;
}

// Merges the source into the book in two passes: the first looks for what is there already, the
// second changes. A refusal without `replace` therefore leaves the book as it was, and names
// everything in the way at once. What is changed goes into `undo` for takeBack.
Result<void> addToBook(SchoolBook& book, const Source& source, bool replace, Undo& undo) {
  // Should the store run the change again, the record starts afresh and describes the last run
  // alone.
  undo = {};
  std::vector<std::string> there;
  for (const Incoming& each : source.classes)
    if (book.findClass(each.entry.code) != nullptr) there.push_back("a class " + each.entry.code);
  for (const SchoolTeacher& each : source.teachers)
    if (book.findTeacher(each.name) != nullptr) there.push_back("a teacher " + each.name);
  if (!there.empty() && !replace)
    return fail("the store has " + joined(there) +
                " already: nothing is imported (--replace imports over them)");
  for (const Incoming& each : source.classes) {
    const auto found = findIn(book.classes, each.entry.code, &SchoolClass::code);
    if (found == book.classes.end()) {
      book.classes.push_back(each.entry);
      undo.addedClasses.push_back(each.entry.code);
    } else {
      // The old entry is copied before it is changed. The name alone is taken over: the store's
      // spelling of the code and the folder it uses stay.
      undo.replacedClasses.push_back(*found);
      found->name = each.entry.name;
    }
  }
  for (const SchoolTeacher& each : source.teachers) {
    const auto found = findIn(book.teachers, each.name, &SchoolTeacher::name);
    if (found == book.teachers.end()) {
      book.teachers.push_back(each);
      undo.addedTeachers.push_back(each.name);
    } else {
      // The admin flag and the hash are replaced, and the teacher's name keeps the store's
      // spelling.
      undo.replacedTeachers.push_back(*found);
      found->admin = each.admin;
      found->hash = each.hash;
    }
  }
  for (const auto& [teacher, code] : source.assignments) {
    // In the spelling the store has, for a teacher or class it had already.
    const std::pair<std::string, std::string> entry{book.findTeacher(teacher)->name,
                                                    book.findClass(code)->code};
    // An assignment already there is skipped and not noted, so that taking the import back does
    // not remove one the store had before.
    if (std::any_of(book.assignments.begin(), book.assignments.end(),
                    [&](const auto& each) { return sameAssignment(each, entry); }))
      continue;
    book.assignments.push_back(entry);
    undo.addedAssignments.push_back(entry);
  }
  return {};
}

// Reverses addToBook entry by entry instead of putting an old book back, so changes made by others
// in between are kept.
void takeBack(SchoolBook& book, const Undo& undo) {
  std::erase_if(book.assignments, [&](const auto& each) {
    return std::any_of(undo.addedAssignments.begin(), undo.addedAssignments.end(),
                       [&](const auto& added) { return sameAssignment(each, added); });
  });
  std::erase_if(book.classes, [&](const SchoolClass& each) {
    return std::any_of(undo.addedClasses.begin(), undo.addedClasses.end(),
                       [&](const std::string& code) { return sameName(code, each.code); });
  });
  std::erase_if(book.teachers, [&](const SchoolTeacher& each) {
    return std::any_of(undo.addedTeachers.begin(), undo.addedTeachers.end(),
                       [&](const std::string& name) { return sameName(name, each.name); });
  });
  for (const SchoolClass& was : undo.replacedClasses) {
    const auto found = findIn(book.classes, was.code, &SchoolClass::code);
    // An entry removed meanwhile is left out and not brought back; the name is the one field
    // addToBook changed here.
    if (found != book.classes.end()) found->name = was.name;
  }
  for (const SchoolTeacher& was : undo.replacedTeachers) {
    const auto found = findIn(book.teachers, was.name, &SchoolTeacher::name);
    if (found != book.teachers.end()) *found = was;
  }
}

}  // namespace

// Works in three stages: read the source, change the book, replace the files. A failure in the
// third takes the other two back, files first and book after, because the classes just added must
// still be in the book when classOf is asked for them.
Result<Moved> importIntoStore(Store& store, const ImportChoice& choice) {
  Moved moved;
  Result<Source> read = readSource(choice, moved.found);
  if (!read) return read.failure();
  const Source& source = *read;

  Undo undo;
  try {
    // The book goes first, so that a new class is in it when its store is asked for below. `undo`
    // is filled inside the call and needed after it.
    if (Result<void> added = store.changeBook(
            [&](SchoolBook& book) { return addToBook(book, source, choice.replace, undo); });
        !added)
      return added.failure();
  } catch (const std::exception& error) {
    return fail(awayText(store, error) + "; nothing is imported");
  }

  // Each class's files as they were, to put back if a later class fails.
  std::vector<std::pair<std::string, ClassFiles>> before;
  // Empty means success so far; a reason ends the loop and leads to the putting back.
  std::string failed;
  try {
    for (const Incoming& each : source.classes) {
      const std::string& code = each.entry.code;
      std::string why;
      ClassStore* one = store.classOf(code, why);
      if (one == nullptr) {
        failed = unreachable(code, why);
        break;
      }
      // What is there already, put back if the import fails; a class new
      // to the book may still find files (a folder of that name left in a
      // school's folder), which are not written over unless told.
      Result<ClassFiles> got = one->files();
      // Without the old files there would be nothing to put back, so the class is not written at
      // all.
      if (!got) {
        failed = passOn("the class " + code + " cannot be read", got).reason;
        break;
      }
      ClassFiles was = std::move(*got);
      // True for a class this import brought into the book. One that was there already has files
      // as a matter of course, and --replace was given for it, or addToBook would have refused.
      const bool added = std::any_of(undo.addedClasses.begin(), undo.addedClasses.end(),
                                     [&](const std::string& c) { return sameName(c, code); });
      if (added && !choice.replace && (was.records || was.journal || was.userFile)) {
        failed = "the class " + code + " finds files of its own in " + was.where +
                 ", of no class the school had: nothing is written over (--replace imports "
                 "over them)";
        break;
      }
      // A replacement that failed changed nothing: only those done are put back.
      if (Result<void> put = one->replaceFiles(each.files); !put) {
        failed =
            passOn("the class " + code + "'s files from " + each.files.where + " cannot be kept",
                   put)
                .reason;
        break;
      }
      // Noted after the replacement succeeded. If the third of three classes is refused, the list
      // holds the first two, and those are put back.
      before.emplace_back(code, std::move(was));
      moved.done.push_back(classLine(each.entry, each.files));
    }
  } catch (const std::exception& error) {
    failed = awayText(store, error);
  }
  // The lines in `moved` are returned from here alone; after a failure they are dropped, as what
  // they tell has been taken back.
  if (failed.empty()) {
    moved.done.push_back("imported " + count(source.classes.size(), "class", "classes") + ", " +
                         count(source.teachers.size(), "teacher", "teachers") + " and " +
                         count(source.assignments.size(), "assignment", "assignments") + " from " +
                         choice.from.string() + " into " + store.description());
    return moved;
  }

  // Put back what was done, newest first, so that the import can be run
  // again once the cause is mended.
  std::vector<std::string> left;
  for (auto at = before.rbegin(); at != before.rend(); ++at) {
    // Starts as a failure, to be overwritten by the call's own outcome or by the handler's.
    Result<void> back = fail("");
    try {
      std::string why;
      // Asked for anew by its code, as the loop above kept no class store.
      ClassStore* one = store.classOf(at->first, why);
      back = one != nullptr ? one->replaceFiles(at->second) : fail(why);
    } catch (const std::exception& error) {
      back = fail(awayText(store, error));
    }
    // One class that cannot be restored does not stop the rest; each is listed in the final
    // message.
    if (!back) left.push_back("the class " + at->first + "'s files (" + back.reason() + ")");
  }
  Result<void> back = fail("");
  try {
    // A second change of the book, given the book as it is now, with `undo` from the first.
    back = store.changeBook([&](SchoolBook& book) -> Result<void> {
      takeBack(book, undo);
      return {};
    });
  } catch (const std::exception& error) {
    back = fail(awayText(store, error));
  }
  if (!back) left.push_back("the classes and teachers added (" + back.reason() + ")");
  // "nothing is imported" is said only when every step back succeeded; otherwise what remains is
  // named.
  if (left.empty()) return fail(failed + "; nothing is imported");
  return fail(failed + "; and these could not be put back as they were: " + joined(left));
}

// --- The commands --------------------------------------------------------------

const char* const kMovingUsage =
    "  export DIR              the whole school written out as the school folder DIR\n"
    "                          (new or empty), as serve --school uses one\n"
    "  import DIR [--replace]  a school folder's classes, teachers and records added\n"
    "  import DIR --as CODE [--name NAME] [--replace]\n"
    "                          one class folder (a lab's) added as the class CODE;\n"
    "                          --replace imports over a class or teacher already there\n";

// Must agree with the words readMovingCommand takes.
bool isMovingCommand(const std::string& command) {
  return command == "export" || command == "import";
}

namespace {

void say(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    std::fprintf(stderr, "fractions school: %s\n", line.c_str());
}

}  // namespace

// Turns the words after the command into a MoveCommand without needing a store. `status` becomes 0
// with a command, 2 with the usage text when the form is wrong, and 1 when the form is right but
// the code or name is refused.
std::optional<MoveCommand> readMovingCommand(const std::string& command,
                                             const std::vector<std::string>& rest, int& status) {
  const auto usageOfMove = [&status](const std::string& why) -> std::optional<MoveCommand> {
    std::fprintf(stderr, "fractions school: %s\n%s", why.c_str(), kMovingUsage);
    status = 2;
    return std::nullopt;
  };
  const auto refuseMove = [&status](const std::string& why) -> std::optional<MoveCommand> {
    std::fprintf(stderr, "fractions school: %s\n", why.c_str());
    status = 1;
    return std::nullopt;
  };
  MoveCommand move;
  if (command == "export") {
    if (rest.size() != 1 || rest[0].empty() || rest[0].starts_with("--"))
      return usageOfMove("export takes the folder to write the school into");
    move.exporting = true;
    // Kept as typed, since exportFrom makes it absolute itself.
    move.exportInto = rest[0];
    status = 0;
    return move;
  }
  if (command != "import") return usageOfMove("no command is called " + command);
  ImportChoice& choice = move.import;
  std::optional<std::string> typedCode;
  bool named = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& word = rest[i];
    if (word == "--replace") {
      choice.replace = true;
    } else if (word == "--as" || word == "--name") {
      // The value is the next word; the ++i below steps over it, so that it is not read again as
      // the folder.
      if (i + 1 >= rest.size() || rest[i + 1].empty()) return usageOfMove(word + " needs a value");
      if (word == "--as") {
        typedCode = rest[++i];
      } else {
        choice.name = rest[++i];
        named = true;
      }
    } else if (word.starts_with("--") || !choice.from.empty() || word.empty()) {
      return usageOfMove("import takes one folder, --as CODE, --name NAME and --replace");
    } else {
      // Reached once at most: a second plain word finds `from` filled and is refused above.
      choice.from = word;
    }
  }
  if (choice.from.empty()) return usageOfMove("import takes the folder to read");
  // Judged after the loop, because --name may come before --as.
  if (named && !typedCode) return usageOfMove("--name is the name of the class --as names");
  if (typedCode) {
    // The code classCode gives back is what is used from here on; the typed text is kept for the
    // message.
    choice.asCode = classCode(*typedCode);
    if (!choice.asCode)
      return refuseMove("a class code is 1 to 8 letters and digits, not " + *typedCode);
    // Checked when --name was given; without it the code becomes the name.
    if (named)
      if (std::string why = nameRefusal(choice.name); !why.empty()) return refuseMove(why);
  }
  std::error_code unknown;
  // Made absolute so that the messages name the folder in full, the command suggested for
  // rebuilding records among them.
  choice.from = std::filesystem::absolute(choice.from, unknown);
  status = 0;
  return move;
}

// Returns the exit status: 1 with the reason, or 0 after the damage found and then what was done.
int runMovingCommand(Store& store, const MoveCommand& move) {
  Result<Moved> moved =
      move.exporting ? exportSchool(store, move.exportInto) : importIntoStore(store, move.import);
  if (!moved) {
    std::fprintf(stderr, "fractions school: %s\n", moved.reason().c_str());
    return 1;
  }
  say(moved->found);
  say(moved->done);
  return 0;
}

int movingMain(Store& store, const std::string& command, const std::vector<std::string>& rest) {
  int status = 0;
  const std::optional<MoveCommand> move = readMovingCommand(command, rest, status);
  // Without a command the parser has printed why, and its status, 1 or 2, is passed on with the
  // store untouched.
  return move ? runMovingCommand(store, *move) : status;
}

}  // namespace server
