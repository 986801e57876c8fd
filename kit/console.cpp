#include "kit/console.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "kit/bottom_rows.h"
#include "kit/font.h"
#include "platform/code_page_437.h"

namespace kit {

namespace {

constexpr int kCellSize = 8;
constexpr double kForever = std::numeric_limits<double>::infinity();

int colourNumber(double colour) { return roundToInt16(colour) & 3; }

bool onScreen(int x, int y) {
  return x >= 0 && x < platform::kScreenWidth && y >= 0 && y < platform::kScreenHeight;
}

std::size_t indexOf(int x, int y) {
  return static_cast<std::size_t>(y) * platform::kScreenWidth + static_cast<std::size_t>(x);
}

// A format of '#' places: the number rounded (halves to even) and right-aligned
// in them; text around the places is kept. A number too wide for its places is
// shown whole after a "%", as PC BASIC's formatted output does.
std::string formatted(std::string_view format, float value) {
  std::size_t first = format.find('#');
  if (first == std::string_view::npos) return std::string(format);
  std::size_t last = format.find_first_not_of('#', first);
  if (last == std::string_view::npos) last = format.size();
  std::size_t places = last - first;

  // Halves go to even by hand, like roundToInt16, whatever the rounding mode.
  double whole = std::isfinite(value) ? std::floor(static_cast<double>(value)) : 0;
  const double rest = std::isfinite(value) ? static_cast<double>(value) - whole : 0;
  if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  if (whole == 0) whole = 0;  // no "-0"
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.0f", whole);
  std::string number = digits;
  if (number.size() < places) {
    number.insert(0, places - number.size(), ' ');
  } else if (number.size() > places) {
    number.insert(0, 1, '%');
  }
  std::string text(format.substr(0, first));
  text += number;
  text += format.substr(last);
  return text;
}

}  // namespace

Console::Console(platform::Device& device) : device_(device) {}

Console::~Console() {
  try {
    closeFile();
  } catch (...) {
    // Nothing can be reported while the console goes away.
  }
}

// --- Screen and text ---------------------------------------------------------

void Console::moveCursor(double row, double column) {
  const int wantedRow = roundToInt16(row);
  const int wantedColumn = roundToInt16(column);
  cursorRow_ = std::clamp<int>(wantedRow, 1, kTextRows);
  cursorColumn_ = std::clamp<int>(wantedColumn, 1, kTextColumns);
  if (cursorRow_ != wantedRow || cursorColumn_ != wantedColumn) ++offScreen.cursorClamps;
}

void Console::putCharacter(unsigned char code) {
  if (code == 7) {
    beep();
    return;
  }
  const Glyph& glyph = font8x8()[code];
  int left = (cursorColumn_ - 1) * kCellSize;
  int top = (cursorRow_ - 1) * kCellSize;
  for (int y = 0; y < kCellSize; ++y) {
    std::uint8_t bits = glyph[static_cast<std::size_t>(y)];
    for (int x = 0; x < kCellSize; ++x) {
      pixels_[indexOf(left + x, top + y)] = (bits & (0x80 >> x)) ? 3 : 0;
    }
  }
  spoken_.characterDrawn(cursorRow_, cursorColumn_, code);
  screenChanged_ = true;
  if (++cursorColumn_ > kTextColumns) newLine();
}

void Console::newLine() {
  cursorColumn_ = 1;
  if (cursorRow_ < kTextRows) {
    ++cursorRow_;
    return;
  }
  // Past the last row the whole screen moves up one text row, as a PC screen does.
  ++offScreen.scrolls;
  spoken_.scrolledUp();
  constexpr std::size_t kRowPixels = static_cast<std::size_t>(platform::kScreenWidth) * kCellSize;
  std::move(pixels_.begin() + kRowPixels, pixels_.end(), pixels_.begin());
  std::fill(pixels_.end() - kRowPixels, pixels_.end(), std::uint8_t{0});
  screenChanged_ = true;
}

void Console::showText(std::string_view text) {
  for (char c : text) putCharacter(static_cast<unsigned char>(c));
}

void Console::showLine(std::string_view text) {
  showText(text);
  newLine();
}

void Console::showNumber(float value) {
  showText(numberText(value));
  showText(" ");
  newLine();
}

void Console::showFormatted(std::string_view format, float value) {
  showText(formatted(format, value));
  newLine();
}

void Console::clearScreen() {
  pixels_.fill(0);
  spoken_.screenCleared();
  cursorRow_ = 1;
  cursorColumn_ = 1;
  screenChanged_ = true;
}

void Console::beep() { device_.beep(); }

// --- Keys ----------------------------------------------------------------------

std::string Console::pollKey() {
  // A program that polls in a loop still gets its drawing seen.
  presentIfChanged();
  if (!typedKeys_.empty()) {
    std::string key = std::move(typedKeys_.front());
    typedKeys_.pop_front();
    return key;
  }
  return nextKey(device_.monotonicSeconds()).value_or("");
}

std::string Console::waitKey() {
  presentIfChanged();
  flushPrintJob();
  // A key typed during the last pause has answered already: nothing to read.
  speakAtWait(typedKeys_.empty());
  if (!quietNoticeWanted_.empty()) showQuietNotice(quietNoticeWanted_);
  if (helpWanted_) showHelp();
  if (!typedKeys_.empty()) {
    std::string key = std::move(typedKeys_.front());
    typedKeys_.pop_front();
    return key;
  }
  // An error shown by the print job may have been drawn and taken away again.
  presentIfChanged();
  // Only a wait that sleeps tells its keys: one answered by a key typed ahead
  // is over before a finger could use them. Told at every such wait, even
  // unchanged: a text field on the device learns that a key was refused.
  device_.offerKeys(keyOffer);
  for (;;) {
    if (std::optional<std::string> key = nextKey(kForever)) return std::move(*key);
  }
}

void Console::waitUntil(double deadline) {
  presentIfChanged();
  speakAtWait(true, deadline);
  if (device_.monotonicSeconds() < deadline) {
    // Nothing is asked for while the screen is shown for its time.
    platform::KeyOffer showing;
    showing.timed = true;
    device_.offerKeys(showing);
  }
  while (device_.monotonicSeconds() < deadline) {
    if (std::optional<std::string> key = nextKey(deadline)) {
      typedKeys_.push_back(std::move(*key));
    }
  }
}

double Console::monotonicSeconds() { return device_.monotonicSeconds(); }

// --- Sound, speech and help ------------------------------------------------------

namespace {

const std::string kHelpKey{'\0', 59};    // F1
const std::string kSpeechKey{'\0', 60};  // F2
const std::string kSoundKey{'\0', 61};   // F3
const std::string kRepeatKey{'\0', 62};  // F4
const char* const kSoundLocked = "The sound is locked off for these lessons.";
const char* const kRepeatSoundOff = "The sound is off: F3 turns it on.";
// Two presses of F2 closer than this are one double press: the slower pace.
constexpr double kDoublePressSeconds = 0.6;

}  // namespace

void Console::applySound() { device_.setSoundOn(!sound.soundOff); }

void Console::describePicture(double x1, double y1, double x2, double y2, std::string words,
                              bool asks) {
  const int left = std::min(roundToInt16(x1), roundToInt16(x2));
  const int right = std::max(roundToInt16(x1), roundToInt16(x2));
  const int top = std::min(roundToInt16(y1), roundToInt16(y2));
  const int bottom = std::max(roundToInt16(y1), roundToInt16(y2));
  spoken_.describe(top / kCellSize + 1, left / kCellSize + 1, bottom / kCellSize + 1,
                   right / kCellSize + 1, std::move(words), asks);
}

std::optional<std::string> Console::nextKey(double deadline) {
  for (;;) {
    // The device's own faults, one at a time: one that comes while another
    // fault is shown waits for it to go.
    if (!showingFault_ && !deviceNotices_.empty()) {
      const std::string notice = std::move(deviceNotices_.front());
      deviceNotices_.pop_front();
      endPassingLine();
      showFaultAndWait(notice);
      continue;
    }
    std::optional<std::string> key = device_.waitKey(deadline);
    // A passing line stays until the next key, which still counts, or until
    // the pause it came in is over and the lesson draws again.
    endPassingLine();
    if (!key) {
      bool noticed = false;
      while (std::optional<std::string> notice = device_.takeNotice()) {
        deviceNotices_.push_back(std::move(*notice));
        noticed = true;
      }
      if (noticed) continue;
      return std::nullopt;
    }
    if (takeControlKey(*key, std::isinf(deadline))) continue;
    // The pupil answered: the reading gives way at once, and the key counts.
    if (sound.speech) stopSaying();
    keySinceReading_ = true;
    return key;
  }
}

bool Console::takeControlKey(const std::string& key, bool mayShowHelp) {
  if (key == kHelpKey) {
    // During a pause the help waits for the key wait it describes; the pause
    // keeps its time.
    if (mayShowHelp) {
      showHelp();
    } else {
      helpWanted_ = true;
    }
    return true;
  }
  if (key == kSpeechKey) {
    const double now = device_.monotonicSeconds();
    if (now - lastSpeechKeyAt_ < kDoublePressSeconds) {
      sound.speech = true;
      // Slowly, or back to the pace that was before slowly.
      if (!slowBeforeSpeechKey_ && !sound.slowSpeech) fastBeforeSlow_ = sound.fastSpeech;
      sound.slowSpeech = !slowBeforeSpeechKey_;
      sound.fastSpeech = !sound.slowSpeech && fastBeforeSlow_;
    } else {
      slowBeforeSpeechKey_ = sound.slowSpeech;
      sound.speech = !sound.speech;
    }
    lastSpeechKeyAt_ = now;
    stopSaying();
    if (sound.soundOff) {
      // Nothing can be heard: the screen says what F2 did, and takes no key
      // for it (F2 twice quickly, or keys typed on, go through).
      std::string said = sound.speech ? "Reading aloud on. " : "Reading aloud off. ";
      said += sound.soundLocked ? kSoundLocked : kRepeatSoundOff;
      showPassingLine(said);
      return true;
    }
    if (!sound.speech) {
      say("Reading aloud off.");
      return true;
    }
    {
      // No voice can speak: the screen says why, in the wait the key came in.
      if (std::optional<std::string> why = device_.voiceTrouble()) {
        sound.speech = false;  // so that the next F2 says it again
        quietNotice(*why, mayShowHelp);
        return true;
      }
      // The whole screen from the top: the problem with its question, not
      // only what came last.
      std::string said = sound.slowSpeech   ? "Reading aloud, slowly."
                         : sound.fastSpeech ? "Reading aloud, quickly."
                                            : "Reading aloud.";
      const std::string screen = spoken_.wholeScreen(pixels_, cursorRow_, cursorColumn_);
      if (!screen.empty()) said += " " + screen;
      say(said);
    }
    return true;
  }
  if (key == kRepeatKey) {
    // The screen again from the top, once, whether reading aloud is on or not.
    stopSaying();
    if (sound.soundOff) {
      // As F2 does: the screen says why nothing is heard, and takes no key for it.
      showPassingLine(sound.soundLocked ? kSoundLocked : kRepeatSoundOff);
      return true;
    }
    if (std::optional<std::string> why = device_.voiceTrouble()) {
      quietNotice(*why, mayShowHelp);
      return true;
    }
    const std::string screen = spoken_.wholeScreen(pixels_, cursorRow_, cursorColumn_);
    if (!screen.empty()) say(screen);
    return true;
  }
  if (key == kSoundKey) {
    if (sound.soundOff && sound.soundLocked) {
      // The room keeps its lessons quiet: the screen says so, silently.
      quietNotice(kSoundLocked, mayShowHelp);
      return true;
    }
    sound.soundOff = !sound.soundOff;
    if (sound.soundOff) stopSaying();
    applySound();
    // The sound is back: a pupil who listens hears so at once.
    if (!sound.soundOff && sound.speech) say("Sound on.");
    return true;
  }
  return false;
}

void Console::speakAtWait(bool aloud, double deadline) {
  const bool keyWait = std::isinf(deadline);
  std::vector<SpokenPhrase> phrases = spoken_.takePhrases(pixels_, cursorRow_, cursorColumn_);
  // What a pause could not hold and the screen took away is said at the
  // key wait; a wait a key typed ahead answers has moved on from it.
  std::vector<SpokenPhrase> owed;
  if (keyWait) owed = spoken_.takeOwed();
  if (!aloud || !sound.speech || sound.soundOff) owed.clear();
  // A question taken away in a pause and drawn again later is asked anew.
  if (!keyWait && lastQuestion_ && !spoken_.stillShows(*lastQuestion_, pixels_))
    lastQuestion_.reset();
  // A question already on the screen that the wait now asks (the next
  // field of a form) is news though nothing was drawn for it.
  if (keyWait && phrases.empty()) {
    std::optional<SpokenPhrase> asked = spoken_.questionPhrase(pixels_, cursorRow_, cursorColumn_);
    if (asked && !(lastQuestion_ && asked->samePlaceAndWords(*lastQuestion_)))
      phrases.push_back(std::move(*asked));
  }
  if (phrases.empty() && owed.empty()) return;
  const bool keyAfterReading = keySinceReading_;
  if (!keyAfterReading) {
    std::erase_if(phrases, [&](const SpokenPhrase& phrase) {
      return !phrase.deferred && std::find(lastPhrases_.begin(), lastPhrases_.end(),
                                           phrase.words) != lastPhrases_.end();
    });
  }
  keySinceReading_ = false;
  // The question drawn again unchanged in its place (the pupil asked for
  // the diagram) is not news: what the pupil asked for is.
  bool sameQuestion = false;
  const auto question = std::find_if(phrases.begin(), phrases.end(),
                                     [](const SpokenPhrase& p) { return p.question; });
  if (keyWait && question != phrases.end()) {
    sameQuestion = lastQuestion_ && question->samePlaceAndWords(*lastQuestion_);
    lastQuestion_ = *question;
    if (sameQuestion) phrases.erase(question);
  }
  // What was shown earlier is heard earlier; the question stays last.
  std::stable_sort(phrases.begin(), phrases.end(),
                   [](const SpokenPhrase& a, const SpokenPhrase& b) {
                     if (a.question != b.question) return b.question;
                     return a.shown < b.shown;
                   });
  const auto remember = [&](const std::vector<SpokenPhrase>& said) {
    lastPhrases_.clear();
    for (const SpokenPhrase& phrase : said) lastPhrases_.push_back(phrase.words);
  };
  // A screen reader of the device's own hears what is new, voice or none.
  if (!phrases.empty()) device_.showWords(spokenText(phrases));
  const bool speaking = aloud && sound.speech && !sound.soundOff;
  if (!speaking || (phrases.empty() && owed.empty())) {
    remember(phrases);
    return;
  }
  const double now = device_.monotonicSeconds();
  // No key since the last reading: the screen went on by itself, and what
  // the voice is saying still stands on it. It is heard to its end.
  const bool behind = !keyAfterReading && voiceFreeAt_ > now;
  if (!keyWait) {
    // A pause is not lengthened for the voice: it says what fits after
    // what the voice still has to say, and the rest at the next wait, if
    // it is still shown then.
    constexpr double kFinishing = 0.5;  // the voice may finish its sentence this far into the next
    const double seconds = deadline - std::max(now, voiceFreeAt_) + kFinishing;
    std::vector<SpokenPhrase> unsaid;
    std::vector<SpokenPhrase> kept =
        fittedToPause(std::move(phrases), seconds, sound.pace(), &unsaid, !behind);
    spoken_.putBack(unsaid);
    remember(kept);
    if (kept.empty()) return;
    say(spokenText(kept), behind);
    return;
  }
  remember(phrases);
  if (sameQuestion) {
    // Heard after the reading the pupil asked for, which goes on whole.
    phrases.insert(phrases.end(), owed.begin(), owed.end());
    say(spokenText(phrases), true);
    return;
  }
  // A new question is heard first when the rest would keep it waiting;
  // what is owed never keeps it waiting, and goes with the rest after it,
  // in the order it was shown.
  constexpr double kQuestionWithin = 1.0;
  phrases = questionFirst(std::move(phrases), kQuestionWithin, sound.pace());
  const auto rest = static_cast<std::ptrdiff_t>(
      phrases.empty() || !phrases.front().question ? phrases.size() : 1);
  phrases.insert(phrases.end(), owed.begin(), owed.end());
  std::stable_sort(phrases.begin() + rest, phrases.end(),
                   [](const SpokenPhrase& a, const SpokenPhrase& b) { return a.shown < b.shown; });
  say(spokenText(phrases));
}

void Console::say(const std::string& text, bool after) {
  const double now = device_.monotonicSeconds();
  const double length = speakingSeconds(text, sound.pace());
  if (after) {
    device_.speakAfter(text, sound.pace());
    voiceFreeAt_ = std::max(now, voiceFreeAt_) + length;
  } else {
    device_.speak(text, sound.pace());
    voiceFreeAt_ = now + length;
  }
}

void Console::stopSaying() {
  device_.stopSpeech();
  voiceFreeAt_ = 0;
}

void Console::quietNotice(std::string why, bool mayShowNow) {
  // During a pause the notice waits for the next key wait; the pause keeps
  // its time.
  if (mayShowNow) {
    showQuietNotice(std::move(why));
  } else {
    quietNoticeWanted_ = std::move(why);
  }
}

void Console::showQuietNotice(std::string why) {
  quietNoticeWanted_.clear();
  showFaultAndWait(why, false);
}

// --- Graphics --------------------------------------------------------------------

void Console::drawLine(double x1, double y1, double x2, double y2, double colour) {
  auto value = static_cast<std::uint8_t>(colourNumber(colour));
  int x = roundToInt16(x1);
  int y = roundToInt16(y1);
  const int xEnd = roundToInt16(x2);
  const int yEnd = roundToInt16(y2);
  const int dx = std::abs(xEnd - x);
  const int dy = -std::abs(yEnd - y);
  const int stepX = x < xEnd ? 1 : -1;
  const int stepY = y < yEnd ? 1 : -1;
  int error = dx + dy;
  for (;;) {
    if (onScreen(x, y))
      pixels_[indexOf(x, y)] = value;
    else
      ++offScreen.clippedPixels;
    if (x == xEnd && y == yEnd) break;
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x += stepX;
    }
    if (twice <= dx) {
      error += dx;
      y += stepY;
    }
  }
  screenChanged_ = true;
}

