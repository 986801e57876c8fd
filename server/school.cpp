/*
 * Reads and writes a school's classes, teachers and assignments as three tab-separated files,
 * answers who teaches what, and runs the command that changes them. readSchool checks the lines
 * into a SchoolBook, and writeSchool puts a book back in the same order of fields, so the two must
 * change together. schoolStamp sums up the files' state without reading them. schoolMain settles
 * on one store, a folder or a database, and makes its change inside the store's changeBook. That
 * change may be tried more than once, so what it has to say leaves through variables outside it.
 */
#include "server/school.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/posix_io.h"
#include "server/moving.h"
#include "server/open_store.h"
#include "server/serve.h"
#include "server/teacher.h"

namespace server {

namespace {

constexpr std::size_t kLongestCode = 8;
constexpr std::size_t kLongestName = 64;
// Far more than a school's classes and teachers, small enough to read at once.
constexpr std::size_t kLargestFile = 1u << 20;

// toupper takes an unsigned char's value; a plain char above 127 could be negative, which it does
// not allow.
std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// Empty fields are kept: "a", two tabs and "b" give three fields, and an empty line gives one
// empty field. readTable's count of fields depends on this.
std::vector<std::string> fieldsOf(std::string_view line) {
  std::vector<std::string> fields;
  while (true) {
    const std::size_t tab = line.find('\t');
    fields.emplace_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// The lines of `name` after its header, each split at its tabs; "" or why not.
std::string readTable(int folder, const char* name, const char* header, std::size_t fields,
                      std::vector<std::vector<std::string>>& rows) {
  // O_NOFOLLOW refuses a symbolic link in the file's place, and O_NONBLOCK keeps the open from
  // waiting when a pipe stands there.
  const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  // A file that is not there is an empty table, so a new school's folder reads as a school with
  // nothing in it.
  if (fd < 0) return errno == ENOENT ? "" : std::string(name) + ": " + std::strerror(errno);
  const platform::OwnedFd owned(fd);
  std::string text;
  if (std::string why = platform::readWholePlainFile(fd, kLargestFile, text); !why.empty())
    return std::string(name) + ": " + why;
  std::string_view rest(text);
  for (int number = 1; !rest.empty(); ++number) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos)
      return std::string(name) + " line " + std::to_string(number) + ": not ended";
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    if (number == 1) {
      if (line != header) return std::string(name) + ": not a school's file (" + header + ")";
      continue;
    }
    // Rows are added to whatever the caller's vector holds, and a row with the wrong number of
    // fields is in it already when the refusal comes back.
    rows.push_back(fieldsOf(line));
    if (rows.back().size() != fields)
      return std::string(name) + " line " + std::to_string(number) + ": not " +
             std::to_string(fields) + " fields";
  }
  return "";
}

// The new bytes are written to a file aside and synced before it takes the name, so a crash leaves
// the old table or the new one, not a part. The folder is synced last, to make the change of name
// itself last.
std::string writeTable(int folder, const char* name, mode_t mode, const std::string& bytes) {
  platform::AsideFile aside;
  if (!aside.create(folder, name, mode)) return std::string(name) + ": " + std::strerror(errno);
  // The class's group may write to the school folder; the hashes stay the
  // owner's all the same.
  static_cast<void>(::fchmod(aside.fd(), mode));
  // The steps stop at the first that fails, so a file not wholly written and synced never replaces
  // the old one.
  if (!platform::writeAll(aside.fd(), bytes) || ::fsync(aside.fd()) != 0 || !aside.close() ||
      !aside.replace(name))
    return std::string(name) + " cannot be written: " + std::strerror(errno);
  ::fsync(folder);
  return "";
}

// readTable compares a header whole: changing one here makes the files already written with it
// refused.
constexpr const char* kClassesHeader = "# fractions school classes 1";
constexpr const char* kTeachersHeader = "# fractions school teachers 1";
constexpr const char* kAssignmentsHeader = "# fractions school assignments 1";

}  // namespace

// Letter case does not count, so "7b" finds the class 7B, and two teachers cannot differ by case
// alone.
bool sameName(std::string_view one, std::string_view other) { return upper(one) == upper(other); }

// The pointer is into `classes` and lasts only until that vector changes; nullptr when there is no
// such class.
const SchoolClass* SchoolBook::findClass(std::string_view code) const {
  for (const SchoolClass& each : classes)
    if (sameName(each.code, code)) return &each;
  return nullptr;
}

const SchoolTeacher* SchoolBook::findTeacher(std::string_view name) const {
  for (const SchoolTeacher& each : teachers)
    if (sameName(each.name, name)) return &each;
  return nullptr;
}

bool SchoolBook::teaches(const SchoolTeacher& teacher, std::string_view code) const {
  // Asked before the administrator's yes, so that nobody teaches a class the book lacks.
  // readSchool does not check assignments against the classes, and one that names a missing class
  // counts for nothing here.
  if (findClass(code) == nullptr) return false;
  if (teacher.admin) return true;
  return std::any_of(assignments.begin(), assignments.end(), [&](const auto& each) {
    return sameName(each.first, teacher.name) && sameName(each.second, code);
  });
}

// The codes come in the book's order of classes, and an administrator gets them all.
std::vector<std::string> SchoolBook::classesOf(const SchoolTeacher& teacher) const {
  std::vector<std::string> codes;
  for (const SchoolClass& each : classes)
    if (teaches(teacher, each.code)) codes.push_back(each.code);
  return codes;
}

// Gives the one spelling the book keeps: "7b" becomes "7B", while "7-B" and a code of nine
// characters give nothing.
std::optional<std::string> classCode(std::string_view typed) {
  if (typed.empty() || typed.size() > kLongestCode) return std::nullopt;
  for (char c : typed)
    if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
  return upper(typed);
}

std::string nameRefusal(std::string_view name) {
  if (name.empty() || name.size() > kLongestName)
    return "a name is 1 to " + std::to_string(kLongestName) + " characters";
  // Tabs and line ends are among the characters refused here; either would break a name's line in
  // the school's files.
  for (char c : name)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return "a name holds no control character";
  if (name.front() == ' ' || name.back() == ' ') return "a name starts and ends with no blank";
  return "";
}

std::string readSchool(const std::filesystem::path& folder, SchoolBook& book) {
  // The book is emptied first and filled as lines pass, so after a refusal it holds only a part
  // and should not be used.
  book = {};
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return folder.string() + ": " + std::strerror(errno);
  const platform::OwnedFd owned(fd);
  std::vector<std::vector<std::string>> rows;
  if (std::string why = readTable(fd, kSchoolClassesFile, kClassesHeader, 3, rows); !why.empty())
    return why;
  for (auto& row : rows) {
    // Codes are brought to capitals before the search for a double, so lines for 7b and 7B in one
    // file are refused.
    const std::optional<std::string> code = classCode(row[0]);
    if (!code || row[1].empty() || book.findClass(*code) != nullptr)
      return std::string(kSchoolClassesFile) + ": the class " + row[0] + " is not one";
    book.classes.push_back({*code, row[1], row[2]});
  }
  // readTable only adds rows, so without this the classes would be read again as teachers.
  rows.clear();
  if (std::string why = readTable(fd, kSchoolTeachersFile, kTeachersHeader, 3, rows); !why.empty())
    return why;
  for (auto& row : rows) {
    if (!nameRefusal(row[0]).empty() || (row[1] != "teacher" && row[1] != "admin") ||
        book.findTeacher(row[0]) != nullptr)
      return std::string(kSchoolTeachersFile) + ": the teacher " + row[0] + " is not one";
    // A "-" stands for no password yet, as writeSchool puts it, so that the field is not left
    // empty in the file.
    book.teachers.push_back({row[0], row[1] == "admin", row[2] == "-" ? "" : row[2]});
  }
  rows.clear();
  if (std::string why = readTable(fd, kSchoolAssignmentsFile, kAssignmentsHeader, 2, rows);
      !why.empty())
    return why;
  for (auto& row : rows) book.assignments.emplace_back(row[0], row[1]);
  return "";
}

// The files are replaced one after another, classes first; a reason returned for a later one means
// those before it already hold the new book.
std::string writeSchool(const std::filesystem::path& folder, const SchoolBook& book) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return folder.string() + ": " + std::strerror(errno);
  const platform::OwnedFd owned(fd);
  std::string classes = std::string(kClassesHeader) + "\n";
  for (const SchoolClass& each : book.classes)
    classes += each.code + "\t" + each.folder.string() + "\t" + each.name + "\n";
  std::string teachers = std::string(kTeachersHeader) + "\n";
  for (const SchoolTeacher& each : book.teachers)
    teachers += each.name + "\t" + (each.admin ? "admin" : "teacher") + "\t" +
                (each.hash.empty() ? "-" : each.hash) + "\n";
  std::string assignments = std::string(kAssignmentsHeader) + "\n";
  for (const auto& [teacher, code] : book.assignments) assignments += teacher + "\t" + code + "\n";
  // The teachers' file holds the password hashes, so only its owner may read it; the other two are
  // readable by all.
  for (const auto& [name, mode, bytes] : {std::tuple{kSchoolClassesFile, 0644, &classes},
                                          {kSchoolTeachersFile, 0600, &teachers},
                                          {kSchoolAssignmentsFile, 0644, &assignments}}) {
    if (std::string why = writeTable(fd, name, static_cast<mode_t>(mode), *bytes); !why.empty())
      return why;
  }
  return "";
}

