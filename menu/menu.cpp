#include "menu/menu.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classfiles/records.h"
#include "menu/content.h"
#include "menu/program.h"
#include "platform/class_folder.h"
#include "platform/data_folder.h"
#include "platform/file_store.h"
#include "platform/key_text.h"

namespace menu {

namespace {

constexpr std::string_view kEnter = "\r";
constexpr std::string_view kBackspace = "\b";

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// What the drill's status mark says, in lines that fit beside column 4.
std::array<std::string_view, 2> statusWords(int mark) {
  switch (mark) {
    case kit::SharedBlock::kMastered:
      return {"Status 1: more than four tries and", "at least 80% right. Well done!"};
    case kit::SharedBlock::kTried:
      return {"Status 2: tried, but not yet more", "than four tries with 80% right."};
    default:
      return {"Status 3: not tried yet.", ""};
  }
}

// `name` in the class folder the device holds; as it is, in the current
// folder, for a device that holds none (a test machine left in its own).
std::string inClassFolder(platform::Device& device, const char* name) {
  const platform::ClassFolder* folder = device.classFolder();
  return folder != nullptr ? folder->pathOf(name) : name;
}

}  // namespace

namespace {

// What the name field takes, as ranges of key texts: its characters, and
// Enter, Backspace and Esc.
std::vector<std::pair<std::string, std::string>> nameFieldKeys() {
  std::vector<std::pair<std::string, std::string>> ranges;
  for (const std::string_view key : {kEnter, kBackspace, platform::kEscapeKey})
    ranges.emplace_back(key, key);
  for (int c = 1; c < 256; ++c) {
    if (!classfiles::fieldAccepts(classfiles::FieldKind::Name, static_cast<unsigned char>(c)))
      continue;
    const std::string key(1, static_cast<char>(c));
    if (!ranges.empty() && ranges.back().second.size() == 1 &&
        static_cast<unsigned char>(ranges.back().second[0]) + 1 == c)
      ranges.back().second = key;
    else
      ranges.emplace_back(key, key);
  }
  return ranges;
}

}  // namespace

Menu::Menu(platform::Device& device, kit::SharedBlock& sharedBlock,
           std::vector<kit::Lesson> offered)
    : Kit(device, sharedBlock, kProfile), lessons(std::move(offered)) {}

void Menu::run() {
  // The pictures and texts are the launcher's: whatever came back, ours are drawn.
  fillLauncherEntries(block);
  for (;;) {
    if (block.studentNames[1].empty()) signIn();
    lessonMenu();
  }
}

// --- Text fields ---------------------------------------------------------------

void Menu::showField() {
  moveCursor(fieldRow, fieldColumn);
  std::string shown = fieldText + "_";
  shown.resize(static_cast<std::size_t>(fieldLimit) + 1, ' ');
  showText(shown);
}

void Menu::readField() {
  for (;;) {
    showField();
    keysHelp = fieldKind == classfiles::FieldKind::Name
                   ? "Type your name, then press Enter. Backspace rubs out a letter, Esc goes "
                     "back to the title."
                   : "Type your student number, then press Enter. Backspace rubs out a "
                     "character, Esc goes back to your name.";
    keyOffer.textField = true;
    if (fieldKind == classfiles::FieldKind::Name) keyOffer.ranges = nameFieldKeys();
    keyOffer.fieldText = fieldText;
    keyOffer.fieldLimit = fieldLimit;
    waitForKey();
    const std::string key = lastKey;
    if (key == platform::kEscapeKey) {
      fieldAccepted = false;
      return;
    }
    if (key == kEnter) {
      const std::string text = trimmed(fieldText);
      if (fieldKind == classfiles::FieldKind::Name && text.empty()) {
        beep();
        continue;
      }
      fieldText = text;
      fieldAccepted = true;
      showField();
      // The cursor mark goes once the field is taken.
      moveCursor(fieldRow, fieldColumn + static_cast<int>(fieldText.size()));
      showText(" ");
      return;
    }
    if (key == kBackspace) {
      if (fieldText.empty())
        beep();
      else
        fieldText.pop_back();
      continue;
    }
    const bool typed =
        key.size() == 1 && classfiles::fieldAccepts(fieldKind, static_cast<unsigned char>(key[0]));
    const bool room = static_cast<int>(fieldText.size()) < fieldLimit;
    const bool leadingBlank = key == " " && fieldText.empty();
    if (typed && room && !leadingBlank)
      fieldText += key;
    else
      beep();
  }
}

// --- Screens -------------------------------------------------------------------

namespace {

// The launcher's screens under its backdrop: text rows and columns from 1.
constexpr double kTextColumn = 4;
constexpr double kHeadingRow = 12;
constexpr float kMessageWidth = 34;  // a wrapped message from the heading's row

// The title screen: the welcome, then what the lessons are on three rows.
constexpr double kAboutRow = 14;

// Sign-in: each question with its field indented under it, and the keys.
constexpr double kNameRow = 14;
constexpr int kNameFieldRow = 15;
constexpr double kKeyRow = 17;
constexpr int kKeyFieldRow = 18;
constexpr int kFieldColumn = 6;
constexpr double kKeyNoteRow = 19;
constexpr double kKeysRow = 21;

// Progress: the student's name as a heading, the drill's last test, then
// any other counts two to a row.
constexpr double kProgressColumn = 2;
constexpr double kProgressNameRow = 10;
constexpr double kProgressFirstRow = 12;
constexpr double kOtherResultsRow = 17;
constexpr double kOtherResultsWidth = 19;  // from one column of results to the next

// Starting a lesson: the screen under the heading blanked, and a note.
constexpr double kLoadingRow = 21;

}  // namespace

void Menu::showTitleScreen() {
  showBackdrop();
  moveCursor(kHeadingRow, kTextColumn);
  showLine("Welcome to the fraction lessons!");
  moveCursor(kAboutRow, kTextColumn);
  showLine("Change improper fractions to mixed");
  moveCursor(kAboutRow + 1, kTextColumn);
  showLine("numbers, and print worksheets on");
  moveCursor(kAboutRow + 2, kTextColumn);
  showLine("reducing fractions.");
  // What went wrong at the start, once, before the lessons go on without it.
  for (const std::string& note : startNotes) showFaultAndWait(note);
  startNotes.clear();
  promptToContinue();
  if (lastKey == platform::kEscapeKey) endProgram();
}

void Menu::signIn() {
  for (;;) {
    showTitleScreen();
    std::string name;
    std::string key;
    for (;;) {
      showBackdrop();
      moveCursor(kHeadingRow, kTextColumn);
      showLine("Sign in, please.");
      moveCursor(kNameRow, kTextColumn);
      showLine("Your name:");
      moveCursor(kKeyRow, kTextColumn);
      showLine("Your student number:");
      // Names are kept to their first 7 letters, so only a number of one's
      // own keeps two students of a class apart.
      moveCursor(kKeyNoteRow, kFieldColumn);
      showLine("Your own: no one else may use it.");
      moveCursor(kKeysRow, kTextColumn);
      showLine("Enter takes it, Backspace rubs out,");
      moveCursor(kKeysRow + 1, kTextColumn);
      showLine("Esc goes back.");

      fieldText = name;
      fieldKind = classfiles::FieldKind::Name;
      fieldLimit = classfiles::kNameLimit;
      fieldRow = kNameFieldRow;
      fieldColumn = kFieldColumn;
      readField();
      if (!fieldAccepted) break;  // back to the title screen
      name = fieldText;

      // Drawn again as it stands: the voice asks the new question.
      moveCursor(kKeyRow, kTextColumn);
      showLine("Your student number:");
      fieldText = key;
      fieldKind = classfiles::FieldKind::Key;
      fieldLimit = classfiles::kKeyLimit;
      fieldRow = kKeyFieldRow;
      fieldColumn = kFieldColumn;
      readField();
      key = fieldText;
      if (!fieldAccepted) continue;  // back to the name; both stay as typed

      block.studentNames[1] = name;
      block.studentKeys[1] = key;
      block.recordFileNames[1] = platform::kRecordFileName;
      // Now, not after a whole test that could not be kept.
      if (const platform::Result<void> writable =
              classfiles::recordFileWritable(inClassFolder(device(), platform::kRecordFileName));
          !writable) {
        std::fprintf(stderr, "%s: the record file %s cannot be written: %s\n", programName.c_str(),
                     platform::kRecordFileName, writable.reason().c_str());
        startNotes.push_back(std::string("The record file ") + platform::kRecordFileName +
                             " cannot be written (" + writable.reason() +
                             "): tests are not kept. Please tell your teacher.");
      }
      return;
    }
  }
}

std::vector<std::string> menuLines(std::span<const kit::Lesson> lessons) {
  static constexpr std::array<std::string_view, kOwnMenuLines> kOwnLines = {
      "My progress", "A new student", "Quit"};
  std::vector<std::string> lines;
  for (const kit::Lesson& lesson : lessons.first(std::min(lessons.size(), kMostLessons)))
    lines.push_back(lesson.label);
  lines.insert(lines.end(), kOwnLines.begin(), kOwnLines.end());
  return lines;
}

std::string menuKey(std::size_t index) { return std::to_string(index + 1); }

void Menu::lessonMenu() {
  const std::vector<std::string> lines = menuLines(lessons);
  const std::size_t firstOwn = lines.size() - kOwnMenuLines;
  const std::string lastLineKey = menuKey(lines.size() - 1);
  const int promptRow =
      std::min(kFirstMenuRow + static_cast<int>(lines.size()) + 1, kLowestPromptRow);
  for (;;) {
    showBackdrop();
    moveCursor(12, 4);
    showLine("Hello, " + block.studentNames[1] + "!");
    moveCursor(14, 4);
    showLine("What would you like to do?");
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const double row = kFirstMenuRow + static_cast<double>(i);
      moveCursor(row, kMenuColumn);
      showLine(block.itemLabels[i + 1] + ". " + lines[i]);
      offerRowKey(row, menuKey(i));
    }
    // What sent the pupil back here (a lesson that died), once.
    for (const std::string& note : startNotes) showFaultAndWait(note);
    startNotes.clear();
    moveCursor(promptRow, 4);
    showText("Your choice? (" + menuKey(0) + "-" + lastLineKey + ") ");
    keyRangeLow = menuKey(0);
    keyRangeHigh = lastLineKey;
    readKeyInRange();
    showLine(lastKey);
    const auto chosen = static_cast<std::size_t>(digitValue) - 1;
    if (chosen < firstOwn) {
      startLesson(lessons[chosen].program);
      continue;  // the class folder stayed away: the menu again
    }
    switch (chosen - firstOwn) {
      case 0:
        showProgress();
        break;
      case 1:
        block.studentNames[1].clear();
        block.studentKeys[1].clear();
        return;
      default:
        endProgram();
    }
  }
}