void Console::drawBox(double x1, double y1, double x2, double y2, double colour) {
  drawLine(x1, y1, x2, y1, colour);
  drawLine(x2, y1, x2, y2, colour);
  drawLine(x2, y2, x1, y2, colour);
  drawLine(x1, y2, x1, y1, colour);
}

void Console::fillBox(double x1, double y1, double x2, double y2, double colour) {
  auto value = static_cast<std::uint8_t>(colourNumber(colour));
  int left = roundToInt16(x1);
  int right = roundToInt16(x2);
  int top = roundToInt16(y1);
  int bottom = roundToInt16(y2);
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const long asked = (long{right} - left + 1) * (long{bottom} - top + 1);
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, platform::kScreenWidth - 1);
  bottom = std::min(bottom, platform::kScreenHeight - 1);
  const long drawn =
      right < left || bottom < top ? 0 : (long{right} - left + 1) * (long{bottom} - top + 1);
  offScreen.clippedPixels += asked - drawn;
  spoken_.boxFilled(left, top, right, bottom);
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) pixels_[indexOf(x, y)] = value;
  }
  screenChanged_ = true;
}

void Console::floodFill(double x, double y, double paint, double border) {
  const int startX = roundToInt16(x);
  const int startY = roundToInt16(y);
  const auto paintValue = static_cast<std::uint8_t>(colourNumber(paint));
  const auto borderValue = static_cast<std::uint8_t>(colourNumber(border));
  if (!onScreen(startX, startY) || pixels_[indexOf(startX, startY)] == borderValue) return;

  // Scan-line fill with an explicit stack; `done` keeps a paint colour equal to
  // what is already there from being visited again.
  std::vector<bool> done(pixels_.size(), false);
  auto open = [&](int px, int py) {
    return onScreen(px, py) && !done[indexOf(px, py)] && pixels_[indexOf(px, py)] != borderValue;
  };
  std::vector<std::pair<int, int>> pending{{startX, startY}};
  while (!pending.empty()) {
    auto [seedX, seedY] = pending.back();
    pending.pop_back();
    if (!open(seedX, seedY)) continue;
    int left = seedX;
    while (open(left - 1, seedY)) --left;
    int right = seedX;
    while (open(right + 1, seedY)) ++right;
    for (int px = left; px <= right; ++px) {
      pixels_[indexOf(px, seedY)] = paintValue;
      done[indexOf(px, seedY)] = true;
    }
    for (int rowY : {seedY - 1, seedY + 1}) {
      bool inRun = false;
      for (int px = left; px <= right; ++px) {
        bool fillable = open(px, rowY);
        if (fillable && !inRun) pending.emplace_back(px, rowY);
        inRun = fillable;
      }
    }
  }
  screenChanged_ = true;
}

