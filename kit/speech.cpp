#include "kit/speech.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "kit/font.h"
#include "platform/code_page_437.h"

namespace kit {

namespace {

constexpr int kCell = 8;
// Three blank cells or more part two phrases on one row (a label and a box
// beside it); one or two are the spaces of a sentence.
constexpr int kPhraseGap = 3;

// Text, and code page 437's letters, signs and Greek; not its box drawing
// and shading, which make frames.
bool readable(unsigned char code) {
  return (code >= 32 && code < 127) || (code >= 128 && code < 176) || (code >= 224 && code < 254);
}

bool isLetterOrDigit(unsigned char code) { return code >= 128 || std::isalnum(code) != 0; }

// The character as the screen shows it, in UTF-8.
void appendShown(std::string& text, unsigned char code) {
  if (code < 128) {
    text.push_back(static_cast<char>(code));
  } else {
    platform::appendUtf8(text, platform::kCodePage437UpperHalf[code - 128U]);
  }
}

// The glyph's strokes are still there (colour 3) and nothing else is: the cell
// was not painted over since the character was drawn. The background may
// have been filled in another colour.
bool stillShown(const platform::Pixels& pixels, int row, int column, unsigned char code) {
  const Glyph& glyph = font8x8()[code];
  for (int y = 0; y < kCell; ++y) {
    for (int x = 0; x < kCell; ++x) {
      const auto index = static_cast<std::size_t>(((row - 1) * kCell + y) * platform::kScreenWidth +
                                                  (column - 1) * kCell + x);
      const bool stroke = (glyph[static_cast<std::size_t>(y)] & (0x80 >> x)) != 0;
      if (stroke != (pixels[index] == 3)) return false;
    }
  }
  return true;
}

// The screen's quoting of a key, `D', reads as the letter alone.
std::string withoutKeyQuotes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '`' && i + 2 < text.size() && text[i + 2] == '\'') {
      out.push_back(text[i + 1]);
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// How a teacher says what the screen writes in short: a range of keys
// "(1-5)" is "1 to 5", a choice "(Y/N)" is "Y or N".
std::string spokenForm(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') {
      const std::size_t close = text.find(')', i);
      if (close != std::string::npos) {
        const std::string inside = text.substr(i + 1, close - i - 1);
        const std::size_t dash = inside.find('-');
        const auto digits = [](std::string_view part) {
          return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
          });
        };
        if (dash != std::string::npos && digits(std::string_view(inside).substr(0, dash)) &&
            digits(std::string_view(inside).substr(dash + 1))) {
          out += inside.substr(0, dash) + " to " + inside.substr(dash + 1);
          i = close;
          continue;
        }
        if (inside == "Y/N") {
          out += "Y or N";
          i = close;
          continue;
        }
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool endsASentence(const std::string& text) {
  return !text.empty() && std::string_view(".!?:;").find(text.back()) != std::string_view::npos;
}

}  // namespace

double speakingSeconds(std::string_view text, platform::SpeechPace pace) {
  // Measured on the voice at the child's pace: each word, each letter (a
  // digit is a word of about four), and the pause at each stop or comma.
  constexpr double kWord = 0.146;
  constexpr double kLetter = 0.032;
  constexpr double kStop = 0.5;
  constexpr double kSlower = 1.35;
  constexpr double kFaster = 0.8;  // 140 words a minute to the voice's own 175
  int words = 0;
  int letters = 0;
  int pauses = 0;
  bool inWord = false;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool wordCharacter = isLetterOrDigit(c) || c == '\'';
    if (wordCharacter && !inWord) ++words;
    inWord = wordCharacter;
    if (std::isdigit(c) != 0) {
      letters += 4;
    } else if (std::isalpha(c) != 0 || (c >= 0xC0)) {
      ++letters;  // a UTF-8 letter counts once, by its first byte
    }
    if (std::string_view(".!?:;,").find(ch) != std::string_view::npos) ++pauses;
  }
  const double seconds = kWord * words + kLetter * letters + kStop * pauses;
  switch (pace) {
    case platform::SpeechPace::Slow:
      return seconds * kSlower;
    case platform::SpeechPace::Fast:
      return seconds * kFaster;
    case platform::SpeechPace::Usual:
      break;
  }
  return seconds;
}

