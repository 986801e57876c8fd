#include "classfiles/printouts_note.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <system_error>

#include "platform/data_folder.h"
#include "platform/local_time.h"
#include "platform/posix_io.h"

namespace classfiles {

namespace {

std::string localTimeText(std::filesystem::file_time_type when) {
#if defined(__EMSCRIPTEN__)
  // The browser build's standard library cannot convert between the clocks:
  // both are read now, which is near enough for a time of day in seconds.
  const auto system = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      when - std::chrono::file_clock::now() + std::chrono::system_clock::now());
#else
  const auto system = std::chrono::file_clock::to_sys(when);
#endif
  return platform::readableStamp(system);
}

std::string worksheetsLine(long kept, std::string_view where, const std::string& lastWhen) {
  if (kept == 0) return "Worksheets: none kept yet in " + std::string(where) + "\n";
  std::string line = "Worksheets: " + std::to_string(kept) + " kept in " + std::string(where);
  if (!lastWhen.empty()) line += ", the last on " + lastWhen;
  return line + "\n";
}

std::string unreadableLine(const std::filesystem::path& folder, const std::string& why) {
  return "Worksheets: the printouts in " + folder.string() + " cannot be read (" + why +
         "), so they are not counted\n";
}

// "2026-12-20 09:20:00" from a printout named "2026-12-20_09-20-00[_002].prn";
// "" for a name of any other form.
std::string stampOfName(std::string_view name) {
  constexpr std::string_view kForm = "0000-00-00_00-00-00";
  if (name.size() < kForm.size()) return "";
  std::string when(name.substr(0, kForm.size()));
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    const bool digit = when[i] >= '0' && when[i] <= '9';
    if (kForm[i] == '0' ? !digit : when[i] != kForm[i]) return "";
  }
  when[10] = ' ';
  when[13] = ':';
  when[16] = ':';
  return when;
}

}  // namespace

std::string keptWorksheetsLine(const std::vector<std::string>& names, std::string_view where) {
  long kept = 0;
  std::string last;
  for (const std::string& name : names) {
    if (!name.ends_with(".prn")) continue;
    ++kept;
    if (!stampOfName(name).empty()) last = std::max(last, name);
  }
  return worksheetsLine(kept, where, stampOfName(last));
}

std::string printoutsFooter(const std::filesystem::path& dataFolder) {
  const std::filesystem::path folder = dataFolder / platform::kPrintoutsFolder;
  long kept = 0;
  // Not file_time_type{}: that is the clock's epoch, which lies after every
  // file's time on some libraries (2174 on GCC's).
  std::filesystem::file_time_type newest = std::filesystem::file_time_type::min();
  std::error_code code;
  std::error_code unread;
  for (std::filesystem::directory_iterator entry(folder, unread), end; !unread && entry != end;
       entry.increment(unread)) {
    if (entry->path().extension() != ".prn" || !entry->is_regular_file(code)) continue;
    ++kept;
    newest = std::max(newest, entry->last_write_time(code));
  }
  // A folder this account may not read is not one without worksheets.
  if (unread && unread != std::errc::no_such_file_or_directory)
    return unreadableLine(folder, unread.message());
  std::string footer = worksheetsLine(kept, folder.string(), kept > 0 ? localTimeText(newest) : "");

  // Lines of "when<TAB>printer<TAB>job"; a damaged one is not counted. Any
  // account of a class may put something else at its name: a named pipe
  // would hold the report, a link show a classmate's file; either is said
  // to be unreadable, as a log this account may not read is.
  const auto unreadable = [&](const std::string& why) {
    return footer + "Sent to a printer: " + platform::kSentLogName + " cannot be read: " + why +
           "\n";
  };
  const std::string logName = (folder / platform::kSentLogName).string();
  const platform::OwnedFd log(platform::openWithoutWaiting(logName.c_str(), O_RDONLY | O_NOFOLLOW));
  if (log.get() < 0) {
    if (errno == ENOENT) return footer;
    return unreadable(platform::openRefusal(AT_FDCWD, logName.c_str(), errno));
  }
  struct stat status {};
  if (std::string why = platform::plainFileRefusal(log.get(), status); !why.empty())
    return unreadable(why);
  long sent = 0;
  std::string lastWhen;
  std::string lastPrinter;
  const auto count = [&](std::string_view line) {
    const std::size_t first = line.find('\t');
    const std::size_t second = first == std::string_view::npos ? first : line.find('\t', first + 1);
    if (second == std::string_view::npos || second == first + 1) return;
    ++sent;
    lastWhen = line.substr(0, first);
    lastPrinter = line.substr(first + 1, second - first - 1);
  };
  std::string pending;
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = ::read(log.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return unreadable(std::strerror(errno));
    if (got == 0) break;
    pending.append(chunk, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
      count(std::string_view(pending).substr(start, end - start));
    pending.erase(0, start);
  }
  if (!pending.empty()) count(pending);
  if (sent > 0) {
    footer += "Sent to a printer: " + std::to_string(sent) + ", the last to " + lastPrinter +
              " on " + lastWhen + "\n";
  }
  return footer;
}

}  // namespace classfiles
