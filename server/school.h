// A school on one server: its classes, each a class folder exactly as a lab
// or `--data` uses it, and its teachers, each with a password of their own
// and the classes they teach. The school folder holds the class folders
// (unless a class is pointed at a lab's folder elsewhere) and three small
// text files of its own, each replaced whole so that a reader meets the old
// file or the new one:
//
//   school-classes      # fractions school classes 1
//                       CODE <tab> FOLDER <tab> NAME
//   school-teachers     # fractions school teachers 1
//                       NAME <tab> teacher|admin <tab> HASH
//   school-assignments  # fractions school assignments 1
//                       NAME <tab> CODE
//
// One line each, ended by \n, in the order they were added. A CODE is 1 to 8
// letters and digits, kept in capitals (the board's "7b" is 7B); a FOLDER is
// relative to the school folder unless it starts with '/'; a NAME is UTF-8
// without tabs or control characters. HASH is an Argon2id string as
// libsodium writes it, or "-" while no password is set; school-teachers is
// readable by its owner alone. The names hold a '-' that no code holds, so
// no class folder can take one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

struct SchoolClass {
  std::string code;
  std::filesystem::path folder;  // as written: from the school folder unless absolute
  std::string name;
  bool operator==(const SchoolClass&) const = default;
};

struct SchoolTeacher {
  std::string name;
  bool admin = false;
  std::string hash;  // "" while none is set
  bool operator==(const SchoolTeacher&) const = default;
};

struct SchoolBook {
  std::vector<SchoolClass> classes;
  std::vector<SchoolTeacher> teachers;
  std::vector<std::pair<std::string, std::string>> assignments;  // teacher, code

  const SchoolClass* findClass(std::string_view code) const;
  const SchoolTeacher* findTeacher(std::string_view name) const;
  // The codes of the classes `teacher` may see, in the school's order: every
  // class for an administrator.
  std::vector<std::string> classesOf(const SchoolTeacher& teacher) const;
  bool teaches(const SchoolTeacher& teacher, std::string_view code) const;
  bool operator==(const SchoolBook&) const = default;
};

inline constexpr const char* kSchoolClassesFile = "school-classes";
inline constexpr const char* kSchoolTeachersFile = "school-teachers";
inline constexpr const char* kSchoolAssignmentsFile = "school-assignments";

// A class code as kept (in capitals), or nothing when `typed` is none.
std::optional<std::string> classCode(std::string_view typed);
// Whether two codes or names are the same one: a school keeps them apart
// only by more than case (7b is 7B; Ann is ANN).
bool sameName(std::string_view one, std::string_view other);
// "" when `name` can name a teacher or a class; else why not.
std::string nameRefusal(std::string_view name);

// Reads the school's files from `folder` into `book`; a file not there is a
// school without those yet. "" or why not (the file and its line).
std::string readSchool(const std::filesystem::path& folder, SchoolBook& book);
// Writes each of the school's files whole, aside and moved into place.
std::string writeSchool(const std::filesystem::path& folder, const SchoolBook& book);

// Where a class's folder is.
std::filesystem::path classFolderPath(const std::filesystem::path& school, const SchoolClass& one);

// What the three files are now, to tell whether another process changed them.
std::string schoolStamp(const std::filesystem::path& folder);

// `fractions school ...`: the arguments after "school". Its exit status: 0
// done, 1 refused (the reason said), 2 a command line it does not take.
int schoolMain(const std::vector<std::string>& arguments);

}  // namespace server