std::vector<SpokenPhrase> fittedToPause(std::vector<SpokenPhrase> phrases, double seconds,
                                        platform::SpeechPace pace,
                                        std::vector<SpokenPhrase>* unsaid, bool firstMayRunOver) {
  std::vector<std::size_t> order(phrases.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto rank = [&](std::size_t i) {
    return phrases[i].deferred ? 0 : phrases[i].picture ? 1 : phrases[i].question ? 2 : 3;
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    // What waits from before goes in the order it was shown, the rest from
    // the bottom up.
    if (rank(a) == 0) return phrases[a].shown < phrases[b].shown;
    return phrases[a].row > phrases[b].row;
  });
  // The pause after the last sentence may fall in the next wait.
  seconds += speakingSeconds(".", pace);
  std::vector<bool> keep(phrases.size(), false);
  double used = 0;
  bool any = false;
  for (std::size_t i : order) {
    // Each phrase is said as a sentence of its own: its stop counts.
    const std::string& words = phrases[i].words;
    const double length = speakingSeconds(endsASentence(words) ? words : words + ".", pace);
    // Once one does not fit, nothing after it is said before it.
    if ((any || !firstMayRunOver) && used + length > seconds) break;
    used += length;
    keep[i] = any = true;
  }
  // What is kept is read in its reading order, the question still last.
  std::vector<SpokenPhrase> kept;
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    if (keep[i])
      kept.push_back(std::move(phrases[i]));
    else if (unsaid != nullptr)
      unsaid->push_back(std::move(phrases[i]));
  }
  return kept;
}

std::vector<SpokenPhrase> questionFirst(std::vector<SpokenPhrase> phrases, double seconds,
                                        platform::SpeechPace pace) {
  const auto question = std::find_if(phrases.begin(), phrases.end(),
                                     [](const SpokenPhrase& p) { return p.question; });
  if (question == phrases.end()) return phrases;
  const std::vector<SpokenPhrase> before(phrases.begin(), question);
  if (before.empty() || speakingSeconds(spokenText(before), pace) <= seconds) return phrases;
  std::rotate(phrases.begin(), question, std::next(question));
  return phrases;
}

std::string numberWords(int value) {
  static constexpr std::array<const char*, 20> kOnes{
      "zero",     "one",     "two",     "three",     "four",     "five",    "six",
      "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen",
      "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
  static constexpr std::array<const char*, 10> kTens{
      "", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
  if (value < 0 || value > 99) return std::to_string(value);
  if (value < 20) return kOnes[static_cast<std::size_t>(value)];
  std::string words = kTens[static_cast<std::size_t>(value / 10)];
  if (value % 10 != 0) words += std::string("-") + kOnes[static_cast<std::size_t>(value % 10)];
  return words;
}

std::string partsName(int denominator, bool plural) {
  static constexpr std::array<const char*, 11> kNames{"",       "whole", "half",  "third",
                                                      "fourth", "fifth", "sixth", "seventh",
                                                      "eighth", "ninth", "tenth"};
  if (denominator == 2) return plural ? "halves" : "half";
  if (denominator < 1 || denominator > 10) return "over " + numberWords(denominator);
  std::string name = kNames[static_cast<std::size_t>(denominator)];
  return plural ? name + "s" : name;
}

std::string fractionWords(int numerator, int denominator) {
  if (denominator < 1 || denominator > 10)
    return numberWords(numerator) + " over " + numberWords(denominator);
  return numberWords(numerator) + " " + partsName(denominator, numerator != 1);
}

std::string mixedNumberWords(int whole, int numerator, int denominator) {
  return numberWords(whole) + " and " + fractionWords(numerator, denominator);
}

void SpokenScreen::characterDrawn(int row, int column, unsigned char code) {
  if (row < 1 || row > kTextRows || column < 1 || column > kTextColumns) return;
  Cell& c = cell(row, column);
  if (c.code == code && c.shownAtReading && !c.fresh) return;
  // Another character is no part of what was put back there.
  if (c.code != code) c.deferred = false;
  c.code = code;
  c.fresh = true;
  c.shownAtReading = false;
}

void SpokenScreen::continuesSentence(int row) {
  if (row >= 1 && row <= kTextRows) continues_[static_cast<std::size_t>(row)] = true;
}

void SpokenScreen::screenCleared() {
  cells_.fill(Cell{});
  continues_.fill(false);
  pictures_.clear();
  shownPictures_.clear();
  // A new screen: what the old one could not say goes with it.
  putBackLines_.clear();
  owed_.clear();
}

void SpokenScreen::scrolledUp() {
  std::move(cells_.begin() + kTextColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kTextColumns, cells_.end(), Cell{});
  std::move(continues_.begin() + 2, continues_.end(), continues_.begin() + 1);
  continues_.back() = false;
  for (std::vector<Phrase>* list : {&pictures_, &shownPictures_}) {
    for (Phrase& phrase : *list) --phrase.row;
    std::erase_if(*list, [](const Phrase& phrase) { return phrase.row < 1; });
  }
}

void SpokenScreen::boxFilled(int left, int top, int right, int bottom) {
  // Only whole cells: a bar under a line of text leaves the text there.
  const int firstColumn = (std::max(left, 0) + kCell - 1) / kCell + 1;
  const int lastColumn = (std::min(right, platform::kScreenWidth - 1) + 1) / kCell;
  const int firstRow = (std::max(top, 0) + kCell - 1) / kCell + 1;
  const int lastRow = (std::min(bottom, platform::kScreenHeight - 1) + 1) / kCell;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = firstColumn; column <= lastColumn; ++column) cell(row, column) = Cell{};
  }
  std::erase_if(shownPictures_, [&](const Phrase& p) {
    return p.row >= firstRow && p.row <= lastRow && p.column >= firstColumn &&
           p.column <= lastColumn;
  });
}