void Console::putPicture(double x, double y, std::span<const std::uint16_t> picture, PutMode mode) {
  if (picture.size() < 2) return;
  const std::size_t widthBits = picture[0];
  const std::size_t height = picture[1];
  if (widthBits == 0 || height == 0 || widthBits % 2 != 0) return;
  const std::size_t rowBytes = (widthBits + 7) / 8;
  const std::size_t dataWords = (rowBytes * height + 1) / 2;
  if (dataWords > picture.size() - 2) {
    ++offScreen.refusedPictures;
    return;
  }

  const int left = roundToInt16(x);
  const int top = roundToInt16(y);
  const auto width = static_cast<int>(widthBits / 2);
  const auto data = picture.subspan(2);
  for (std::size_t row = 0; row < height; ++row) {
    const int py = top + static_cast<int>(row);
    if (py < 0 || py >= platform::kScreenHeight) {
      offScreen.clippedPixels += width;
      continue;
    }
    for (int column = 0; column < width; ++column) {
      const int px = left + column;
      if (px < 0 || px >= platform::kScreenWidth) {
        ++offScreen.clippedPixels;
        continue;
      }
      const std::size_t byteIndex = row * rowBytes + static_cast<std::size_t>(column) / 4;
      const std::uint16_t word = data[byteIndex / 2];
      const auto byte = static_cast<std::uint8_t>(byteIndex % 2 == 0 ? word & 0xFF : word >> 8);
      const auto value = static_cast<std::uint8_t>((byte >> (6 - 2 * (column % 4))) & 3);
      std::uint8_t& target = pixels_[indexOf(px, py)];
      target = mode == PutMode::Replace ? value : static_cast<std::uint8_t>(target ^ value);
    }
  }
  screenChanged_ = true;
}

