// The class server against an anonymous client on the school's network: each
// attack on the real process, bounded in count and time, from loopback
// addresses only (127.0.0.2 and up play the strangers' machines).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/machine.h"
#include "tests/server/server_process.h"

namespace {

using server_test::fileBytes;
using server_test::PageClient;
using server_test::RawConnection;
using server_test::recordOf;
using server_test::ServerProcess;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string stranger(int n) { return "127.0.0." + std::to_string(2 + n); }

class HostileNetwork : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(page());
    std::ofstream(page() / "index.html") << "<!doctype html><title>lessons</title>";
  }
  // After each attack the server still stops as asked, and its sanitizers
  // found nothing on the way.
  void TearDown() override {
    if (!server_ || !server_->listening()) return;
    server_->kill(SIGTERM);
    EXPECT_EQ(server_->wait(), 0) << server_->said();
    EXPECT_EQ(server_->said().find("Sanitizer"), std::string::npos) << server_->said();
  }
  void start(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {
        "--data", data().string(), "--listen",        "127.0.0.1:0",
        "--page", page().string(), "--password-file", passwordFile().string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    server_ = std::make_unique<ServerProcess>(arguments);
    ASSERT_TRUE(server_->listening()) << server_->said();
  }
  std::filesystem::path data() const { return folder_.path() / "class"; }
  std::filesystem::path page() const { return folder_.path() / "web"; }
  std::filesystem::path passwordFile() const { return folder_.path() / "teacher"; }
  int port() const { return server_->port(); }

  // A pupil signs in and saves; how long the save took, -1 when refused.
  double timedSave(const std::string& key) {
    PageClient pupil(port());
    const auto signedIn = pupil.signIn(key, "ANN");
    if (!signedIn || signedIn->status != 200) return -1;
    const auto start = Clock::now();
    const auto view = pupil.records();
    const auto saved = pupil.putRecord(static_cast<long>(view ? view->body.size() / 54 + 1 : 1),
                                       recordOf(key, "ANN", 3, 2));
    return saved && saved->status == 200 ? secondsSince(start) : -1;
  }

  testing_machine::TempFolder folder_;
  std::unique_ptr<ServerProcess> server_;
};

std::string request(const std::string& head, const std::string& body = "") {
  return head + "Host: 127.0.0.1\r\nX-Fractions: 1\r\n\r\n" + body;
}

// However a body is framed, past 4 kB it is refused before it is held, and a
// length that is no length is answered at once, never waited out.
TEST_F(HostileNetwork, bodiesPastTheLimitAndBrokenFramingAreAnsweredAtOnce) {
  start();
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  };
  const std::vector<Case> cases = {
      {"Content-Length -1", request("PUT /api/user.dat HTTP/1.1\r\nContent-Length: -1\r\n"), 400},
      {"two different Content-Lengths",
       request("PUT /api/user.dat HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 70\r\n", "abc"),
       400},
      {"a Content-Length of 1e9",
       request("PUT /api/user.dat HTTP/1.1\r\nContent-Length: 1000000000\r\n"), 413},
      {"Transfer-Encoding chunked, identity",
       request("PUT /api/user.dat HTTP/1.1\r\nTransfer-Encoding: chunked, identity\r\n"), 501},
      {"chunked and a Content-Length",
       request("PUT /api/user.dat HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n",
               "5\r\nhello\r\n0\r\n\r\n"),
       400},
      {"PATCH", request("PATCH /api/user.dat HTTP/1.1\r\nContent-Length: 0\r\n"), 405},
  };
  for (const Case& each : cases) {
    RawConnection connection("127.0.0.1", port());
    ASSERT_TRUE(connection.send(each.bytes)) << each.what;
    const auto start = Clock::now();
    const std::string answer = connection.readAnswer(3.0);
    EXPECT_LT(secondsSince(start), 2.0) << each.what;
    EXPECT_EQ(server_test::statusOf(answer), each.status) << each.what << ": " << answer;
  }
  RawConnection patched("127.0.0.1", port());
  patched.send(request("PATCH /api/user.dat HTTP/1.1\r\nContent-Length: 0\r\n"));
  EXPECT_NE(patched.readAnswer(3.0).find("Allow: PUT"), std::string::npos);

  // A chunked body goes on and on: the server stops taking it soon after the
  // limit, with a 413, and its memory stays where it was.
  const long before = server_->memoryKb("VmHWM");
  std::vector<std::future<std::pair<std::size_t, int>>> floods;
  for (int i = 0; i < 8; ++i) {
    floods.push_back(std::async(std::launch::async, [this, i] {
      RawConnection connection(stranger(i), port());
      connection.send(
          request(i % 2 ? "POST /api/pupil HTTP/1.1\r\nTransfer-Encoding: chunked\r\n"
                        : "PUT /api/user.dat HTTP/1.1\r\nTransfer-Encoding: chunked\r\n"));
      const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
      std::size_t sent = 0;
      // At most 60 MB, as the attack sends; the server's end stops it long before.
      while (sent < (60u << 20) && connection.send(chunk)) sent += chunk.size();
      return std::pair{sent, server_test::statusOf(connection.readAnswer(5.0))};
    }));
  }
  for (auto& flood : floods) {
    const auto [sent, status] = flood.get();
    EXPECT_LT(sent, 8u << 20) << "the server kept reading a chunked body";
    EXPECT_TRUE(status == 413 || status == 0) << status;
  }
  EXPECT_LT(server_->memoryKb("VmHWM") - before, 8 * 1024);

  // Three requests in one write get three answers, at once.
  RawConnection pipelined("127.0.0.1", port());
  const std::string one = "GET /api/class HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const auto start = Clock::now();
  pipelined.send(one + one + one);
  std::string answers;
  while (secondsSince(start) < 3 && server_test::count(answers, "HTTP/1.1 200") < 3)
    answers += pipelined.readSome(0.5);
  EXPECT_EQ(server_test::count(answers, "HTTP/1.1 200"), 3) << answers;
  EXPECT_LT(secondsSince(start), 1.0);
}

