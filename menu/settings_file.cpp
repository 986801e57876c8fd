/*
 * Turns "name = value" text into changes to the launcher's options, and writes a printer choice
 * back into such text. Reading cuts the text into lines, splits each at its equals sign and
 * overwrites the matching option, so the order of calls decides which setting wins. Writing uses
 * the same splitting to find the printer lines, so both directions agree on what counts as one. No
 * state is kept between calls; all of it is in the caller's options and the file.
 */
#include "menu/settings_file.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace menu {

namespace {

// The largest settings file read: a few lines are expected, and a wrong path
// (a device, a huge file) must not be read to its end.
constexpr std::streamsize kMaxSettingsBytes = 64 * 1024;

// The result is a view into `text`, so the caller's characters must outlive it. The carriage
// return is in the set so that files with CRLF line ends read the same.
std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The views point into the raw line and stay empty unless it is a well-formed setting.
struct Line {
  std::string_view name;
  std::string_view value;
  bool setting = false;  // false for blank and comment lines
  bool wellFormed = true;
};

Line splitLine(std::string_view raw) {
  Line line;
  const std::string_view text = trimmed(raw);
  if (text.empty() || text.front() == '#') return line;
  line.setting = true;
  // The first equals sign splits, so "data = a=b" gives the name "data" and the value "a=b".
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) {
    line.wellFormed = false;
    return line;
  }
  line.name = trimmed(text.substr(0, equals));
  line.value = trimmed(text.substr(equals + 1));
  return line;
}

// A commented-out "# printer = x" is no setting and gives false, so rewriting the file keeps it.
bool isPrinterLine(std::string_view raw) {
  const Line line = splitLine(raw);
  return line.setting && (line.name == "printer" || line.name == "printer-raw");
}

// "~/lessons" with HOME=/home/u gives /home/u/lessons, and "~" or "~/" the home folder itself.
// Without HOME, or for a form such as "~name", the text is taken as it stands.
std::filesystem::path expandHome(std::string_view value) {
  if (value == "~" || value.starts_with("~/")) {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
      std::filesystem::path folder(home);
      return value.size() > 2 ? folder / value.substr(2) : folder;
    }
  }
  return std::filesystem::path(value);
}

// Empty lines are kept, so an index plus one is the line number in the file. A final newline adds
// no empty line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    result.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

}  // namespace

std::filesystem::path settingsFilePath() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0')
    return std::filesystem::path(xdg) / "fractions" / "settings";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::filesystem::path(home) / ".config" / "fractions" / "settings";
  return {};
}

std::vector<std::string> applySettings(std::string_view text, Options& options) {
  std::vector<std::string> problems;
  // Holds the strings that each split line's views point into, so it must live through the loop.
  const std::vector<std::string> all = lines(text);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Line line = splitLine(all[i]);
    if (!line.setting) continue;
    const std::string where = "line " + std::to_string(i + 1) + ": ";
    if (!line.wellFormed) {
      problems.push_back(where + "not \"name = value\"");
      continue;
    }
    const std::string value(line.value);
    if (line.name == "data") {
      if (value.empty()) {
        problems.push_back(where + "data needs a folder");
        continue;
      }
      options.dataFolder = expandHome(value);
    } else if (line.name == "paper") {
      if (value != "a4" && value != "letter") {
        problems.push_back(where + "paper takes a4 or letter, not " + value);
        continue;
      }
      options.paper = value;
    } else if (line.name == "printer" || line.name == "printer-raw") {
      // A bad name leaves the choice as it was, not half changed.
      Options tried = options;
      tried.printer = value;
      std::string error;
      const std::string option = "--" + std::string(line.name);
      if (!printerChoice(option, tried, error)) {
        // The message loses its first two characters, matching the dashes put before the name
        // above; substr would throw on a message shorter than that.
        problems.push_back(where + error.substr(2));
        continue;
      }
      options.printer = tried.printer;
      options.printerRaw = tried.printerRaw;
    } else {
      problems.push_back(where + "no setting is called \"" + std::string(line.name) + "\"");
    }
  }
  return problems;
}

std::vector<std::string> applySettingsFile(const std::filesystem::path& path, Options& options) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text(static_cast<std::size_t>(kMaxSettingsBytes), '\0');
  in.read(text.data(), kMaxSettingsBytes);
  // A file shorter than the buffer ends the read with eof and fail set, which is normal; only
  // bad() below counts as a read error.
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return {"cannot be read"};
  return applySettings(text, options);
}

std::optional<std::string> rememberPrinter(const std::filesystem::path& path,
                                           const Options& options) {
  std::string old;
  {
    std::ifstream in(path, std::ios::binary);
    if (in) old.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string choice = std::string(options.printerRaw ? "printer-raw" : "printer") + " = " +
                             (options.printer.empty() ? "none" : options.printer);

  std::string text;
  if (old.empty()) text = "# Settings of the fraction lessons; see fractions(1).\n";
  // Set once the choice is written: with "printer = A", "paper = a4", "printer-raw = B" and the
  // new choice C, the result is "printer = C", "paper = a4".
  bool placed = false;
  for (const std::string& line : lines(old)) {
    if (isPrinterLine(line)) {
      if (!placed) text += choice + "\n";
      placed = true;
      continue;
    }
    text += line + "\n";
  }
  if (!placed) text += choice + "\n";

  std::error_code code;
  // A failure here is not checked, because opening the new file below then fails and reports it.
  std::filesystem::create_directories(path.parent_path(), code);
  // The new file is in the same folder as the old one, so the rename stays within one file system
  // and replaces the settings in one step.
  const std::filesystem::path partial =
      path.parent_path() / ("." + path.filename().string() + ".new");
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a full disk shows in the check that follows.
    out.close();
    if (!out) {
      std::filesystem::remove(partial, code);
      return "cannot write " + partial.string();
    }
  }
  std::filesystem::rename(partial, path, code);
  if (code) {
    // The text is taken first because the remove below overwrites `code`.
    const std::string why = code.message();
    std::filesystem::remove(partial, code);
    return "cannot replace " + path.string() + ": " + why;
  }
  return std::nullopt;
}

}  // namespace menu