// A folder "7B" is the school's own subfolder, while an absolute path, as add-class --folder
// stores it, is taken as it is.
std::filesystem::path classFolderPath(const std::filesystem::path& school, const SchoolClass& one) {
  return one.folder.is_absolute() ? one.folder : school / one.folder;
}

// A stamp is for comparing with an earlier one. writeTable puts a new file in the old one's place,
// which the inode can show even when size and time are equal. A folder with none of the files
// gives "-;-;-;".
std::string schoolStamp(const std::filesystem::path& folder) {
  std::string stamp;
  for (const char* name : {kSchoolClassesFile, kSchoolTeachersFile, kSchoolAssignmentsFile}) {
    struct stat status {};
    if (::stat((folder / name).c_str(), &status) != 0) {
      stamp += "-;";
      continue;
    }
    stamp += std::to_string(status.st_ino) + "," + std::to_string(status.st_size) + "," +
             std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) +
             ";";
  }
  return stamp;
}

// --- The command -------------------------------------------------------------

namespace {

constexpr const char* kSchoolUsage =
    "Usage: fractions school [--school DIR | --database URL | --settings FILE] COMMAND\n"
    "  add-class CODE [--folder PATH] [--name NAME]\n"
    "                          a class: its folder DIR/CODE, or PATH (a lab's class folder)\n"
    "  add-teacher NAME [--admin]\n"
    "                          a teacher; an administrator sees every class and teacher\n"
    "  assign NAME CODE        the teacher NAME teaches the class CODE\n"
    "  set-password NAME       asks for the teacher's password (kept as a hash)\n"
    "  list                    the classes, their folders and teachers\n"
    "  export DIR              the whole school written out as the school folder DIR\n"
    "  import DIR [--as CODE [--name NAME]] [--replace]\n"
    "                          a school folder (or one class folder, as CODE) added\n"
    "The school folder is --school's (or the database --database's), else the\n"
    "line \"school = DIR\" (or \"database = URL\") of the server's settings\n"
    "(--settings FILE, else /etc/fractions/server).\n";

// Status 1 is for a command that was understood but could not be done; usage() gives 2 for a
// command line that is wrong, with the help after it.
int refuse(const std::string& why) {
  std::fprintf(stderr, "fractions school: %s\n", why.c_str());
  return 1;
}

int usage(const std::string& why) {
  std::fprintf(stderr, "fractions school: %s\n%s", why.c_str(), kSchoolUsage);
  return 2;
}

// A class's teachers are taken from the assignments alone: an administrator with none is not named
// there, though their own line says "every class".
std::string listing(const SchoolBook& book) {
  std::string out = "Classes:\n";
  if (book.classes.empty()) out += "  (none)\n";
  for (const SchoolClass& each : book.classes) {
    std::string taught;
    for (const auto& [teacher, code] : book.assignments)
      if (code == each.code) taught += (taught.empty() ? "" : ", ") + teacher;
    out += "  " + each.code + "\t" + each.name + "\t" + each.folder.string() + "\t" +
           (taught.empty() ? "(no teacher)" : taught) + "\n";
  }
  out += "Teachers:\n";
  if (book.teachers.empty()) out += "  (none)\n";
  for (const SchoolTeacher& each : book.teachers) {
    std::string codes;
    for (const std::string& code : book.classesOf(each))
      codes += (codes.empty() ? "" : ", ") + code;
    out += "  " + each.name + "\t" + (each.admin ? "administrator" : "teacher") + "\t" +
           (each.hash.empty() ? "no password yet" : "password set") + "\t" +
           (each.admin      ? "every class"
            : codes.empty() ? "(no class)"
                            : codes) +
           "\n";
  }
  return out;
}

}  // namespace

