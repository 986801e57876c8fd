// The class folder as a value: the folder a class's files are kept in (the
// record file, user.dat, the journal, the printouts, the screenshots), held
// open as a descriptor, with every file of it opened relative to that
// descriptor. No program enters it: a process may hold several, and a path
// given on its command line keeps its meaning.
//
// A technician may remove the folder and make it again (put back from a
// backup, a share mounted again); the descriptor would go on naming the
// removed one, where no file can be made and none is found. reach() notices
// that the path names another folder now and holds that one instead.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/posix_io.h"
#include "platform/result.h"

namespace platform {

class ClassFolder {
 public:
  enum class Making { No, IfMissing };
  enum class Reached { There, MadeAgain };

  // The folder at `path` (made first, parents too, with IfMissing). It must
  // be a folder; a link the path itself ends in is the technician's own and
  // is followed, as entering it would, but no link within it ever is.
  static Result<ClassFolder> open(const std::filesystem::path& path, Making making = Making::No);
  // The folder at `path` when it can be opened now; else one away from the
  // start, which reach() finds once a folder is there (until then fd() is
  // -1, in which no file is found or made). For a program handed a folder
  // that went away under the one before it.
  static ClassFolder awaiting(const std::filesystem::path& path);

  ClassFolder(ClassFolder&&) noexcept;
  ClassFolder& operator=(ClassFolder&&) noexcept;
  ~ClassFolder();

  // For the *at calls (openat, fstatat, renameat...). The same number for the
  // value's whole life, even once reach() holds a folder made anew.
  int fd() const;
  // As given, made absolute: for messages, and to find the folder again.
  const std::filesystem::path& path() const;
  // `name` in the folder, for a message ("/srv/class/students.rec").
  std::string pathOf(std::string_view name) const;

  // Whether the folder held is the one its path names now: There; or the
  // folder there was made anew and is held now (MadeAgain: what failed in
  // the old one may work now); or why the class cannot be reached. Safe
  // from several threads at once.
  Result<Reached> reach();
  // Where reach() says, once each time, that the folder went out of reach and
  // that it was made again (a server's log); by default nowhere.
  void sayChangesTo(std::function<void(const std::string&)> log);

  // `name` opened relative to the folder with `flags` (O_NOFOLLOW added), in
  // a way that cannot wait on a pipe or take a terminal.
  Result<OwnedFd> openFile(const std::string& name, int flags) const;
  // A plain file of at most `most` bytes, whole.
  Result<std::string> readSmallFile(const std::string& name, std::size_t most) const;

 private:
  struct State;
  explicit ClassFolder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace platform
