/*
 * Keeps finished tests in a locked outbox file and delivers them to the class server. New journal
 * lines are appended and synced by linesAppended, then sendWaiting reads the outbox, posts the
 * lines meant for this server under the right pupil's session, and rewrites the outbox without
 * those that are settled. The mutex calling_ guards the connection, the session and the away time
 * during a conversation, while the file lock is held just for the short reads and writes around
 * it. Since sendWaiting takes both locks itself, a caller must hold neither. Reading the record
 * file sends first, then fetches the pupil's records.
 */
#include "platform/desktop/class_server_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/code_page_437.h"
#include "platform/data_folder.h"
#include "platform/posix_io.h"

namespace platform {

namespace {

// A year of a class's tests waiting is far below this.
constexpr std::size_t kMaxOutbox = 16u << 20;
// A server that took its whole time to fail is left alone this long: the
// next save goes straight to the outbox instead of waiting again.
constexpr double kAwaySeconds = 30;
// The record file's fields, as the journal names a pupil.
constexpr std::size_t kKeyWidth = 15;
constexpr std::size_t kNameWidth = 7;

// Steady time, so that setting the computer's clock neither shortens nor stretches the pause kept
// in awayUntil_.
double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Splits at tabs and keeps empty fields: "a", tab, tab, "b" gives three fields, and an empty line
// gives one empty field. The views point into the caller's text, which must outlive them.
std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// UTF-8 back to code page 437, as the server signs a pupil in; a character
// the code page lacks cannot be in a line the drill wrote.
std::string codePage437Of(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    char32_t c = lead;
    std::size_t length = 1;
    // The lead byte tells the length, and the bounds check keeps a sequence cut off at the end
    // from being read past it. For example C3 A9 gives (3 << 6) | 0x29 = 0xE9, an e with an acute
    // accent, which the code page has at 130.
    if (lead >= 0xE0 && i + 2 < text.size()) {
      c = ((lead & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
      length = 3;
    } else if (lead >= 0xC0 && i + 1 < text.size()) {
      c = ((lead & 0x1F) << 6) | (text[i + 1] & 0x3F);
      length = 2;
    }
    i += length;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    char byte = '?';
    for (std::size_t k = 0; k < kCodePage437UpperHalf.size(); ++k)
      if (kCodePage437UpperHalf[k] == c) byte = static_cast<char>(128 + k);
    out.push_back(byte);
  }
  return out;
}

// As the record file stores a typed field: cut to its width, trailing blanks off.
std::string stored(std::string_view typed, std::size_t width) {
  // The cut comes before the trimming, so a blank left at the new end goes too: at width 7, "Mary
  // A Jones" becomes "Mary A " and then "Mary A".
  std::string text(typed.substr(0, width));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The outbox, opened and locked, once it is sure to be the file at its name:
// a writer that waited while another replaced it holds the old one.
class HeldOutbox {
 public:
  explicit HeldOutbox(int folder) : folder_(folder) {
    // Another process may replace the file between the open and the lock, so each try opens the
    // name afresh. The limit keeps a file that is replaced over and over from holding the program
    // here for ever.
    for (int tries = 0; tries < 100; ++tries) {
      const int fd = openMakingIfMissing(folder, kOutboxFileName,
                                         O_RDWR | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) {
        error_ = errno;
        return;
      }
      // A signal can interrupt the wait for the lock; any other failure ends the loop as well.
      while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
      struct stat held {};
      struct stat named {};
      // Device and inode together identify a file. If they differ from those now at the name, the
      // lock is on a file already replaced, and lines added to it would be lost.
      if (::fstat(fd, &held) == 0 &&
          ::fstatat(folder, kOutboxFileName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
        fd_ = fd;
        return;
      }
      ::close(fd);
    }
    // Each try found the name changed, and no call left an errno that says so.
    error_ = EAGAIN;
  }
  // Closing the descriptor also gives up the lock, so the outbox is held exactly as long as this
  // object lives.
  ~HeldOutbox() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldOutbox(const HeldOutbox&) = delete;
  HeldOutbox& operator=(const HeldOutbox&) = delete;

  // "" or why not.
  std::string failure() const {
    return fd_ >= 0 ? "" : std::string("the outbox cannot be opened: ") + std::strerror(error_);
  }
  std::string read(std::string& bytes) const {
    if (std::string why = readWholePlainFile(fd_, kMaxOutbox, bytes); !why.empty())
      return "the outbox cannot be read: " + why;
    return "";
  }
  // Adds `lines`, in one write, synced.
  std::string add(const std::string& lines) const {
    // The data must reach the disk before the caller goes on to the network, so that a crash
    // during the sending does not lose the result.
    if (!writeAll(fd_, lines) || ::fdatasync(fd_) != 0)
      return std::string("the outbox cannot be written: ") + std::strerror(errno);
    return "";
  }
  // The outbox made `bytes`, written aside and put in its place whole.
  std::string replace(const std::string& bytes) const {
    AsideFile aside;
    // The new content is synced before it takes the name, so a crash leaves either the old outbox
    // or the whole new one. The lock stays on the old file; a writer waiting for it then finds
    // another inode at the name and opens again.
    if (!aside.create(folder_, kOutboxFileName, 0666) || !writeAll(aside.fd(), bytes) ||
        ::fsync(aside.fd()) != 0 || !aside.close() || !aside.replace(kOutboxFileName))
      return std::string("the outbox cannot be written: ") + std::strerror(errno);
    return "";
  }

 private:
  int folder_;
  int fd_ = -1;
  int error_ = 0;
};

std::vector<std::string> linesOf(std::string_view bytes) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    // A line cut short (a kill mid-write) ends in no LF: it is no result.
    if (end == std::string_view::npos) break;
    // Blank lines are skipped: "a", LF, LF, "b", LF, "c" gives "a" and "b", the last being
    // unfinished.
    if (end > 0) lines.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

// Touches neither the network nor the folder. The descriptor is borrowed and is not closed here.
ClassServerStore::ClassServerStore(ClassServer server, std::function<void(std::string)> notice,
                                   int folder)
    : server_(std::move(server)), notice_(std::move(notice)), folder_(folder) {}

// The background thread uses this object, so it must end before the members go. Destruction can
// therefore wait through the calls that thread still has to make.
ClassServerStore::~ClassServerStore() {
  if (background_.joinable()) background_.join();
}

// Made at the first call that needs it. Callers hold calling_, which keeps two threads from making
// it at once.
ServerConnection& ClassServerStore::connection() {
  if (!connection_) connection_ = std::make_unique<ServerConnection>(server_);
  return *connection_;
}

// An empty notice is allowed. It is called with calling_ released, so a slow notice does not hold
// up another thread's sending.
void ClassServerStore::tell(const std::string& text) {
  if (notice_) notice_(text);
}

// Waits for a conversation in progress, since sendWaiting refers to these strings while it works.
// The session is left alone: signInAs sees the changed pupil at the next call.
void ClassServerStore::studentSignedIn(const std::string& key, const std::string& name) {
  const std::lock_guard<std::mutex> held(calling_);
  pupilKey_ = key;
  pupilName_ = name;
}

std::optional<ServerAnswer> ClassServerStore::signInAs(std::string_view key,
                                                       std::string_view name) {
  const std::string who = std::string(key) + '\t' + std::string(name);
  if (signedInAs_ == who) return std::nullopt;
  // Forgotten before the attempt, so that a failed sign-in cannot leave the former pupil's name
  // standing for a session that may no longer be theirs.
  signedInAs_.clear();
  ServerAnswer answer = connection().signIn(key, name, kServerSeconds);
  if (answer.answered() && answer.status == 200) {
    signedInAs_ = who;
    return std::nullopt;
  }
  return answer;
}

void ClassServerStore::sendWaitingSoon() {
  // The thread stays joinable after it has finished, so later calls do nothing: one background
  // sending for each store.
  if (background_.joinable()) return;
  background_ = std::thread([this] {
    const Sent sent = sendWaiting();
    if (sent.kept > 0)
      std::fprintf(stderr,
                   "fractions: %d result%s kept on this computer went to the class server\n",
                   sent.kept, sent.kept == 1 ? "" : "s");
    if (sent.waiting > 0)
      std::fprintf(stderr, "fractions: %d result%s still wait%s for the class server %s: %s\n",
                   sent.waiting, sent.waiting == 1 ? "" : "s", sent.waiting == 1 ? "s" : "",
                   server_.shown().c_str(), sent.fault.c_str());
  });
}

ClassServerStore::Sent ClassServerStore::sendWaiting() {
  const std::lock_guard<std::mutex> held(calling_);
  Sent sent;
  std::string bytes;
  {
    // The lock is let go before any network call, so other programs can add results while the
    // server is slow.
    const HeldOutbox outbox(folder_);
    if (std::string why = outbox.failure(); !why.empty()) {
      sent.fault = why;
      return sent;
    }
    if (std::string why = outbox.read(bytes); !why.empty()) {
      sent.fault = why;
      return sent;
    }
  }
  // The closing tab makes the class code match whole: class "7" does not take the lines of class
  // "7B". Lines for other servers or classes stay in the outbox untouched.
  const std::string target = server_.address + '\t' + server_.classCode + '\t';
  std::vector<std::string> mine;
  for (std::string& line : linesOf(bytes))
    if (line.starts_with(target)) mine.push_back(std::move(line));
  if (mine.empty()) return sent;
  // Within the pause nothing is called; the lines count as waiting, with the reason remembered
  // from the failure.
  if (nowSeconds() < awayUntil_) {
    sent.waiting = static_cast<int>(mine.size());
    sent.fault = awayWhy_;
    return sent;
  }

  // Settled lines are remembered by their text, not their position, because the outbox may have
  // changed by the time it is rewritten.
  std::set<std::string> done;
  // The journal's key and name are compared with the typed ones in their stored form, or a long
  // name would not match its own results.
  const std::string ownKey = stored(pupilKey_, kKeyWidth);
  const std::string ownName = stored(pupilName_, kNameWidth);
  bool stopped = false;
  for (const std::string& line : mine) {
    const std::string_view result = std::string_view(line).substr(target.size());
    const std::vector<std::string_view> fields = fieldsOf(result);
    if (fields.size() < 7) {
      // No line the drill wrote: nothing the server could keep.
      done.insert(line);
      continue;
    }
    const std::string key = codePage437Of(fields[2]);
    const std::string name = codePage437Of(fields[3]);
    // The pupil at the lessons as typed, so that their user.dat goes on the
    // same session; another's result as the journal names them.
    const bool own = !pupilKey_.empty() && key == ownKey && name == ownName;
    const std::string& signKey = own ? pupilKey_ : key;
    const std::string& signName = own ? pupilName_ : name;
    ServerAnswer answer;
    // The second attempt is for a 401 alone: clearing signedInAs_ makes signInAs open a new
    // session. A second 401 leaves the loop as the answer, and the line waits.
    for (int attempt = 0; attempt < 2; ++attempt) {
      // A sign-in refused decides as the result's own answer would.
      if (std::optional<ServerAnswer> refused = signInAs(signKey, signName)) {
        answer = std::move(*refused);
        break;
      }
      // The address and class are left out, and the LF that linesOf took off is put back.
      answer = connection().call("POST", "api/results", std::string(result) + "\n",
                                 "text/plain; charset=utf-8", kServerSeconds);
      // A server started again has forgotten the session.
      if (answer.answered() && answer.status == 401) {
        signedInAs_.clear();
        continue;
      }
      break;
    }
    if (answer.answered() && answer.status == 200) {
      // A kept line is settled at once, so a failure further on does not bring it back.
      done.insert(line);
      ++sent.kept;
      continue;
    }
    const std::string reason = reasonOf(answer);
    if (answer.answered() && (answer.status == 400 || answer.status == 403)) {
      // Refused for good: sending it again changes nothing. The drill's
      // journal in the data folder still has it.
      done.insert(line);
      ++sent.refused;
      sent.fault = "the class server refused a result: " + reason;
      continue;
    }
    if (answer.kind == ServerAnswer::Kind::Untrusted) {
      sent.fault = "the class server's certificate is not trusted: " + reason;
    } else if (!answer.answered() || answer.status >= 500) {
      sent.fault = "the class server cannot be reached: " + reason;
    } else {
      sent.fault = "the class server refused a result: " + reason;
    }
    if (answer.slow || answer.kind == ServerAnswer::Kind::Untrusted) {
      // A failure that came quickly sets no pause, as trying again at the next save costs little
      // time.
      awayUntil_ = nowSeconds() + kAwaySeconds;
      awayWhy_ = sent.fault;
    }
    // The next sending signs in afresh rather than trust a session that was in use when a call
    // failed.
    signedInAs_.clear();
    // The first line that must wait ends the sending: those after it would likely meet the same
    // trouble, each with its own wait.
    stopped = true;
    break;
  }
  // With five lines, two kept, one refused for good and the fourth failing, 5 - 3 = 2 still wait.
  sent.waiting = static_cast<int>(mine.size() - done.size());
  if (!stopped) awayUntil_ = 0;
  if (done.empty()) return sent;

  // Locked and read again, because lines may have been added during the calls. Writing back the
  // first reading would drop them.
  const HeldOutbox outbox(folder_);
  std::string now;
  if (outbox.failure().empty() && outbox.read(now).empty()) {
    std::string left;
    for (const std::string& line : linesOf(now))
      if (done.count(line) == 0) left += line + "\n";
    // Another program may have removed the same lines already; then there is nothing to write.
    if (left != now) {
      if (std::string why = outbox.replace(left); !why.empty())
        std::fprintf(stderr, "fractions: %s; the results sent stay in it\n", why.c_str());
    }
  }
  return sent;
}

Result<void> ClassServerStore::linesAppended(const std::string& name, std::int64_t /*offset*/,
                                             std::string_view bytes) {
  // Other appended files are not results and are left alone.
  if (name != journalNameFor(kRecordFileName)) return {};
  std::string lines;
  const std::string target = server_.address + '\t' + server_.classCode + '\t';
  // The journal's heading line, which starts with "time", is not a test and is passed over.
  for (const std::string& line : linesOf(bytes))
    if (!line.starts_with("time\t")) lines += target + line + "\n";
  if (lines.empty()) return {};
  {
    // This block must end before sendWaiting, which opens and locks the outbox anew: a second lock
    // through another descriptor would wait for this one for ever. If the line cannot be stored,
    // the error is returned and nothing is sent.
    const HeldOutbox outbox(folder_);
    if (std::string why = outbox.failure(); !why.empty()) return fail(std::move(why));
    if (std::string why = outbox.add(lines); !why.empty()) return fail(std::move(why));
  }
  const Sent sent = sendWaiting();
  if (sent.refused > 0) {
    std::fprintf(stderr, "fractions: %s (%s)\n", sent.fault.c_str(), server_.shown().c_str());
    tell("The class server refused a result: " + sent.fault.substr(sent.fault.find(": ") + 2) +
         ". Please tell your teacher.");
  } else if (sent.waiting > 0) {
    std::fprintf(stderr, "fractions: %s (%s); the result waits in %s\n", sent.fault.c_str(),
                 server_.shown().c_str(), kOutboxFileName);
    const bool untrusted = sent.fault.find("certificate") != std::string::npos;
    const bool refusing = sent.fault.find("refused") != std::string::npos;
    tell(untrusted  ? "The class server's certificate is not trusted: your result waits on this "
                      "computer. Please tell your teacher."
         : refusing ? "The class server refused the result (" +
                          sent.fault.substr(sent.fault.find(": ") + 2) +
                          "): it waits on this computer. Please tell your teacher."
                    : "The class server cannot be reached: your result waits on this computer "
                      "and goes to the server later.");
  }
  // A save succeeds even when the server is away, since the result is already synced in the
  // outbox.
  return {};
}

Result<void> ClassServerStore::fileReplaced(const std::string& name) {
  if (name != kUserFileName) return {};
  const OwnedFd fd(openWithoutWaiting(folder_, kUserFileName, O_RDONLY));
  std::string line;
  if (fd.get() < 0 || !readWholePlainFile(fd.get(), 4096, line).empty()) return {};
  // The class's last student: worth no wait of its own, and nothing to keep
  // for later, when a later student's line would be newer.
  const std::lock_guard<std::mutex> held(calling_);
  // Without a pupil there is no one to sign in as, and during the pause a save should not wait
  // again.
  if (pupilKey_.empty() || nowSeconds() < awayUntil_) return {};
  std::string why;
  if (std::optional<ServerAnswer> refused = signInAs(pupilKey_, pupilName_)) {
    why = reasonOf(*refused);
    if (refused->slow) awayUntil_ = nowSeconds() + kAwaySeconds;
  } else {
    const ServerAnswer answer =
        connection().call("PUT", "api/user.dat", line, "application/octet-stream", kServerSeconds);
    if (!answer.answered() || answer.status != 200) why = reasonOf(answer);
    // The pause is shared with the results, so a server slow here is also spared by the next
    // sending.
    if (answer.slow) awayUntil_ = nowSeconds() + kAwaySeconds;
  }
  if (!why.empty()) {
    awayWhy_ = "the class server cannot be reached: " + why;
    std::fprintf(stderr, "fractions: the class server did not take %s: %s\n", kUserFileName,
                 why.c_str());
  }
  return {};
}

Result<void> ClassServerStore::fileToBeRead(const std::string& name) {
  if (name != kRecordFileName) return {};
  // Sent first, so that the records fetched below already include the tests taken here. It takes
  // calling_ itself, so it must run before the lock below.
  const Sent sent = sendWaiting();
  if (sent.waiting > 0) {
    // The server has not got every result shown here yet: what is here stays.
    std::fprintf(stderr, "fractions: %s (%s)\n", sent.fault.c_str(), server_.shown().c_str());
    tell("The class server cannot be reached: this is your progress as this computer has it.");
    return {};
  }
  std::string view;
  std::string why;
  {
    // Held for the conversation alone; the notice and the file writing come after it is released.
    const std::lock_guard<std::mutex> held(calling_);
    if (pupilKey_.empty()) return {};
    if (nowSeconds() < awayUntil_) {
      why = awayWhy_;
    } else {
      ServerAnswer answer;
      // As in sendWaiting, one more try after a 401, with a new sign-in.
      for (int attempt = 0; attempt < 2; ++attempt) {
        if (std::optional<ServerAnswer> refused = signInAs(pupilKey_, pupilName_)) {
          answer = std::move(*refused);
          break;
        }
        answer = connection().call("GET", "api/records", "", "", kServerSeconds);
        if (answer.answered() && answer.status == 401) {
          signedInAs_.clear();
          continue;
        }
        break;
      }
      if (answer.answered() && answer.status == 200) {
        view = std::move(answer.body);
      } else {
        why = answer.kind == ServerAnswer::Kind::Untrusted
                  ? "the class server's certificate is not trusted: " + reasonOf(answer)
                  : reasonOf(answer);
      }
    }
  }
  // On any failure the record file is left as it is, and success is returned so that the screen
  // can still show it.
  if (!why.empty()) {
    std::fprintf(stderr, "fractions: the class server %s did not show the records: %s\n",
                 server_.shown().c_str(), why.c_str());
    tell("The class server cannot be reached: this is your progress as this computer has it.");
    return {};
  }
  // The server's view in the place of this computer's, under the lock the
  // programs take, in one write.
  const OwnedFd fd(openMakingIfMissing(folder_, kRecordFileName,
                                       O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0)
    return fail(std::string("cannot open ") + kRecordFileName + ": " + std::strerror(errno));
  // The file was opened without being emptied, because before this lock another program may still
  // be reading or writing it.
  while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
  }
  // Written from the start, then cut to length: 200 new bytes over 300 old ones would otherwise
  // leave 100 stale bytes behind. A short write counts as a failure.
  if (::pwrite(fd.get(), view.data(), view.size(), 0) != static_cast<ssize_t>(view.size()) ||
      ::ftruncate(fd.get(), static_cast<off_t>(view.size())) != 0)
    return fail(std::string("cannot write ") + kRecordFileName + ": " + std::strerror(errno));
  return {};
}

}  // namespace platform
