#include "kit/kit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/help.h"
#include "platform/key_text.h"

namespace kit {

int compareKeyTexts(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool keyTextWithin(std::string_view key, std::string_view low, std::string_view high) {
  return compareKeyTexts(low, key) <= 0 && compareKeyTexts(key, high) <= 0;
}

namespace {

constexpr std::string_view kBell = "\a";
constexpr std::string_view kSpaceKey = " ";

template <std::size_t N>
std::span<const std::uint16_t> pictureOf(const std::array<Words, N>& entry) {
  return std::span<const std::uint16_t>(entry.data(), entry.size());
}

}  // namespace

Kit::Kit(platform::Device& device, SharedBlock& sharedBlock, const ProgramProfile& programProfile)
    : Console(device), block(sharedBlock), profile(programProfile), programName(profile.title) {}

void Kit::rejectKey() {
  // The bell shown at the cursor sounds the tone and draws nothing.
  if (profile.beepAtRejectedKeys) showText(kBell);
}

// --- Keys ----------------------------------------------------------------------

void Kit::waitForKey() {
  // Empty while waiting, so a wait cut short (the window closed) leaves no stale key.
  lastKey.clear();
  lastKey = waitKey();
  // The help and the keys of the next wait are its own routine's.
  keysHelp.clear();
  keyOffer = {};
}

void Kit::offerRowKey(double row, std::string key) {
  keyOffer.rowKeys.emplace_back(roundToInt16(row), std::move(key));
}

namespace {

// The caller's rows to tap, with the keys a routine takes.
platform::KeyOffer offerOf(const platform::KeyOffer& caller,
                           std::vector<std::pair<std::string, std::string>> ranges) {
  platform::KeyOffer offer = caller;
  offer.ranges = std::move(ranges);
  return offer;
}

}  // namespace

// The help of a routine's wait: the caller's, if it set one, else the routine's own.
std::string Kit::helpOr(const char* own) const { return keysHelp.empty() ? own : keysHelp; }

void Kit::askYesNo() {
  const std::string help = helpOr(help::kYesOrNo);
  const platform::KeyOffer offer =
      offerOf(keyOffer, {{"N", "N"}, {"Y", "Y"}, {"n", "n"}, {"y", "y"}});
  for (;;) {
    keysHelp = help;
    keyOffer = offer;
    waitForKey();
    if (lastKey == "Y" || lastKey == "y") lastKey = "y";
    if (lastKey == "N" || lastKey == "n") lastKey = "n";
    if (lastKey == "y" || lastKey == "n") {
      showLine(lastKey);
      return;
    }
  }
}

void Kit::waitForEscOrSpace() {
  const std::string help = helpOr(help::kSpaceOrEsc);
  const platform::KeyOffer offer =
      offerOf(keyOffer, {{std::string(platform::kEscapeKey), std::string(platform::kEscapeKey)},
                         {std::string(kSpaceKey), std::string(kSpaceKey)}});
  for (;;) {
    keysHelp = help;
    keyOffer = offer;
    waitForKey();
    if (lastKey == platform::kEscapeKey || lastKey == kSpaceKey) return;
    rejectKey();
  }
}

void Kit::readDigit() {
  const std::string help = helpOr(help::kDigit);
  const platform::KeyOffer offer = offerOf(keyOffer, {{"0", "9"}});
  for (;;) {
    keysHelp = help;
    keyOffer = offer;
    waitForKey();
    if (keyTextWithin(lastKey, "0", "9")) {
      digitValue = numberValue(lastKey);
      return;
    }
    rejectKey();
  }
}

void Kit::readKeyInRange() {
  const std::string help = helpOr(help::keyInRange(keyRangeLow, keyRangeHigh).c_str());
  const platform::KeyOffer offer = offerOf(keyOffer, {{keyRangeLow, keyRangeHigh}});
  for (;;) {
    keysHelp = help;
    keyOffer = offer;
    waitForKey();
    // The bounds are texts, not numbers: "2" to "10" takes no single digit at
    // all, which is why callers keep to one-character bounds.
    if (keyTextWithin(lastKey, keyRangeLow, keyRangeHigh)) {
      digitValue = numberValue(lastKey);
      return;
    }
    beep();
  }
}

// --- Messages ------------------------------------------------------------------

void Kit::showWrapped() {
  for (;;) {
    moveCursor(messageRow, messageColumn);
    const int width = roundToInt16(messageWidth);
    if (static_cast<double>(messageText.size()) < static_cast<double>(width)) {
      showText(messageText);
      savedRow = static_cast<float>(cursorRow());
      singleSpacing = false;
      return;
    }

    std::size_t breakAt = 0;  // 1-based position of the break; 0 for none
    for (std::size_t p = static_cast<std::size_t>(std::max(width, 0)); p >= 1; --p) {
      const char c = messageText[p - 1];
      if (c == ' ' || c == '-') {
        breakAt = p;
        break;
      }
    }

    if (breakAt == 0) {
      showLine("");
      showText(kBell);
      showText("WORD TOO LONG");
      endProgram();
    }

    // A hyphen stays at the end of its line, as a blank does, so that a name
    // such as Mary-Ann reads "Mary-" / "Ann" and loses nothing.
    showLine(std::string_view(messageText).substr(0, breakAt));
    messageText.erase(0, breakAt);

    messageRow += 1;
    if (!singleSpacing) messageRow += 1;
    continuesSentence(messageRow);
  }
}

void Kit::showCentred() {
  const auto length = static_cast<double>(centredText.size());
  // A text longer than the row starts at column 1 and wraps onto the next row
  // rather than being drawn off the screen.
  const double column = std::max(1.0, 21.0 - std::floor(length * 0.5));
  moveCursor(messageRow, column);
  showText(centredText);
  const bool stay = stayOnLine;
  stayOnLine = false;
  if (!stay) showLine("");
}

// --- The data folder -------------------------------------------------------------

namespace {

// A path too long for two rows keeps its end, which names the folder.
std::string pathToShow(const std::string& path, int width) {
  const auto rows = static_cast<std::size_t>(2 * std::max(width - 1, 4));
  if (path.size() <= rows) return path;
  return "..." + path.substr(path.size() - rows + 3);
}

}  // namespace

std::string brokenForWrapping(std::string_view text, int width) {
  const auto piece = static_cast<std::size_t>(std::max(width - 1, 1));
  std::string broken;
  std::size_t runStart = 0;  // where the characters since the last blank or hyphen start
  for (const char c : text) {
    if (c != ' ' && broken.size() - runStart + 1 > piece) {
      // A path breaks after one of its slashes, so that its rows put
      // together again are the path a technician can type; a name too long
      // for a row between two slashes is cut where the row ends.
      const std::size_t slash = broken.rfind('/');
      const std::size_t at =
          slash != std::string::npos && slash >= runStart ? slash + 1 : broken.size();
      broken.insert(at, " ");
      runStart = at + 1;
    }
    broken += c;
    // showWrapped breaks after a hyphen as after a blank: no blank is needed there.
    if (c == ' ' || c == '-') runStart = broken.size();
  }
  return broken;
}

void drawMessage(Kit& kit, const MessageScreen& message) {
  constexpr int kColumn = 4;
  constexpr int kWidth = 34;
  kit.messageRow = 9;
  kit.centredText = message.heading;
  kit.showCentred();
  float row = 12;
  for (const std::string& paragraph : message.paragraphs) {
    kit.messageText = brokenForWrapping(paragraph, kWidth);
    kit.messageRow = row;
    kit.messageColumn = kColumn;
    kit.messageWidth = kWidth;
    kit.singleSpacing = true;
    kit.showWrapped();
    row = kit.savedRow + 2;
  }
  kit.messageRow = std::clamp(row + 1, 17.0F, 24.0F);
  kit.centredText = message.prompt;
  kit.showCentred();
}

Kit::DataFolder Kit::reachDataFolder() {
  std::optional<std::string> away = device().unreachableDataFolder();
  if (!away) return device().dataFolderEnteredAgain() ? DataFolder::CameBack : DataFolder::There;
  std::fprintf(stderr, "%s: the class folder %s cannot be reached\n", programName.c_str(),
               away->c_str());
  const int width = roundToInt16(messageWidth);
  clearRow = messageRow;
  clearBelow();
  messageText = brokenForWrapping("The class folder " +
                                      (away->empty() ? "" : pathToShow(*away, width) + " ") +
                                      "cannot be reached.",
                                  width);
  singleSpacing = true;
  showWrapped();
  messageRow = savedRow + 2;
  messageText = "Press a key to try again, or Esc to go back.";
  singleSpacing = true;
  showWrapped();
  for (;;) {
    waitForKey();
    if (lastKey == platform::kEscapeKey) return DataFolder::GivenUp;
    if (!device().unreachableDataFolder()) return DataFolder::CameBack;
    beep();
  }
}

// --- Frame ---------------------------------------------------------------------

namespace {

// The frame's places, the original program's to the pixel: pixels (x, y) from
// 0, text rows and columns from 1.
constexpr double kTitleX = 75;  // the drill's title over its backdrop
constexpr double kTitleY = 15;
constexpr double kWorksheetFirstClearedRow = 11;  // under the worksheet's backdrop
// The score box at the top right: its outline, "SCORE" and the score in it,
// the three holes its flood fills start from, and the well the score stands in.
constexpr double kScoreBoxLeft = 248;
constexpr double kScoreBoxTop = 6;
constexpr double kScoreBoxRight = 305;
constexpr double kScoreBoxBottom = 38;
constexpr double kScoreColumn = 33;
constexpr double kScoreTitleRow = 2;
constexpr double kScoreRow = 4;
constexpr double kScoreBoxColour = 3;
constexpr double kScoreFillColour = 2;
constexpr std::array<std::array<double, 2>, 3> kScoreFillStarts = {
    {{283, 10}, {275, 11}, {292, 20}}};
constexpr double kScoreWellLeft = 253;
constexpr double kScoreWellTop = 17;
constexpr double kScoreWellRight = 300;
constexpr double kScoreWellBottom = 33;
// The continue prompt: the band blanked under it, and its picture's left edge.
constexpr double kContinueBandTop = 170;
constexpr double kContinueX = 40;

}  // namespace

void Kit::showBackdrop() {
  clearScreen();
  if (profile.drillBackdropWithTitle) {
    putPicture(0, 0, pictureOf(block.drillBackdrop), PutMode::ExclusiveOr);
    putPicture(kTitleX, kTitleY, pictureOf(block.titlePicture), PutMode::Replace);
  } else {
    putPicture(0, 0, pictureOf(block.backdropPicture), PutMode::ExclusiveOr);
    clearRow = kWorksheetFirstClearedRow;
    clearBelow();
  }
}

void Kit::clearBelow() {
  // The drill keeps its title and score box (the top 57 pixel rows) whatever
  // clearRow asks for.
  const double top =
      std::max(8.0 * clearRow - 8.0, static_cast<double>(profile.clearBelowTopPixelRow));
  // To the last pixel of the screen, not one past it: the same blanking, and
  // nothing asked of the screen that it has to clip away.
  fillBox(0, top, platform::kScreenWidth - 1, platform::kScreenHeight - 1, 0);
}

void Kit::pause() {
  // The monotonic clock, not the time of day: a pause across midnight still
  // ends after pauseSeconds.
  const double target = monotonicSeconds() + static_cast<double>(pauseSeconds);
  waitUntil(target);
  if (profile.pauseResetsToTwoSeconds) pauseSeconds = kUsualPauseSeconds;
}

void Kit::pauseHalfSecond() {
  pauseSeconds = 0.5F;
  pause();
}

void Kit::pauseStandard() {
  pauseSeconds = 1.5F;
  pause();
}

void Kit::drawScoreBox() {
  drawBox(kScoreBoxLeft, kScoreBoxTop, kScoreBoxRight, kScoreBoxBottom, kScoreBoxColour);
  moveCursor(kScoreTitleRow, kScoreColumn);
  showLine("SCORE");
  // The holes of R and O, then the open background of the box: all of the
  // box but the letter strokes turns colour 2.
  for (const auto& [x, y] : kScoreFillStarts) floodFill(x, y, kScoreFillColour, kScoreBoxColour);
  fillBox(kScoreWellLeft, kScoreWellTop, kScoreWellRight, kScoreWellBottom, 0);
  showScore();
}

void Kit::showScore() {
  moveCursor(kScoreRow, kScoreColumn);
  showFormatted(scoreFormat, score);
  describePicture(kScoreBoxLeft, kScoreBoxTop, kScoreBoxRight, kScoreBoxBottom,
                  "Score: " + std::to_string(roundToInt16(score)));
}

void Kit::promptToContinue() {
  if (profile.blankBandBeforeContinue)
    fillBox(0, kContinueBandTop, platform::kScreenWidth - 1, platform::kScreenHeight - 1, 0);
  const auto continuePicture = pictureOf(block.continuePicture);
  putPicture(kContinueX, profile.continuePictureY, continuePicture, PutMode::ExclusiveOr);
  // The picture's lettering says what the keys do.
  if (continuePicture[0] > 0 && continuePicture[1] > 0) {
    describePicture(kContinueX, profile.continuePictureY, kContinueX + continuePicture[0] / 2 - 1,
                    profile.continuePictureY + continuePicture[1] - 1, help::kSpaceOrEsc, true);
    // A tap on the prompt is its space bar.
    const int bottom = profile.continuePictureY + continuePicture[1] - 1;
    for (int row = profile.continuePictureY / 8 + 1; row <= bottom / 8 + 1; ++row)
      offerRowKey(row, std::string(kSpaceKey));
  }
  waitForEscOrSpace();
}

// --- Start-up values and praise ------------------------------------------------

void Kit::setStartUpValues() {
  studentName = block.studentNames[1];
  recordFileName = block.recordFileNames[1];
  studentKey = block.studentKeys[1];
  scoreFormat = "####";
  commaBlank = ", ";
  exclamationMark = "!";
}

namespace {

// Phrases 1 to 6 of the block; from the fourth on, the student's name
// follows. The praise stands centred on its row, blanked from there down.
constexpr double kPraisePhrases = 6;
constexpr std::size_t kFirstPhraseWithName = 4;
constexpr float kPraiseRow = 20;

}  // namespace

void Kit::showPraise() {
  const double drawn = std::floor(kPraisePhrases * static_cast<double>(randomUnit())) + 1.0;
  const auto phrase = static_cast<std::size_t>(std::clamp(drawn, 1.0, kPraisePhrases));
  centredText = block.praisePhrases[phrase];
  if (drillOption == DrillOption::Test) {
    score += 1;
    showScore();
  }
  if (phrase >= kFirstPhraseWithName) centredText += commaBlank + studentName + exclamationMark;
  clearRow = kPraiseRow;
  clearBelow();
  messageRow = kPraiseRow;
  showCentred();
}

}  // namespace kit