// A thousand connections that each send a header byte now and then: a pupil's
// save still goes through at once, one address gets only a few connections,
// and a request that never ends is cut at its deadline however steadily it
// dribbles.
TEST_F(HostileNetwork, slowHeadersHoldUpNoSaveAndAreCutAtTheirDeadline) {
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
  ::setrlimit(RLIMIT_NOFILE, &files);
  start();
  std::vector<std::unique_ptr<RawConnection>> slow;
  const auto opened = Clock::now();
  for (int address = 0; address < 40; ++address)
    for (int i = 0; i < 25; ++i) {
      slow.push_back(std::make_unique<RawConnection>(stranger(address), port()));
      slow.back()->send("GET / HTTP/1.1\r\nHo");
    }
  const auto allOpen = Clock::now();
  // One address alone: past its bound its connections are closed unheard.
  std::vector<std::unique_ptr<RawConnection>> crowd;
  for (int i = 0; i < 100; ++i) {
    crowd.push_back(std::make_unique<RawConnection>(stranger(50), port()));
    crowd.back()->send("GET / HTTP/1.1\r\nHo");
  }
  std::atomic<bool> dribbling{true};
  std::thread dribble([&] {
    while (dribbling) {
      for (auto& each : slow) each->send("x");
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
    }
  });
  double slowest = 0;
  for (int pupil = 0; pupil < 5; ++pupil) {
    const double took = timedSave(std::to_string(1001 + pupil));
    ASSERT_GE(took, 0) << "pupil " << pupil;
    slowest = std::max(slowest, took);
  }
  EXPECT_LT(slowest, 1.0);
  int heard = 0;
  for (auto& each : crowd) heard += each->open(0.2) ? 1 : 0;
  EXPECT_LE(heard, 48);
  EXPECT_GE(heard, 1);
  // Past the idle time (5 s), which each byte starts again, they are open;
  // past the deadline of a whole request (10 s), all are closed.
  std::this_thread::sleep_until(opened + std::chrono::milliseconds(6500));
  EXPECT_TRUE(slow.front()->open(0.01));
  std::this_thread::sleep_until(allOpen + std::chrono::milliseconds(11500));
  int stillOpen = 0;
  for (auto& each : slow) stillOpen += each->open(0.01) ? 1 : 0;
  dribbling = false;
  dribble.join();
  EXPECT_EQ(stillOpen, 0);
}