bool Console::capturePicture(double x1, double y1, double x2, double y2,
                             std::span<std::uint16_t> buffer) {
  int left = roundToInt16(x1);
  int right = roundToInt16(x2);
  int top = roundToInt16(y1);
  int bottom = roundToInt16(y2);
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const auto width = static_cast<std::size_t>(right - left) + 1;
  const auto height = static_cast<std::size_t>(bottom - top) + 1;
  const std::size_t widthBits = 2 * width;
  if (widthBits > 0xFFFF || height > 0xFFFF) return false;
  const std::size_t rowBytes = (widthBits + 7) / 8;
  const std::size_t words = 2 + (rowBytes * height + 1) / 2;
  if (words > buffer.size()) return false;

  std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(words), std::uint16_t{0});
  buffer[0] = static_cast<std::uint16_t>(widthBits);
  buffer[1] = static_cast<std::uint16_t>(height);
  for (std::size_t row = 0; row < height; ++row) {
    for (std::size_t column = 0; column < width; ++column) {
      const int value = pixel(left + static_cast<int>(column), top + static_cast<int>(row));
      if (value <= 0) continue;  // off-screen pixels read as 0
      const std::size_t byteIndex = row * rowBytes + column / 4;
      const auto bits = static_cast<unsigned>(value) << (6 - 2 * (column % 4));
      buffer[2 + byteIndex / 2] |=
          static_cast<std::uint16_t>(byteIndex % 2 == 0 ? bits : bits << 8);
    }
  }
  return true;
}

