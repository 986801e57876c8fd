#include "tests/server/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace server_test {

ServerProcess::ServerProcess(const std::vector<std::string>& arguments)
    : ServerProcess(FRACTIONS_LAUNCHER_PATH, arguments) {}

namespace {

std::vector<std::string> serveCommand(const std::filesystem::path& launcher,
                                      const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {launcher.string(), "serve"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

}  // namespace

ServerProcess::ServerProcess(const std::filesystem::path& launcher,
                             const std::vector<std::string>& arguments)
    : ServerProcess(Command{serveCommand(launcher, arguments)}) {}

ServerProcess::ServerProcess(Command command) {
  // A client that writes on after the server has answered and closed is told
  // so by its write, not ended.
  ::signal(SIGPIPE, SIG_IGN);
  // Both ends close themselves at exec, while the copy dup2 puts on stderr stays open. A server
  // therefore holds no stray pipe end, its own or an earlier server's, that would delay end of
  // file.
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(pipeEnds[1], STDERR_FILENO);
    // The pointers lead into `command.words`, which has to outlive the exec. No PATH search is
    // made, so the first word must be a path.
    std::vector<char*> argv;
    for (std::string& word : command.words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    // Reached only when the exec fails. Leaving this way runs none of the exit handlers and
    // flushes none of the buffers copied from the test process; the parent sees exit code 127.
    std::_Exit(127);
  }
  ::close(pipeEnds[1]);
  // The parent's write end had to go first: while it was open, a dead server would never show as
  // end of file.
  errors_ = pipeEnds[0];
  // Until it says where it listens, or ends; a sanitized start is slow.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < giveUp) {
    // Short waits let the deadline be looked at again. If 60 s pass without the line, `port_`
    // stays 0 and the child runs on until it is killed.
    pollfd waiting{errors_, POLLIN, 0};
    if (::poll(&waiting, 1, 200) <= 0) continue;
    char chunk[4096];
    const ssize_t got = ::read(errors_, chunk, sizeof chunk);
    // End of file before any port: the child is reaped here. After a failed fork `pid_` is -1, so
    // wait() returns at once with the initial -1.
    if (got <= 0) {
      exitCode_ = wait();
      return;
    }
    said_.append(chunk, static_cast<std::size_t>(got));
    // The search covers everything read so far, since a line may arrive in pieces. Without the
    // newline the port may be cut short, 4012 for 40123, so the loop reads on.
    const std::size_t at = said_.find("listening on ");
    if (at == std::string::npos) continue;
    const std::size_t end = said_.find('\n', at);
    if (end == std::string::npos) continue;
    const std::string line = said_.substr(at, end - at);
    port_ = std::stoi(line.substr(line.rfind(':') + 1));
    return;
  }
}

ServerProcess::~ServerProcess() {
  // The kill comes before wait(), which would otherwise block on a running server, and the pipe is
  // closed last because wait() still reads from it.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    wait();
  }
  if (errors_ >= 0) ::close(errors_);
}

void ServerProcess::kill(int signal) {
  // The guard matters after reaping: kill() with -1 would signal every process this user may
  // signal.
  if (pid_ > 0) ::kill(pid_, signal);
}

int ServerProcess::wait() {
  // A second call, or one after a start that ended early, gets the stored code again.
  if (pid_ <= 0) return exitCode_;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Once reaped, the number may be given to another process, so nothing may signal it again.
  pid_ = -1;
  // Whatever it said on its way out.
  char chunk[4096];
  ssize_t got;
  while (errors_ >= 0 && (got = ::read(errors_, chunk, sizeof chunk)) > 0)
    said_.append(chunk, static_cast<std::size_t>(got));
  // A death by signal is told as shells tell it: SIGKILL, 9, gives 137.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exitCode_;
}

PageClient::PageClient(int port, std::string prefix)
    : client_("127.0.0.1", port), prefix_(std::move(prefix)) {
  // In seconds, so that a server which stops answering fails the call instead of hanging the test.
  client_.set_connection_timeout(10);
  client_.set_read_timeout(20);
}

httplib::Headers PageClient::headers(const httplib::Headers& extra) const {
  httplib::Headers all = {{"X-Fractions", "1"}};
  if (!cookie_.empty()) all.emplace("Cookie", cookie_);
  // Headers is a multimap, so `extra` adds and never replaces: a Cookie given there travels beside
  // the stored one.
  all.insert(extra.begin(), extra.end());
  return all;
}

httplib::Result PageClient::signIn(const std::string& key, const std::string& name) {
  httplib::Params fields = {{"key", key}, {"name", name}};
  httplib::Result result = client_.Post((prefix_ + "/api/pupil").c_str(), headers(), fields);
  // The result is empty when no answer came. Only the pair before the first semicolon is kept,
  // "a=b; Path=/" becoming "a=b"; an answer without a cookie leaves the earlier one in force.
  if (result && result->has_header("Set-Cookie")) {
    const std::string set = result->get_header_value("Set-Cookie");
    cookie_ = set.substr(0, set.find(';'));
  }
  return result;
}

httplib::Result PageClient::records() {
  return client_.Get((prefix_ + "/api/records").c_str(), headers());
}

httplib::Result PageClient::putRecord(long number, const std::string& bytes,
                                      const httplib::Headers& extra) {
  return client_.Put((prefix_ + "/api/records/" + std::to_string(number)).c_str(), headers(extra),
                     bytes, "application/octet-stream");
}

