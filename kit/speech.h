// What the console reads aloud: the text that appeared on the screen since the
// program last waited, in reading order, and the words a program gives for
// the pictures that carry meaning. Pure logic; the voice is a device's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/text_grid.h"
#include "platform/device.h"

namespace kit {

// The sound switches of one run; they start from the hand-over's settings and
// go back into it.
struct SoundState {
  bool speech = false;
  bool slowSpeech = false;
  bool soundOff = false;
  bool soundLocked = false;  // F3 cannot turn the sound on
  bool fastSpeech = false;   // never with slowSpeech
  platform::SpeechPace pace() const {
    return slowSpeech   ? platform::SpeechPace::Slow
           : fastSpeech ? platform::SpeechPace::Fast
                        : platform::SpeechPace::Usual;
  }
};

// "seventeen", "zero"; numbers from 0 to 99 (others as digits).
std::string numberWords(int value);
// The name of the parts for a denominator: "thirds" (plural) or "third".
std::string partsName(int denominator, bool plural);
// "seventeen thirds": how a teacher reads an improper fraction aloud.
std::string fractionWords(int numerator, int denominator);
// "five and two thirds".
std::string mixedNumberWords(int whole, int numerator, int denominator);

// One phrase of a reading: a line of text, or a picture's words.
struct SpokenPhrase {
  int row;
  int column;
  std::string words;  // UTF-8
  bool picture = false;
  bool question = false;  // the phrase the cursor stands after, or a picture that asks
  bool deferred = false;  // left unsaid at an earlier pause, and still shown
  // A line's cells: its row, first and last column, for each of its lines.
  std::vector<std::array<int, 3>> lines = {};
  // The reading it first came in: what was shown earlier is said earlier.
  int shown = 0;
  bool samePlaceAndWords(const SpokenPhrase& other) const {
    return row == other.row && column == other.column && words == other.words;
  }
};

// The phrases joined into sentences, as the voice is given them.
std::string spokenText(const std::vector<SpokenPhrase>& phrases);

// About how long the voice takes to say `text`, in seconds, at the child's
// pace, the slower or the faster one: from its words, letters and pauses at
// punctuation.
double speakingSeconds(std::string_view text, platform::SpeechPace pace);

// What of a reading fits in `seconds` (a timed pause), most important first:
// the pictures (the mathematics shown), then the question, then the other
// lines, each kind from the bottom up, where the lessons put their news (the
// score stands at the top); each phrase
// whole or not at all. The most important phrase is kept even when it is
// longer (unless firstMayRunOver is false): the voice goes on with it into
// the waits that follow.
// Phrases left unsaid at an earlier pause come first, in the order they were
// shown, so that the voice says what the lesson taught in the order it was
// taught.
// Those that do not fit go to `unsaid` when it is given. `firstMayRunOver`
// false (the voice is still busy): even the first phrase only if it fits.
std::vector<SpokenPhrase> fittedToPause(std::vector<SpokenPhrase> phrases, double seconds,
                                        platform::SpeechPace pace,
                                        std::vector<SpokenPhrase>* unsaid = nullptr,
                                        bool firstMayRunOver = true);
// The question first when what comes before it would keep it waiting longer
// than `seconds`, then the rest in reading order.
std::vector<SpokenPhrase> questionFirst(std::vector<SpokenPhrase> phrases, double seconds,
                                        platform::SpeechPace pace);

class SpokenScreen {
 public:
  // The console tells it about every character it draws (code page 437 code
  // at the 1-based text cell), about screens cleared and scrolled, and about
  // boxes filled over cells. A character drawn again over itself, as it
  // stood at the last reading, is no news.
  void characterDrawn(int row, int column, unsigned char code);
  void screenCleared();
  void scrolledUp();
  void boxFilled(int left, int top, int right, int bottom);  // pixels, inclusive

  // A picture of cells rows x columns (1-based, inclusive) whose meaning is
  // `words`: its cells are not read as text, and the words are said in their
  // place. Empty words make it decorative. Until the cells are cleared.
  // `asks`: the picture is the wait's question (the continue prompt).
  void describe(int firstRow, int firstColumn, int lastRow, int lastColumn, std::string words,
                bool asks = false);
  // Phrases taken and not said: read as new at the next reading, each if it
  // is still shown then. One that is gone by then is owed.
  void putBack(const std::vector<SpokenPhrase>& unsaid);
  // What was put back unsaid and has gone from the screen since (painted
  // over, not the whole screen cleared for a new one), in the order it was
  // shown; the list is empty afterwards. The lesson taught it: a key wait
  // says it after its question.
  std::vector<SpokenPhrase> takeOwed();

  // The text on `row` goes on with the sentence of the row above it that has
  // text (a message wrapped to the next line).
  void continuesSentence(int row);

  // The sentence for the wait: fresh text still on `pixels` and the pictures
  // described since the last call, in reading order, the phrase that holds
  // the cursor (the question) last. "" when nothing new appeared. Starts a
  // fresh account.
  std::string takeUtterance(const platform::Pixels& pixels, int cursorRow, int cursorColumn) {
    return spokenText(takePhrases(pixels, cursorRow, cursorColumn));
  }
  // The same, as phrases in reading order.
  std::vector<SpokenPhrase> takePhrases(const platform::Pixels& pixels, int cursorRow,
                                        int cursorColumn);
  // Everything the screen shows, from the top, as if all of it were new: for
  // a pupil who turns reading aloud on, or hears the screen again. The
  // account of what is new is left as it was.
  std::string wholeScreen(const platform::Pixels& pixels, int cursorRow, int cursorColumn) const;
  // Something was drawn or described since the last reading.
  bool hasNews() const;
  // `phrase` (a line or a picture) still stands where it was read, with its words.
  bool stillShows(const SpokenPhrase& phrase, const platform::Pixels& pixels) const;
  // The question the screen asks (the phrase the cursor stands after), as
  // the voice says it; "" when it asks none. The account is left as it was.
  std::string question(const platform::Pixels& pixels, int cursorRow, int cursorColumn) const;
  std::optional<SpokenPhrase> questionPhrase(const platform::Pixels& pixels, int cursorRow,
                                             int cursorColumn) const;

 private:
  struct Cell {
    unsigned char code = ' ';
    bool fresh = false;
    bool picture = false;
    bool deferred = false;        // put back unsaid
    bool shownAtReading = false;  // still on the screen at the last reading
    int shown = 0;                // while deferred: the reading its phrase came in
  };
  using Phrase = SpokenPhrase;
  SpokenScreen allAsNew() const;  // every cell and picture still shown, as if new
  Cell& cell(int row, int column) {
    return cells_[static_cast<std::size_t>((row - 1) * kTextColumns + (column - 1))];
  }
  std::array<Cell, kTextRows * kTextColumns> cells_{};
  std::array<bool, kTextRows + 1> continues_{};  // by row, 1-based
  std::vector<Phrase> pictures_;
  std::vector<Phrase> shownPictures_;  // every picture still on the screen, said or not
  std::vector<Phrase> putBackLines_;   // lines put back, to find whether they are still shown
  std::vector<Phrase> owed_;           // put back, and gone before they were said
  int readings_ = 0;
};

}  // namespace kit