classfiles::RecordFile Menu::readKeptRecordFile() {
  device().files().studentSignedIn(block.studentKeys[1], block.studentNames[1]);
  if (const platform::Result<void> brought =
          device().files().fileToBeRead(platform::kRecordFileName);
      !brought) {
    classfiles::RecordFile file;
    file.unreadable = true;
    file.problems.push_back("the record file cannot be read: " + brought.reason() +
                            "; no record was read");
    return file;
  }
  return classfiles::readRecordFile(inClassFolder(device(), platform::kRecordFileName));
}

bool Menu::classFolderReached() {
  messageRow = kHeadingRow;
  messageColumn = kTextColumn;
  messageWidth = kMessageWidth;
  return reachDataFolder() != DataFolder::GivenUp;
}

void Menu::showProgress() {
  if (!classFolderReached()) return;
  const classfiles::RecordFile file = readKeptRecordFile();
  const classfiles::StudentRecord* record =
      classfiles::findStudent(file, block.studentKeys[1], block.studentNames[1]);

  showBackdrop();
  moveCursor(kProgressNameRow, kProgressColumn);
  showLine("Progress of " + block.studentNames[1]);
  if (record == nullptr && file.unreadable) {
    // The file as a whole: this student's record may be in it, so "No test
    // yet" would not be true.
    static constexpr std::array<std::string_view, 3> kUnreadable = {
        "The record file cannot be read, so", "your progress cannot be shown.",
        "Please tell your teacher."};
    for (std::size_t i = 0; i < kUnreadable.size(); ++i) {
      moveCursor(kProgressFirstRow + static_cast<double>(i), kProgressColumn);
      showLine(kUnreadable[i]);
    }
  } else if (record != nullptr && !record->damage.empty()) {
    // Damage elsewhere in the file is the teacher's to read in the report;
    // this student is told only about their own record.
    static constexpr std::array<std::string_view, 4> kDamaged = {
        "Your record in the file is damaged,", "so it cannot be shown. Please tell",
        "your teacher. The next test you take", "writes it anew."};
    for (std::size_t i = 0; i < kDamaged.size(); ++i) {
      moveCursor(kProgressFirstRow + static_cast<double>(i), kProgressColumn);
      showLine(kDamaged[i]);
    }
  } else {
    const std::array<classfiles::Counts, classfiles::kGroups> groups =
        record ? record->groups : std::array<classfiles::Counts, classfiles::kGroups>{};
    moveCursor(kProgressFirstRow, kProgressColumn);
    showLine(classfiles::groupTitle(classfiles::kDrillGroup) + ", the last one:");
    const classfiles::Counts& drill = groups[classfiles::kDrillGroup];
    moveCursor(kProgressFirstRow + 1, kTextColumn);
    if (drill.tries == 0)
      showLine("No test yet.");
    else
      showLine(std::to_string(drill.right) + " right in " + std::to_string(drill.tries) +
               (drill.tries == 1 ? " try: " : " tries: ") +
               std::to_string(classfiles::percentOf(drill)) + "%.");
    const auto words = statusWords(classfiles::statusMark(drill));
    moveCursor(kProgressFirstRow + 2, kTextColumn);
    showLine(words[0]);
    moveCursor(kProgressFirstRow + 3, kTextColumn);
    showLine(words[1]);

    // Nothing of ours fills the other groups; counts some other program left
    // there are still the student's, so those are shown.
    int shown = 0;
    for (int g = 0; g < classfiles::kGroups; ++g) {
      const classfiles::Counts& counts = groups[static_cast<std::size_t>(g)];
      if (g == classfiles::kDrillGroup || !classfiles::holdsCounts(counts)) continue;
      if (shown == 0) {
        moveCursor(kOtherResultsRow, kProgressColumn);
        showLine("Other results (right / tries):");
      }
      moveCursor(kOtherResultsRow + 1 + shown / 2, kTextColumn + (shown % 2) * kOtherResultsWidth);
      showText(classfiles::groupTitle(g) + ": " + std::to_string(counts.right) + " / " +
               std::to_string(counts.tries));
      ++shown;
    }
  }
  // Esc here goes back to the menu like space, so the prompt says so rather
  // than the continue prompt's "Esc to stop".
  const std::vector<std::uint16_t> prompt = backPromptPicture();
  putPicture(40, profile.continuePictureY, prompt, kit::PutMode::ExclusiveOr);
  constexpr const char* kBack = "Press the space bar or Esc to go back.";
  describePicture(40, profile.continuePictureY, 40 + prompt[0] / 2 - 1,
                  profile.continuePictureY + prompt[1] - 1, kBack);
  keysHelp = kBack;
  for (int row = profile.continuePictureY / 8 + 1; row <= 25; ++row) offerRowKey(row, " ");
  waitForEscOrSpace();
}

void Menu::startLesson(const std::string& program) {
  // Else the lesson would start with no record of the student's, and its
  // result would have nowhere to go.
  if (!classFolderReached()) return;
  // A lesson missing, empty or cut short is said while the window is here,
  // and the pupil goes back to the menu: the other lessons still start.
  if (const std::optional<std::string> why = device().cannotStart(program)) {
    std::fprintf(stderr, "%s: cannot start %s: %s\n", programName.c_str(), program.c_str(),
                 why->c_str());
    clearScreen();
    drawMessage(*this,
                {"Cannot start " + program + ".", {*why}, "Press a key to go back to the menu."});
    waitForKey();
    return;
  }
  fillLauncherEntries(block);
  block.recordFileNames[1] = platform::kRecordFileName;
  const classfiles::RecordFile file = readKeptRecordFile();
  classfiles::fillProgressTable(
      block, classfiles::findStudent(file, block.studentKeys[1], block.studentNames[1]));
  clearRow = kHeadingRow;
  clearBelow();
  moveCursor(kLoadingRow, 1);
  showText("Loading...");
  moveCursor(1, 1);
  runProgram(program);
}

}  // namespace menu