httplib::Result PageClient::putUserFile(const std::string& bytes) {
  return client_.Put((prefix_ + "/api/user.dat").c_str(), headers(), bytes,
                     "application/octet-stream");
}

httplib::Result PageClient::postResult(const std::string& line) {
  return client_.Post((prefix_ + "/api/results").c_str(), headers(), line,
                      "text/plain; charset=utf-8");
}

std::string recordOf(const std::string& key, const std::string& name, int tries, int right) {
  std::string record = key;
  // resize pads a short key and cuts a long one, so the name starts at offset 15 and the digits at
  // 22 whatever is passed in.
  record.resize(15, ' ');
  std::string field = name;
  field.resize(7, ' ');
  record += field;
  std::string digits(32, '0');
  // The drill's test is slot 3, half 1: the fifth group of four digits.
  const auto two = [](int n) { return std::string{char('0' + n / 10), char('0' + n % 10)}; };
  // Four groups of four come before, hence offset 16. 10 tries with 9 right write "1009"; each
  // count must be 0 to 99 to fit its two digits.
  digits.replace(16, 4, two(tries) + two(right));
  return record + digits;
}

std::string fileBytes(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string, just like an empty one.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string commandOutput(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  // `status` is untouched when the shell cannot be started, so callers set it to -1 beforehand.
  if (pipe == nullptr) return out;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
  status = ::pclose(pipe);
  return out;
}

long ServerProcess::memoryKb(const std::string& field) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  // The colon keeps a field from matching a longer name that begins with it. stol skips the blanks
  // and stops before " kB". Once the child is reaped no such file exists and the answer is -1.
  while (std::getline(status, line))
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  return -1;
}

RawConnection::RawConnection(const std::string& from, int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  // On Linux the send timeout bounds connect() as well, so it is set before connecting.
  const timeval bounded{2, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &bounded, sizeof bounded);
  // Binding first fixes the source address the server sees; port 0 in `local` leaves the port to
  // the system. After a failure `fd_` is -1, which the other methods check.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    // One call may take only part of the bytes, so the loop goes on from `sent`. A closed peer
    // gives an error here, not a signal.
    const ssize_t wrote = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (wrote <= 0) return false;
    sent += static_cast<std::size_t>(wrote);
  }
  return fd_ >= 0;
}

std::string RawConnection::readSome(double seconds) {
  // Bytes that readAnswer() took beyond its answer come first; the wait for new ones still
  // follows.
  std::string got = std::move(pending_);
  pending_.clear();
  pollfd waiting{fd_, POLLIN, 0};
  if (fd_ < 0 || ::poll(&waiting, 1, static_cast<int>(seconds * 1000)) <= 0) return got;
  char chunk[8192];
  const ssize_t read = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
  if (read > 0) got.append(chunk, static_cast<std::size_t>(read));
  return got;
}

std::string RawConnection::readAnswer(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::string got = std::move(pending_);
  pending_.clear();
  while (fd_ >= 0) {
    const std::size_t head = got.find("\r\n\r\n");
    if (head != std::string::npos) {
      std::size_t length = 0;
      // The name has to stand inside the head, or a body quoting it would be believed. It is
      // matched in this exact spelling, 16 characters long; without it the answer ends with its
      // head.
      const std::size_t at = got.find("Content-Length: ");
      if (at != std::string::npos && at < head) length = std::stoul(got.substr(at + 16));
      // With the blank line at 100 and a length of 20, the answer is 124 bytes; of 130 received, 6
      // wait in `pending_` for the next read.
      if (got.size() >= head + 4 + length) {
        pending_ = got.substr(head + 4 + length);
        got.resize(head + 4 + length);
        return got;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    // One deadline covers all the reads, so a server that trickles bytes cannot stretch the wait.
    if (left.count() <= 0) break;
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[8192];
    const ssize_t read = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (read <= 0) break;
    got.append(chunk, static_cast<std::size_t>(read));
  }
  return got;
}

bool RawConnection::open(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (fd_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd waiting{fd_, POLLIN | POLLRDHUP, 0};
    // The floor of 0 matters, as a negative timeout makes poll() wait without end. Silence up to
    // the deadline counts as open.
    if (::poll(&waiting, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) return true;
    char chunk[8192];
    const ssize_t read = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    // Data that arrives is dropped and the watch goes on; end of stream or a real error means
    // closed.
    if (read == 0 || (read < 0 && errno != EAGAIN)) return false;
  }
  return false;
}

int statusOf(const std::string& answer) {
  // "HTTP/1.1 403" is 12 characters with the status at offset 9.
  if (!answer.starts_with("HTTP/1.") || answer.size() < 12) return 0;
  return std::atoi(answer.c_str() + 9);
}

int teacherSignInFrom(const std::string& from, int port, const std::string& fields) {
  RawConnection connection(from, port);
  connection.send(
      "POST /api/teacher/sign-in HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Fractions: 1\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
      std::to_string(fields.size()) + "\r\n\r\n" + fields);
  return statusOf(connection.readAnswer(20));
}

int count(const std::string& text, const std::string& what) {
  int found = 0;
  // Moving on by one character counts overlaps too: "aa" is found twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++found;
  return found;
}

int setTeacherPassword(const std::filesystem::path& file, const std::string& password) {
  const std::string command = "printf '%s\\n' '" + password + "' | " + FRACTIONS_LAUNCHER_PATH +
                              " serve --set-teacher-password --password-file '" + file.string() +
                              "' 2>/dev/null";
  const int status = std::system(command.c_str());
  // system() returns a wait status; a shell that was not started or died by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace server_test