SpokenScreen SpokenScreen::allAsNew() const {
  SpokenScreen all = *this;
  for (Cell& c : all.cells_) c.fresh = true;
  all.pictures_ = shownPictures_;
  return all;
}

std::string SpokenScreen::wholeScreen(const platform::Pixels& pixels, int cursorRow,
                                      int cursorColumn) const {
  return allAsNew().takeUtterance(pixels, cursorRow, cursorColumn);
}

bool SpokenScreen::hasNews() const {
  return !pictures_.empty() ||
         std::any_of(cells_.begin(), cells_.end(), [](const Cell& c) { return c.fresh; });
}

bool SpokenScreen::stillShows(const SpokenPhrase& phrase, const platform::Pixels& pixels) const {
  if (phrase.picture)
    return std::any_of(shownPictures_.begin(), shownPictures_.end(),
                       [&](const Phrase& p) { return p.samePlaceAndWords(phrase); });
  const std::vector<Phrase> all = allAsNew().takePhrases(pixels, 0, 0);
  return std::any_of(all.begin(), all.end(),
                     [&](const Phrase& p) { return !p.picture && p.samePlaceAndWords(phrase); });
}

std::string SpokenScreen::question(const platform::Pixels& pixels, int cursorRow,
                                   int cursorColumn) const {
  const std::optional<Phrase> asked = questionPhrase(pixels, cursorRow, cursorColumn);
  return asked ? spokenText({*asked}) : "";
}

std::optional<SpokenPhrase> SpokenScreen::questionPhrase(const platform::Pixels& pixels,
                                                         int cursorRow, int cursorColumn) const {
  for (Phrase& p : allAsNew().takePhrases(pixels, cursorRow, cursorColumn))
    if (p.question) return std::move(p);
  return std::nullopt;
}

void SpokenScreen::describe(int firstRow, int firstColumn, int lastRow, int lastColumn,
                            std::string words, bool asks) {
  firstRow = std::clamp(firstRow, 1, kTextRows);
  lastRow = std::clamp(lastRow, 1, kTextRows);
  firstColumn = std::clamp(firstColumn, 1, kTextColumns);
  lastColumn = std::clamp(lastColumn, 1, kTextColumns);
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = firstColumn; column <= lastColumn; ++column) cell(row, column).picture = true;
  }
  if (words.empty()) return;
  // A picture described again where it stands says only its new words; what
  // it said before and was not heard is no longer shown.
  const auto samePlace = [&](const Phrase& p) {
    return p.row == firstRow && p.column == firstColumn;
  };
  std::erase_if(shownPictures_, samePlace);
  std::erase_if(pictures_, [&](const Phrase& p) { return p.deferred && samePlace(p); });
  Phrase picture{firstRow, firstColumn, std::move(words), true, asks};
  picture.shown = readings_ + 1;
  shownPictures_.push_back(picture);
  pictures_.push_back(std::move(picture));
}