// A crowd of pupils' sign-ins, from one address and from many, never signs
// the teacher out, and one address's crowd signs out no other address's
// pupil; a pupil who signs in again leaves the old session behind.
TEST_F(HostileNetwork, signInsFromStrangersSignOutNeitherTheTeacherNorOtherPupils) {
  ASSERT_EQ(server_test::setTeacherPassword(passwordFile(), "chalk and slate"), 0);
  start();
  PageClient teacher(port());
  const auto signedIn = teacher.http().Post("/api/teacher/sign-in", teacher.headers(),
                                            httplib::Params{{"password", "chalk and slate"}});
  ASSERT_EQ(signedIn->status, 200);
  const std::string set = signedIn->get_header_value("Set-Cookie");
  const httplib::Headers teachersCookie = {{"Cookie", set.substr(0, set.find(';'))}};
  PageClient bea(port());
  ASSERT_EQ(bea.signIn("2002", "BEA")->status, 200);

  const auto flood = [this](int addresses, int each) {
    std::vector<std::thread> threads;
    for (int a = 0; a < addresses; ++a)
      threads.emplace_back([this, a, each] {
        RawConnection connection(stranger(10 + a), port());
        for (int i = 0; i < each; ++i) {
          const std::string form = "key=" + std::to_string(10000 + a * 1000 + i) + "&name=X";
          connection.send(
              "POST /api/pupil HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Fractions: 1\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
              std::to_string(form.size()) + "\r\n\r\n" + form);
          connection.readAnswer(5.0);
        }
      });
    for (auto& thread : threads) thread.join();
  };
  flood(1, 500);
  EXPECT_EQ(bea.records()->status, 200) << "one address's crowd signed another's pupil out";
  flood(70, 64);  // 4,480 sign-ins: more than the table holds
  EXPECT_EQ(teacher.http().Get("/api/teacher/report", teachersCookie)->status, 200);

  PageClient annHere(port());
  PageClient annThere(port());
  ASSERT_EQ(annHere.signIn("1001", "ANN")->status, 200);
  ASSERT_EQ(annThere.signIn("1001", "ANN")->status, 200);
  EXPECT_EQ(annHere.records()->status, 401);
  EXPECT_EQ(annThere.records()->status, 200);
}

// Wrong passwords from many addresses are slowed for the account as a whole,
// an address that is waiting keeps waiting however many others try, and the
// right password gets in a few seconds after the guessing stops.
TEST_F(HostileNetwork, guessesAreSlowedPerAddressAndForTheAccountAndNeverForgottenInBulk) {
  ASSERT_NE(server_test::setTeacherPassword(passwordFile(), "short"), 0);
  EXPECT_FALSE(std::filesystem::exists(passwordFile()));
  ASSERT_EQ(server_test::setTeacherPassword(passwordFile(), "chalk and slate"), 0);
  start();
  const auto guess = [this](const std::string& from, const std::string& password) {
    RawConnection connection(from, port());
    const std::string form = "password=" + password;
    connection.send(
        "POST /api/teacher/sign-in HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Fractions: 1\r\n"
        "Content-Length: " +
        std::to_string(form.size()) + "\r\n\r\n" + form);
    return server_test::statusOf(connection.readAnswer(10.0));
  };
  for (int i = 0; i < 4; ++i) guess(stranger(0), "guess" + std::to_string(i));
  EXPECT_EQ(guess(stranger(0), "chalk+and+slate"), 429) << "the waiting address";
  int refused = 0;
  int slowed = 0;
  for (int a = 1; a <= 40; ++a) {
    const int status = guess(stranger(a), "guess");
    refused += status == 403;
    slowed += status == 429;
  }
  EXPECT_LE(refused, 12) << "rotating addresses guessed freely";
  EXPECT_GE(slowed, 28);
  EXPECT_EQ(guess(stranger(0), "chalk+and+slate"), 429) << "the waiting address was forgotten";
  std::this_thread::sleep_for(std::chrono::seconds(4));
  EXPECT_EQ(guess("127.0.0.1", "chalk+and+slate"), 200);
}