int Console::pixel(int x, int y) const { return onScreen(x, y) ? pixels_[indexOf(x, y)] : -1; }

// --- Printer ---------------------------------------------------------------------

void Console::printText(std::string_view text) {
  device_.printBytes(text);
  printJobOpen_ = true;
}

void Console::printLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  printText(line);
}

void Console::printNumber(float value) { printText(numberText(value) + " "); }

void Console::printSpaces(double count) {
  printText(std::string(static_cast<std::size_t>(std::max<int>(roundToInt16(count), 0)), ' '));
}

void Console::printFormatted(std::string_view format, float value) {
  printText(formatted(format, value));
}

void Console::flushPrintJob() {
  if (!printJobOpen_) return;
  printJobOpen_ = false;
  std::optional<std::string> error = device_.endPrintJob();
  if (error) showFaultAndWait(*error);
}

namespace {
// The band a message on the bottom rows clears, from this row down: the
// continue picture stands a little above the bottom rows, and none of it may
// show around the message.
constexpr int kBandTopRow = 22;
}  // namespace

Console::UnderBand Console::drawOnBottomRows(std::string_view message, std::string_view prompt) {
  // A short message takes the last two rows; a longer one goes up into the
  // band, a row at a time.
  const auto under = pixels_.begin() + static_cast<std::ptrdiff_t>(platform::kScreenWidth) *
                                           (kBandTopRow - 1) * kCellSize;
  // What it covers is read at the wait it came before, as if it had not
  // been there.
  UnderBand band{std::vector<std::uint8_t>(under, pixels_.end()), spoken_, {}};
  const int row = cursorRow_;
  const int column = cursorColumn_;
  std::fill(under, pixels_.end(), std::uint8_t{0});
  // One column short: a character in the screen's last cell would scroll it.
  const std::string wording(message);
  band.rows =
      fitBottomRows(std::span(&wording, 1), kTextRows - kBandTopRow + 1, kTextColumns - 1, prompt);
  const int firstRow = kTextRows + 1 - static_cast<int>(band.rows.size());
  for (std::size_t i = 0; i < band.rows.size(); ++i) {
    cursorRow_ = firstRow + static_cast<int>(i);
    cursorColumn_ = 1;
    for (char c : band.rows[i]) putCharacter(static_cast<unsigned char>(c));
  }
  cursorRow_ = row;
  cursorColumn_ = column;
  screenChanged_ = true;
  return band;
}