void SpokenScreen::putBack(const std::vector<SpokenPhrase>& unsaid) {
  for (const Phrase& phrase : unsaid) {
    if (phrase.picture) {
      // Only while it still stands where it was described.
      const bool shown = std::any_of(shownPictures_.begin(), shownPictures_.end(),
                                     [&](const Phrase& p) { return p.samePlaceAndWords(phrase); });
      if (!shown) continue;
      Phrase again = phrase;
      again.deferred = true;
      pictures_.push_back(std::move(again));
      continue;
    }
    // Its cells are news again; if they were painted over since, the
    // reading finds them gone, and the phrase owed.
    for (const auto& [row, first, last] : phrase.lines) {
      for (int column = first; column <= last; ++column) {
        Cell& c = cell(row, column);
        c.fresh = c.deferred = true;
        c.shown = phrase.shown;
      }
    }
    putBackLines_.push_back(phrase);
  }
}

std::vector<SpokenPhrase> SpokenScreen::takeOwed() {
  std::vector<Phrase> owed = std::move(owed_);
  owed_.clear();
  std::stable_sort(owed.begin(), owed.end(),
                   [](const Phrase& a, const Phrase& b) { return a.shown < b.shown; });
  return owed;
}

std::vector<SpokenPhrase> SpokenScreen::takePhrases(const platform::Pixels& pixels, int cursorRow,
                                                    int cursorColumn) {
  ++readings_;
  std::vector<Phrase> phrases;
  for (int row = 1; row <= kTextRows; ++row) {
    std::string text;
    int start = 0;
    int end = 0;
    bool deferred = false;
    int shownIn = readings_;
    int blanks = 0;
    auto endPhrase = [&] {
      // The blanks after it, and a field's cursor mark, say nothing.
      while (!text.empty() && (text.back() == ' ' || text.back() == '_')) text.pop_back();
      // A lone "?" or rule of dashes marks where to type; it says nothing.
      const bool saysSomething = std::any_of(text.begin(), text.end(), [](char c) {
        return isLetterOrDigit(static_cast<unsigned char>(c));
      });
      // A wrapped message is one phrase, read where it starts: its lines all
      // start in the same column. A word broken at its hyphen joins up again.
      auto lineBefore = phrases.rend();
      if (continues_[static_cast<std::size_t>(row)]) {
        lineBefore = std::find_if(phrases.rbegin(), phrases.rend(), [&](const Phrase& p) {
          return p.row < row && p.column == start;
        });
      }
      if (saysSomething && lineBefore != phrases.rend() && !endsASentence(lineBefore->words)) {
        std::string& before = lineBefore->words;
        if (before.back() != '-') before += ' ';
        before += text;
        lineBefore->lines.push_back({row, start, end});
        lineBefore->deferred = lineBefore->deferred || deferred;
        lineBefore->shown = std::min(lineBefore->shown, shownIn);
      } else if (saysSomething) {
        Phrase phrase{row, start, std::move(text)};
        phrase.deferred = deferred;
        phrase.shown = shownIn;
        phrase.lines.push_back({row, start, end});
        phrases.push_back(std::move(phrase));
      }
      text.clear();
      blanks = 0;
      deferred = false;
      shownIn = readings_;
    };
    // A character still on the screen; a fresh one is read with the rest of
    // its word (a second digit typed after the first reads as the number).
    std::array<bool, kTextColumns + 2> onScreen{};
    std::array<bool, kTextColumns + 2> read{};
    for (int column = 1; column <= kTextColumns; ++column) {
      const Cell& c = cell(row, column);
      onScreen[static_cast<std::size_t>(column)] = !c.picture && readable(c.code) &&
                                                   c.code != ' ' &&
                                                   stillShown(pixels, row, column, c.code);
    }
    for (int column = 1; column <= kTextColumns; ++column) {
      cell(row, column).shownAtReading = onScreen[static_cast<std::size_t>(column)];
      if (!onScreen[static_cast<std::size_t>(column)] || !cell(row, column).fresh) continue;
      read[static_cast<std::size_t>(column)] = true;
      // A digit is read with the rest of its number (a second digit typed
      // after the first reads as the number); a letter typed is read alone.
      if (std::isdigit(cell(row, column).code) == 0) continue;
      const auto digitAt = [&](int c) {
        return onScreen[static_cast<std::size_t>(c)] && std::isdigit(cell(row, c).code) != 0;
      };
      for (int c = column; c >= 1 && digitAt(c); --c) read[static_cast<std::size_t>(c)] = true;
      for (int c = column; c <= kTextColumns && digitAt(c); ++c)
        read[static_cast<std::size_t>(c)] = true;
    }
    for (int column = 1; column <= kTextColumns; ++column) {
      const Cell& c = cell(row, column);
      const bool shown = read[static_cast<std::size_t>(column)];
      if (!shown) {
        if (!text.empty() && ++blanks >= kPhraseGap) endPhrase();
        continue;
      }
      if (text.empty()) start = column;
      end = column;
      deferred = deferred || c.deferred;
      if (c.deferred) shownIn = std::min(shownIn, c.shown);
      text.append(static_cast<std::size_t>(blanks), ' ');
      blanks = 0;
      appendShown(text, c.code);
    }
    endPhrase();
  }
  // Lines put back that the reading no longer finds were painted over unsaid.
  for (Phrase& line : putBackLines_) {
    const bool found = std::any_of(phrases.begin(), phrases.end(),
                                   [&](const Phrase& p) { return p.words == line.words; });
    if (!found) owed_.push_back(std::move(line));
  }
  putBackLines_.clear();
  for (Phrase& picture : pictures_) {
    const bool gone = picture.deferred &&
                      std::none_of(shownPictures_.begin(), shownPictures_.end(),
                                   [&](const Phrase& p) { return p.samePlaceAndWords(picture); });
    (gone ? owed_ : phrases).push_back(std::move(picture));
  }
  pictures_.clear();
  for (Cell& c : cells_) c.fresh = c.deferred = false;
  continues_.fill(false);

  std::stable_sort(phrases.begin(), phrases.end(), [](const Phrase& a, const Phrase& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  });
  // The question is a new picture that asks, else the phrase the cursor
  // stands after: it is said last.
  auto question = std::find_if(phrases.rbegin(), phrases.rend(),
                               [](const Phrase& p) { return p.picture && p.question; });
  if (question == phrases.rend()) {
    question = std::find_if(phrases.rbegin(), phrases.rend(), [&](const Phrase& p) {
      return p.row == cursorRow && p.column <= cursorColumn && !p.question;
    });
  }
  // A field to type in under its label ("Your name:" above "_"): the label asks.
  if (question == phrases.rend()) {
    question = std::find_if(phrases.rbegin(), phrases.rend(), [&](const Phrase& p) {
      return p.row == cursorRow - 1 && p.column <= cursorColumn && !p.picture;
    });
  }
  for (Phrase& p : phrases) p.question = false;
  if (question != phrases.rend()) {
    question->question = true;
    std::rotate(std::next(question).base(), question.base(), phrases.end());
  }
  return phrases;
}

std::string spokenText(const std::vector<SpokenPhrase>& phrases) {
  std::string spoken;
  int lastRow = 0;
  bool lastPicture = false;
  for (const SpokenPhrase& phrase : phrases) {
    const std::string words = spokenForm(withoutKeyQuotes(phrase.words));
    if (!spoken.empty()) {
      // A line that goes on with a small letter on the next row is one
      // sentence; a picture's words are always a sentence of their own.
      const bool wrapped = !phrase.picture && !lastPicture && phrase.row == lastRow + 1 &&
                           !endsASentence(spoken) &&
                           std::islower(static_cast<unsigned char>(words.front()));
      if (!wrapped && !endsASentence(spoken)) spoken += '.';
      spoken += ' ';
    }
    spoken += words;
    lastRow = phrase.row;
    lastPicture = phrase.picture;
  }
  if (!spoken.empty() && !endsASentence(spoken)) spoken += '.';
  return spoken;
}

}  // namespace kit