// A guesser behind the teacher's own address (the school's NAT) keeps it
// waiting, but not the browser the teacher has signed in on before.
TEST_F(HostileNetwork, aGuesserOnTheTeachersAddressDoesNotKeepOutTheTeachersBrowser) {
  ASSERT_EQ(server_test::setTeacherPassword(passwordFile(), "chalk and slate"), 0);
  start();
  const auto signIn = [this](const std::string& password, const std::string& cookie) {
    RawConnection connection(stranger(0), port());
    const std::string form = "password=" + password;
    connection.send(request("POST /api/teacher/sign-in HTTP/1.1\r\n" +
                                (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") +
                                "Content-Length: " + std::to_string(form.size()) + "\r\n",
                            form));
    return connection.readAnswer(10.0);
  };
  const std::string first = signIn("chalk+and+slate", "");
  ASSERT_EQ(server_test::statusOf(first), 200) << first;
  const std::size_t at = first.find("fractions-device=");
  ASSERT_NE(at, std::string::npos) << first;
  const std::string device = first.substr(at, first.find(';', at) - at);
  for (int i = 0; i < 5; ++i) signIn("guess" + std::to_string(i), "");
  EXPECT_EQ(server_test::statusOf(signIn("chalk+and+slate", "")), 429);
  EXPECT_EQ(server_test::statusOf(signIn("chalk+and+slate", device)), 200);
  EXPECT_EQ(server_test::statusOf(signIn("chalk+and+slate", "fractions-device=forged")), 429);
}

// Behind a front, the teacher's back-off counts the client its
// X-Forwarded-For names, and believes it from the front alone: a guesser who
// sends the header from anywhere else, or writes its own before the front's
// entry, is slowed by the address it really guesses from.
TEST_F(HostileNetwork, xForwardedForIsBelievedFromTheTrustedFrontAlone) {
  ASSERT_EQ(server_test::setTeacherPassword(passwordFile(), "chalk and slate"), 0);
  const std::string front = stranger(60);
  struct Case {
    const char* what;
    std::string from;
    bool trusted;  // the server told the front's address
    // The X-Forwarded-For of the i-th wrong guess, and of the right password after them.
    std::function<std::string(int)> guessedFor;
    std::string rightFor;
    int status;
  };
  const auto rotating = [](int i) { return "10.0.0." + std::to_string(10 + i); };
  const std::vector<Case> cases = {
      {"a stranger claiming other addresses", stranger(0), true, rotating, "10.0.0.99", 429},
      {"the front not told to the server", front, false, rotating, "10.0.0.99", 429},
      {"one client through the front", front, true, [](int) { return "10.0.0.1"; }, "10.0.0.1",
       429},
      {"another client through the front", front, true, [](int) { return "10.0.0.1"; }, "10.0.0.2",
       200},
      {"a client writing its own before the front's", front, true,
       [&](int i) { return rotating(i) + ", 10.0.0.1"; }, "10.0.0.99, 10.0.0.1", 429},
      {"an IPv6 client through the front", front, true, [](int) { return "2001:db8::1"; },
       "2001:db8:0:0::1", 429},
  };
  for (const Case& each : cases) {
    if (server_) {
      server_->kill(SIGTERM);
      server_->wait();
    }
    start(each.trusted ? std::vector<std::string>{"--trusted-proxy", front}
                       : std::vector<std::string>{});
    const auto signIn = [&](const std::string& password, const std::string& forwardedFor) {
      RawConnection connection(each.from, port());
      const std::string form = "password=" + password;
      connection.send(
          request("POST /api/teacher/sign-in HTTP/1.1\r\nX-Forwarded-For: " + forwardedFor +
                      "\r\nContent-Length: " + std::to_string(form.size()) + "\r\n",
                  form));
      return server_test::statusOf(connection.readAnswer(10.0));
    };
    for (int i = 0; i < 4; ++i) signIn("guess" + std::to_string(i), each.guessedFor(i));
    EXPECT_EQ(signIn("chalk+and+slate", each.rightFor), each.status) << each.what;
  }
}

// The front carries every client on its connections: it is held to no bound
// of one address, while a stranger beside it still is.
TEST_F(HostileNetwork, theTrustedFrontIsNotBoundAsOneAddress) {
  const std::string front = stranger(60);
  start({"--trusted-proxy", front});
  const auto heardOf = [this](const std::string& from, int connections) {
    std::vector<std::unique_ptr<RawConnection>> crowd;
    for (int i = 0; i < connections; ++i) {
      crowd.push_back(std::make_unique<RawConnection>(from, port()));
      crowd.back()->send("GET / HTTP/1.1\r\nHo");
    }
    // Well within the idle time (5 s), which would close them all.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int heard = 0;
    for (auto& each : crowd) heard += each->open(0.01) ? 1 : 0;
    return heard;
  };
  EXPECT_EQ(heardOf(front, 100), 100);
  EXPECT_LE(heardOf(stranger(1), 100), 48);
}

// Only the names the server is for: a page of a stranger's name that reaches
// it (DNS rebinding) or a call from another site is refused; every answer
// says how the browser is to take it.
TEST_F(HostileNetwork, foreignNamesAndOriginsAreRefusedAndEveryAnswerCarriesItsPolicy) {
  start({"--server-name", "class.school.example"});
  struct Case {
    const char* what;
    std::string head;
    int status;
  };
  const std::string get = "GET /api/class HTTP/1.1\r\n";
  const std::vector<Case> cases = {
      {"loopback address", get + "Host: 127.0.0.1:8640\r\n", 200},
      {"localhost", get + "Host: localhost\r\n", 200},
      {"the server's name", get + "Host: CLASS.school.example:8640\r\n", 200},
      {"a stranger's name", get + "Host: rebound.attacker.example\r\n", 421},
      {"its own page's origin",
       get + "Host: localhost\r\nOrigin: http://class.school.example:8640\r\n", 200},
      {"another site's origin",
       get + "Host: localhost\r\nOrigin: http://rebound.attacker.example\r\n", 403},
  };
  for (const Case& each : cases) {
    RawConnection connection("127.0.0.1", port());
    connection.send(each.head + "\r\n");
    const std::string answer = connection.readAnswer(3.0);
    EXPECT_EQ(server_test::statusOf(answer), each.status) << each.what << ": " << answer;
    EXPECT_NE(answer.find("X-Content-Type-Options: nosniff"), std::string::npos) << each.what;
    EXPECT_NE(answer.find("frame-ancestors 'none'"), std::string::npos) << each.what;
  }
}

// While a desktop drill holds the class's lock, the page and the calls that
// need no file answer at once; the saves wait in a bounded queue, the rest are
// told when to try again, and the waiting ones go through once it is free.
TEST_F(HostileNetwork, aStuckLockHoldsUpOnlyTheSavesAndTheyWaitInABoundedQueue) {
  start();
  std::filesystem::create_directories(data());
  std::ofstream(data() / "students.rec").flush();
  const int fd = ::open((data() / "students.rec").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  constexpr int kSaves = 60;
  std::vector<std::future<std::pair<int, std::string>>> saves;
  for (int i = 0; i < kSaves; ++i)
    saves.push_back(std::async(std::launch::async, [this, i] {
      // From a machine of its own, as a class's pupils are.
      RawConnection pupil(stranger(i), port());
      const std::string key = std::to_string(3000 + i);
      const std::string form = "key=" + key + "&name=P";
      pupil.send(request(
          "POST /api/pupil HTTP/1.1\r\nContent-Length: " + std::to_string(form.size()) + "\r\n",
          form));
      const std::string signedIn = pupil.readAnswer(10.0);
      const std::size_t at = signedIn.find("Set-Cookie: ");
      if (at == std::string::npos) return std::pair{0, std::string()};
      const std::string cookie = signedIn.substr(at + 12, signedIn.find(';', at) - at - 12);
      const std::string record = recordOf(key, "P", 1, 1);
      pupil.send(
          request("PUT /api/records/1 HTTP/1.1\r\nCookie: " + cookie + "\r\nContent-Length: 54\r\n",
                  record));
      const std::string saved = pupil.readAnswer(30.0);
      const std::size_t retry = saved.find("Retry-After: ");
      return std::pair{server_test::statusOf(saved),
                       retry == std::string::npos ? "" : saved.substr(retry + 13, 1)};
    }));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  for (const char* path : {"/", "/index.html", "/api/class"}) {
    PageClient browser(port());
    const auto start = Clock::now();
    const auto got = browser.http().Get(path);
    ASSERT_TRUE(got) << path;
    EXPECT_EQ(got->status, 200) << path;
    EXPECT_LT(secondsSince(start), 0.5) << path;
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
  int kept = 0;
  int busy = 0;
  int placed = 0;  // a save at a place another took first
  for (auto& save : saves) {
    const auto [status, retry] = save.get();
    kept += status == 200;
    placed += status == 409;
    if (status == 503) {
      ++busy;
      EXPECT_FALSE(retry.empty());
    }
  }
  EXPECT_GE(busy, 1) << "the waiting saves were not bounded";
  EXPECT_GE(kept, 1);
  EXPECT_EQ(kept + busy + placed, kSaves);
}

// The class's records, even as places, are for its signed-in pupils alone.
TEST_F(HostileNetwork, theRecordsAreForASignedInPupilOnly) {
  std::filesystem::create_directories(data());
  std::ofstream(data() / "students.rec") << recordOf("2002", "BEA", 10, 9);
  start();
  PageClient nobody(port());
  const auto refused = nobody.records();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(refused->body.find(std::string(22, '\0')), std::string::npos);
  PageClient ann(port());
  ASSERT_EQ(ann.signIn("1001", "ANN")->status, 200);
  EXPECT_EQ(ann.records()->body.size(), 54u);
}

}  // namespace