void Console::putBackBand(const UnderBand& band) {
  std::copy(band.pixels.begin(), band.pixels.end(),
            pixels_.end() - static_cast<std::ptrdiff_t>(band.pixels.size()));
  spoken_ = band.spoken;
  screenChanged_ = true;
}

void Console::showPassingLine(std::string_view message) {
  endPassingLine();
  passingLine_ = drawOnBottomRows(message, {});
  presentIfChanged();
}

void Console::endPassingLine() {
  if (!passingLine_) return;
  putBackBand(*passingLine_);
  passingLine_.reset();
  presentIfChanged();
}

std::string Console::showFaultAndWait(std::string_view message, bool beeps) {
  // The message takes the bottom rows until a key is pressed; what was under
  // them comes back afterwards.
  const UnderBand band = drawOnBottomRows(message, "Press a key to go on.");
  const std::vector<std::string>& rows = band.rows;
  const int firstRow = kTextRows + 1 - static_cast<int>(rows.size());
  if (beeps) beep();
  presentIfChanged();
  if (sound.speech && !sound.soundOff) {
    std::vector<SpokenPhrase> said;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      std::string words;  // the row's code page 437 as the voice takes it
      for (char c : rows[i]) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 128)
          words.push_back(c);
        else
          platform::appendUtf8(words, platform::kCodePage437UpperHalf[code - 128U]);
      }
      said.push_back({firstRow + static_cast<int>(i), 1, std::move(words), false, false});
    }
    say(spokenText(said));
  }
  const auto putBack = [&] { putBackBand(band); };
  const bool outer = !showingFault_;
  showingFault_ = true;
  std::optional<std::string> key;
  try {
    while (!(key = nextKey(kForever))) {
    }
  } catch (...) {
    if (outer) showingFault_ = false;
    putBack();
    throw;
  }
  if (outer) showingFault_ = false;
  putBack();
  screenAgainAfterOverlay();
  return *key;
}

