// The launcher's command line as a user meets it: --help and the manual page
// list every option the parser takes and every key the window takes, and the
// messages name the command the user ran.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kit/help.h"
#include "menu/options.h"
#include "tests/e2e/harness.h"

namespace {

namespace fs = std::filesystem;

struct Ended {
  std::optional<int> status;
  std::string output;  // standard output and error
};

// Runs the real launcher as `command` (a link of that name to it) to its end.
Ended runAs(const std::string& command, const std::vector<std::string>& arguments) {
  e2e::TempFolder folder;
  const fs::path link = folder.path() / command;
  fs::create_symlink(e2e::programFolder() / "menu", link);
  e2e::RunningProgram run(link, arguments, folder.path());
  Ended ended;
  ended.status = run.waitExit(30);
  ended.output = run.errorOutput();
  return ended;
}

std::string readWhole(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The manual page's section `name`, as the text it shows: font changes and
// the requests' names gone, "\-" a plain hyphen.
std::string manSection(const std::string& page, const std::string& name) {
  const std::size_t start = page.find("\n.SH " + name + "\n");
  if (start == std::string::npos) return "";
  const std::size_t end = page.find("\n.SH ", start + 1);
  std::string text = page.substr(start, end == std::string::npos ? end : end - start);
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  return text;
}

// The options the manual page describes: the first word of each heading
// (the line after .TP) that starts with "--".
std::set<std::string> manOptionHeadings(const std::string& options) {
  std::set<std::string> names;
  const std::regex heading(R"(\n\.TP\n\.[BIR]+ "?(--[a-z-]+))");
  for (std::sregex_iterator it(options.begin(), options.end(), heading), end; it != end; ++it)
    names.insert((*it)[1]);
  return names;
}

// The options --help describes: the first word of each line that starts with
// two blanks and "--".
std::set<std::string> helpOptionLines(const std::string& help) {
  std::set<std::string> names;
  const std::regex line(R"((^|\n)  (--[a-z-]+))");
  for (std::sregex_iterator it(help.begin(), help.end(), line), end; it != end; ++it)
    names.insert((*it)[2]);
  return names;
}

TEST(CommandLine, helpAndTheManualPageListEveryOptionOfTheParserAndEveryKey) {
  const Ended help = runAs("fractions", {"--help"});
  ASSERT_EQ(help.status, 0) << help.output;
  const std::string page = readWhole(FRACTIONS_MAN_PAGE);
  const std::string synopsis = manSection(page, "SYNOPSIS");
  const std::string options = manSection(page, "OPTIONS");
  const std::string keys = manSection(page, "KEYS");
  ASSERT_FALSE(synopsis.empty() || options.empty() || keys.empty()) << "sections not found";
  const std::string usage = help.output.substr(0, help.output.find("\n\n"));

  std::set<std::string> parsed;
  for (const menu::OptionRow& row : menu::optionRows()) {
    const std::string name(row.name);
    SCOPED_TRACE(name);
    parsed.insert(name);
    EXPECT_NE(usage.find(name), std::string::npos) << "the usage line";
    EXPECT_NE(synopsis.find(name), std::string::npos) << "the manual's synopsis";
    // The parser takes what the usage says it takes.
    std::vector<std::string> arguments{name};
    if (!row.value.empty())
      arguments.push_back(name == "--paper" ? "a4" : name == "--server" ? "https://x/" : "x");
    if (name == "--csv") arguments.push_back("--report");
    // The new name and the student it is for go together.
    if (name == "--rename-student") arguments.insert(arguments.end(), {"--to", "x"});
    if (name == "--to") arguments.insert(arguments.end(), {"--rename-student", "x"});
    classfiles::Options parsedOptions;
    std::string error;
    std::vector<const char*> argv{"fractions"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    EXPECT_TRUE(
        menu::parseOptions(static_cast<int>(argv.size()), argv.data(), parsedOptions, error))
        << error;
  }
  // Both ways: nothing described that the parser does not take.
  EXPECT_EQ(helpOptionLines(help.output), parsed);
  EXPECT_EQ(manOptionHeadings(options), parsed);

  // The keys of the help box, and the window's second key for a screenshot.
  std::vector<std::string> windowKeys{"Ctrl+P"};
  for (const kit::help::KeyMeaning& key : kit::help::everywhereKeys())
    windowKeys.emplace_back(key.key);
  const std::string helpKeys = help.output.substr(help.output.find("Keys in the window:"));
  for (const std::string& key : windowKeys) {
    EXPECT_NE(helpKeys.find(key), std::string::npos) << key << " in --help";
    EXPECT_NE(keys.find(key), std::string::npos) << key << " in the manual";
  }
}

TEST(CommandLine, messagesNameTheCommandTheUserRan) {
  const struct {
    const char* command;
    std::vector<std::string> arguments;
    int status;
    std::string starts;
  } cases[] = {
      {"fractions", {"--no-such"}, 2, "fractions: unknown option --no-such\nUsage: fractions "},
      {"menu", {"--no-such"}, 2, "menu: unknown option --no-such\n"},
      {"fractions", {"--paper", "a5"}, 2, "fractions: --paper takes a4 or letter, not a5\n"},
      {"fractions", {"--data", "empty", "--report"}, 0, "fractions: no student records yet in "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.starts);
    const Ended ended = runAs(c.command, c.arguments);
    EXPECT_EQ(ended.status, c.status);
    EXPECT_EQ(ended.output.substr(0, c.starts.size()), c.starts) << ended.output;
  }
}

}  // namespace
