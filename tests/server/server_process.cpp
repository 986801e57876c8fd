#include "tests/server/server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace server_test {

ServerProcess::ServerProcess(const std::vector<std::string>& arguments) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(pipeEnds[1], STDERR_FILENO);
    std::vector<std::string> words = {FRACTIONS_LAUNCHER_PATH, "serve"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    std::_Exit(127);
  }
  ::close(pipeEnds[1]);
  errors_ = pipeEnds[0];
  // Until it says where it listens, or ends; a sanitized start is slow.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < giveUp) {
    pollfd waiting{errors_, POLLIN, 0};
    if (::poll(&waiting, 1, 200) <= 0) continue;
    char chunk[4096];
    const ssize_t got = ::read(errors_, chunk, sizeof chunk);
    if (got <= 0) {
      exitCode_ = wait();
      return;
    }
    said_.append(chunk, static_cast<std::size_t>(got));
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
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    wait();
  }
  if (errors_ >= 0) ::close(errors_);
}

void ServerProcess::kill(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

int ServerProcess::wait() {
  if (pid_ <= 0) return exitCode_;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // Whatever it said on its way out.
  char chunk[4096];
  ssize_t got;
  while (errors_ >= 0 && (got = ::read(errors_, chunk, sizeof chunk)) > 0)
    said_.append(chunk, static_cast<std::size_t>(got));
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exitCode_;
}

PageClient::PageClient(int port) : client_("127.0.0.1", port) {
  client_.set_connection_timeout(10);
  client_.set_read_timeout(20);
}

httplib::Headers PageClient::headers(const httplib::Headers& extra) const {
  httplib::Headers all = {{"X-Fractions", "1"}};
  if (!cookie_.empty()) all.emplace("Cookie", cookie_);
  all.insert(extra.begin(), extra.end());
  return all;
}

httplib::Result PageClient::signIn(const std::string& key, const std::string& name) {
  httplib::Params fields = {{"key", key}, {"name", name}};
  httplib::Result result = client_.Post("/api/pupil", headers(), fields);
  if (result && result->has_header("Set-Cookie")) {
    const std::string set = result->get_header_value("Set-Cookie");
    cookie_ = set.substr(0, set.find(';'));
  }
  return result;
}

httplib::Result PageClient::records() { return client_.Get("/api/records", headers()); }

httplib::Result PageClient::putRecord(long number, const std::string& bytes,
                                      const httplib::Headers& extra) {
  return client_.Put(("/api/records/" + std::to_string(number)).c_str(), headers(extra), bytes,
                     "application/octet-stream");
}

httplib::Result PageClient::putUserFile(const std::string& bytes) {
  return client_.Put("/api/user.dat", headers(), bytes, "application/octet-stream");
}

httplib::Result PageClient::postResult(const std::string& line) {
  return client_.Post("/api/results", headers(), line, "text/plain; charset=utf-8");
}

std::string recordOf(const std::string& key, const std::string& name, int tries, int right) {
  std::string record = key;
  record.resize(15, ' ');
  std::string field = name;
  field.resize(7, ' ');
  record += field;
  std::string digits(32, '0');
  // The drill's test is slot 3, half 1: the fifth group of four digits.
  const auto two = [](int n) { return std::string{char('0' + n / 10), char('0' + n % 10)}; };
  digits.replace(16, 4, two(tries) + two(right));
  return record + digits;
}

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string commandOutput(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
  status = ::pclose(pipe);
  return out;
}

}  // namespace server_test