void Console::screenAgainAfterOverlay() {
  // The key that closed it must see the screen it answers: shown at once,
  // not at the next change, and its question heard again.
  presentIfChanged();
  // A screen not read yet is read whole at its wait, question and all.
  if (!sound.speech || sound.soundOff || spoken_.hasNews()) return;
  const std::string question = spoken_.question(pixels_, cursorRow_, cursorColumn_);
  if (!question.empty()) say(question);
}

// --- Clock, random numbers, programs ----------------------------------------------

double Console::clockSeconds() { return device_.localTime().secondsSinceMidnight; }

std::string Console::todayText() {
  platform::LocalTime today = device_.localTime();
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", today.month, today.day, today.year);
  return text;
}

void Console::seedRandom(double seed) {
  std::uint64_t bits = 0;
  static_assert(sizeof bits == sizeof seed);
  std::memcpy(&bits, &seed, sizeof bits);
  randomState_ = bits ^ 0x853c49e6748fea9bULL;
}

float Console::randomUnit() {
  if (!scriptedRandom.empty()) {
    float value = scriptedRandom.front();
    scriptedRandom.pop_front();
    return value;
  }
  // splitmix64: small, fast, and every seed gives a full-period sequence.
  randomState_ += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = randomState_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  // 24 bits fill a float's mantissa exactly, so the result is never 1.
  return static_cast<float>(z >> 40) * (1.0f / 16777216.0f);
}

void Console::runProgram(const std::string& program) { throw HandOverRequested{program}; }

void Console::endProgram() { throw ProgramEnded{}; }

void Console::shutDown() {
  closeFile();
  try {
    flushPrintJob();
  } catch (const platform::ProgramClosed&) {
    // The window went while the printer's message waited: the program ends anyway.
  }
}

void Console::presentIfChanged() {
  if (!screenChanged_) return;
  device_.present(pixels_);
  screenChanged_ = false;
}

}  // namespace kit