// The store's options are picked out wherever they stand, so "list --school DIR" and "--school DIR
// list" are the same; the words left over are the command and its arguments. --help wins over
// whatever follows it.
int schoolMain(const std::vector<std::string>& given) {
  std::filesystem::path school;
  std::filesystem::path settings;
  std::string database;
  std::vector<std::string> words;
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (given[i] == "--help" || given[i] == "-h") {
      std::fputs(kSchoolUsage, stdout);
      return 0;
    }
    if (given[i] == "--school" || given[i] == "--settings" || given[i] == "--database") {
      if (i + 1 >= given.size() || given[i + 1].empty()) return usage(given[i] + " needs a value");
      // One store, whichever was said last.
      if (given[i] == "--settings") {
        settings = given[++i];
      } else if (given[i] == "--school") {
        school = given[++i];
        // Clearing the other keeps at most one of the two set, so the later of --school and
        // --database decides.
        database.clear();
      } else {
        database = given[++i];
        school.clear();
      }
      continue;
    }
    words.push_back(given[i]);
  }
  if (school.empty() && database.empty()) {
    // The settings are read only when the command line names no store: --settings beside --school
    // has no effect.
    ServeOptions options;
    const std::string file = settings.empty() ? "/etc/fractions/server" : settings.string();
    // What the settings say wrongly of themselves is said; that they name
    // no class folder is no matter here.
    if (std::string why = parseServeOptions({"--settings", file}, options);
        why.starts_with(file) && options.school.empty() && options.database.empty())
      return refuse(why);
    if (options.school.empty() && options.database.empty())
      return usage("no school folder: give --school DIR, or \"school = DIR\" in " + file);
    school = options.school;
    database = options.database;
  }
  // Handing this to the filesystem calls keeps them from throwing. It is not looked at itself;
  // where a folder matters, it is tested afterwards.
  std::error_code unknown;
  if (!school.empty()) school = std::filesystem::absolute(school, unknown);
  if (words.empty()) return usage("which command?");
  const std::string command = words[0];
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  const bool justList = command == "list";
  if (justList && !rest.empty()) return usage("list takes nothing more");
  // An export or import, its command line read before any store is opened.
  std::optional<MoveCommand> move;
  if (isMovingCommand(command)) {
    int status = 0;
    move = readMovingCommand(command, rest, status);
    if (!move) return status;
  }
  // Checked before the folder is made and the store opened, so a mistyped command leaves nothing
  // behind.
  if (!justList && !move && command != "add-class" && command != "add-teacher" &&
      command != "assign" && command != "set-password")
    return usage("no command is called " + command);

  // A school's first command makes its folder; an export reads one that is there.
  if (!justList && !(move && move->exporting) && !school.empty())
    std::filesystem::create_directories(school, unknown);
  platform::Result<std::unique_ptr<Store>> opened = openStore({{}, school, database, nullptr});
  if (!opened) return refuse(opened.reason());
  Store& store = **opened;
  if (move) return runMovingCommand(store, *move);
  if (justList) {
    // The list goes to standard output and this function's messages to standard error, so the list
    // can be piped on by itself.
    const std::string text = listing(*store.book());
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }

  // What the command says when it changes nothing: its words, and whether
  // they are about its command line.
  struct Told {
    // changeBook hands back only a reason, so this carries the exit status too. If it is still
    // untold after a failure, the failure was the store's own.
    bool told = false;
    int status = 1;
    bool usage = false;
    std::string line;
  } told;
  const auto tell = [&told](int status, std::string line, bool aboutUsage = false) {
    // `line` is copied here before the next statement moves it away; the other way round the
    // message could be lost.
    told = {true, status, aboutUsage, line};
    return platform::fail(std::move(line));
  };
  // Asked once, however often a store tries its change.
  std::optional<std::string> hashed;
  // Set whole by each try, never added to, so a change made twice is still told once.
  std::string said;
  const platform::Result<void> changed =
      store.changeBook([&](SchoolBook& book) -> platform::Result<void> {
        if (command == "add-class") {
          if (rest.empty()) return tell(2, "add-class needs a class code, such as 7B", true);
          const std::optional<std::string> code = classCode(rest[0]);
          if (!code) return tell(1, "a class code is 1 to 8 letters and digits, not " + rest[0]);
          // Without options the code serves as folder and name too: "add-class 7b" gives the class
          // 7B, in the folder 7B, named 7B.
          SchoolClass added{*code, *code, *code};
          for (std::size_t i = 1; i < rest.size(); ++i) {
            if ((rest[i] != "--folder" && rest[i] != "--name") || i + 1 >= rest.size() ||
                rest[i + 1].empty())
              return tell(2, "add-class takes --folder PATH and --name NAME", true);
            // Made absolute from where the command runs, since classFolderPath would place a
            // relative path under the school's folder.
            if (rest[i] == "--folder") added.folder = std::filesystem::absolute(rest[++i], unknown);
            if (rest[i] == "--name") added.name = rest[++i];
          }
          if (std::string why = nameRefusal(added.name); !why.empty()) return tell(1, why);
          // A line of the school's file each: no folder's path may end one early.
          for (char c : added.folder.string())
            if (static_cast<unsigned char>(c) < 32)
              return tell(1, "a folder's path holds no control character");
          // Comes before any folder is made, so a class that exists already leaves no new folder.
          if (book.findClass(*code) != nullptr) return tell(1, "the school has a class " + *code);
          if (school.empty()) {
            // A database keeps the class's files itself: no folder is made.
            book.classes.push_back(added);
            said = "the class " + *code + " keeps its records in " + store.description();
            return {};
          }
          const std::filesystem::path folder = classFolderPath(school, added);
          std::filesystem::create_directories(folder, unknown);
          // The folder itself is tested because create_directories also returns false for one that
          // was there before, which is no failure.
          if (!std::filesystem::is_directory(folder, unknown))
            return tell(1, "the class folder " + folder.string() + " cannot be made");
          for (const SchoolClass& each : book.classes) {
            // Compares the folders themselves and not their paths, so a link or another spelling
            // of the same folder is caught. Both must exist, which is why the new one is made
            // first; a class whose folder is missing does not match.
            if (std::filesystem::equivalent(classFolderPath(school, each), folder, unknown))
              return tell(1, "the class " + each.code + " keeps its records in " + folder.string());
          }
          book.classes.push_back(added);
          said = "the class " + *code + " keeps its records in " + folder.string();
        } else if (command == "add-teacher") {
          if (rest.empty() || rest.size() > 2 || (rest.size() == 2 && rest[1] != "--admin"))
            return tell(2, "add-teacher takes a name, and --admin for an administrator", true);
          if (std::string why = nameRefusal(rest[0]); !why.empty()) return tell(1, why);
          if (book.findTeacher(rest[0]) != nullptr)
            return tell(1, "the school has a teacher " + rest[0]);
          // By here a second word can only be --admin, so the count of words tells an
          // administrator. The empty hash is the teacher without a password.
          book.teachers.push_back({rest[0], rest.size() == 2, ""});
          said = std::string(rest.size() == 2 ? "the administrator " : "the teacher ") + rest[0] +
                 " is added; set a password with: fractions school set-password \"" + rest[0] +
                 "\"";
        } else if (command == "assign") {
          if (rest.size() != 2)
            return tell(2, "assign takes a teacher's name and a class code", true);
          const SchoolTeacher* teacher = book.findTeacher(rest[0]);
          if (teacher == nullptr) return tell(1, "the school has no teacher " + rest[0]);
          const SchoolClass* taught = book.findClass(rest[1]);
          if (taught == nullptr) return tell(1, "the school has no class " + rest[1]);
          // teaches() says yes to an administrator for any class in the book, so without the first
          // test none could be assigned one. An assignment already there changes nothing and ends
          // with status 0, as no failure.
          if (!teacher->admin && book.teaches(*teacher, taught->code))
            return tell(0, teacher->name + " teaches " + taught->code + " already");
          // The book's own spelling is stored, not the typed one: listing() compares codes
          // exactly, so a typed "7b" must go in as "7B".
          book.assignments.emplace_back(teacher->name, taught->code);
          said = teacher->name + " teaches " + taught->code;
        } else {
          if (rest.size() != 1) return tell(2, "set-password takes a teacher's name", true);
          // Searched for here because findTeacher gives a pointer to const, and the hash has to be
          // changed in place.
          auto found =
              std::find_if(book.teachers.begin(), book.teachers.end(),
                           [&](const SchoolTeacher& each) { return sameName(each.name, rest[0]); });
          if (found == book.teachers.end()) return tell(1, "the school has no teacher " + rest[0]);
          // Reached only once the teacher is found, so nobody types a password for a name the
          // school lacks. A later try takes the hash kept from the first.
          if (!hashed) {
            // libsodium must be started before its other functions are used; a result of 1 means
            // it was started already, so only a negative one is a failure.
            if (sodium_init() < 0) return tell(1, "libsodium cannot start");
            std::string password;
            std::string hash;
            std::string why = askForPassword(password);
            if (why.empty()) why = passwordHash(password, hash);
            // Wiped before the reason is looked at, so that a refused password is cleared from
            // this string as well as an accepted one.
            sodium_memzero(password.data(), password.size());
            if (!why.empty()) return tell(1, "the password is not set: " + why);
            hashed = hash;
          }
          // Done on each try, because the book handed in may be a fresh one without the hash set
          // before.
          found->hash = *hashed;
          said = "the password of " + found->name + " is set";
        }
        return {};
      });
  if (!changed) {
    if (!told.told) return refuse(changed.reason());
    if (told.usage) return usage(told.line);
    // Said without the usage text, and with the status tell() was given, which is 0 when the
    // teacher had the class already.
    std::fprintf(stderr, "fractions school: %s\n", told.line.c_str());
    return told.status;
  }
  std::fprintf(stderr, "fractions school: %s\n", said.c_str());
  return 0;
}

}  // namespace server
