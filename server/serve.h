// `fractions serve`: the class server. One process serves the lessons' page
// and keeps every browser pupil's results in the class folder, in the bytes
// and under the lock the desktop programs use.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace server {

struct ServeOptions {
  std::filesystem::path dataFolder;
  // A school's folder instead: its classes' folders and its own files
  // (server/school.h).
  std::filesystem::path school;
  // A district's database instead, a postgresql:// URL: its schools'
  // classes, teachers and sessions, shared by every server given it.
  std::string database;
  std::string host = "127.0.0.1";
  int port = 8640;
  std::filesystem::path certFile;
  std::filesystem::path keyFile;
  bool insecureHttp = false;
  // Names the server answers for besides its addresses, the loopback names,
  // the machine's own and --listen's: a request for any other is refused.
  std::vector<std::string> serverNames;
  // The fronts (a reverse proxy) whose X-Forwarded-For is believed, each an
  // address as the layer writes it: behind them every client would be theirs.
  std::vector<std::string> trustedProxies;
  // Where the page built by `make web` lies; empty: beside the build, else
  // where the package installs it.
  std::filesystem::path pageFolder;
  bool setTeacherPassword = false;
  // Where the teacher's password hash is kept; empty: defaultPasswordFile().
  std::filesystem::path passwordFile;
  bool help = false;
};

extern const char* const kServeUsage;

// The options after "serve"; "" or why they cannot be taken.
std::string parseServeOptions(const std::vector<std::string>& arguments, ServeOptions& options);

// Whether `host` is this machine alone (127.0.0.0/8, ::1, localhost).
bool isLoopback(const std::string& host);

// The whole command: `arguments` are those after "serve"; `program` the path
// the executable was started by (the page is looked for beside it).
int serveMain(const std::vector<std::string>& arguments, const std::filesystem::path& program);

}  // namespace server
