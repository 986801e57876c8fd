#include "platform/browser/web_device.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/beep.h"
#include "platform/browser/page_functions.h"
#include "platform/browser/web_print.h"
#include "platform/code_page_437.h"
#include "platform/key_text.h"
#include "platform/local_time.h"
#include "platform/palette.h"

extern "C" {

// The page asks, at each key press, what the program makes of it: -1 when the
// program does not take the key (the browser keeps it), else the length of
// its key text in `out` (0: a character the code page lacks; a beep).
int fractions_key_press(const char* key, const char* code, int modifiers, char* out, int capacity) {
  platform::BrowserKey event;
  event.key = key;
  event.code = code;
  event.ctrl = (modifiers & 1) != 0;
  event.alt = (modifiers & 2) != 0;
  event.meta = (modifiers & 4) != 0;
  const platform::BrowserKeyPress press = platform::keyPressFromBrowser(event);
  if (!press.taken) return -1;
  const int length = static_cast<int>(press.text.size());
  if (length > capacity) return -1;
  for (int i = 0; i < length; ++i) out[i] = press.text[static_cast<std::size_t>(i)];
  return length;
}

// The name the page saves a picture of the screen under, at the browser's
// local time; valid until the next call.
const char* fractions_screenshot_name() {
  static std::string name;
  name = "fractions-" + platform::compactStamp(std::chrono::system_clock::now()) + ".png";
  return name.c_str();
}
}

namespace platform {

namespace {

constexpr int kKeyCapacity = 8;

// The key pad's keys, in the order of the page's table of them
// (scripts/pad_keys.js), by the key text each types: what a key press of
// the same key and code gives, so that a pad key is lit exactly when the
// keyboard's key would be taken.
std::vector<std::string> padKeyTexts() {
  std::array<char, 1024> listed{};
  const int length = fractions_pad_keys(listed.data(), static_cast<int>(listed.size()));
  std::vector<std::string> texts;
  std::string_view rest(listed.data(), static_cast<std::size_t>(std::max(length, 0)));
  // A line each: the key's KeyboardEvent key, a tab, its code.
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const std::size_t tab = std::min(line.find('\t'), line.size());
    BrowserKey key;
    key.key = line.substr(0, tab);
    key.code = line.substr(std::min(tab + 1, line.size()));
    texts.push_back(keyPressFromBrowser(key).text);
  }
  return texts;
}

bool padKeyLit(const KeyOffer& offer, const std::string& text) {
  if (text.empty()) return false;
  if (offer.takes(text)) return true;
  const auto c = static_cast<unsigned char>(text[0]);
  return text.size() == 1 && c >= 'a' && c <= 'z' &&
         offer.takes(std::string(1, static_cast<char>(c - 'a' + 'A')));
}

std::string codePage437ToUtf8(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    appendUtf8(out, code < 128 ? char32_t{code} : kCodePage437UpperHalf[code - 128]);
  }
  return out;
}

}  // namespace

WebDevice::WebDevice(std::string program, std::string paper, ClassFolder& classFolder)
    : program_(std::move(program)), paper_(std::move(paper)), classFolder_(classFolder) {
  std::array<std::uint8_t, kPalette.size() * 3> colours{};
  for (std::size_t i = 0; i < kPalette.size(); ++i) {
    colours[i * 3] = kPalette[i].r;
    colours[i * 3 + 1] = kPalette[i].g;
    colours[i * 3 + 2] = kPalette[i].b;
  }
  fractions_device_open(program_.c_str(), colours.data(), static_cast<int>(kPalette.size()),
                        kScreenWidth, kScreenHeight, kBeepLevel, kBeepFrequency, kBeepSeconds,
                        kBeepRampSeconds);
}

WebDevice::~WebDevice() { fractions_stop_speech(); }

void WebDevice::present(const Pixels& pixels) { fractions_present(pixels.data()); }

std::optional<std::string> WebDevice::waitKey(double deadline) {
  for (;;) {
    std::array<char, kKeyCapacity> key{};
    const int length = fractions_next_key(key.data(), kKeyCapacity);
    if (length >= 0) return std::string(key.data(), static_cast<std::size_t>(length));
    const double now = monotonicSeconds();
    if (now >= deadline) return std::nullopt;
    // The page wakes the program at the next key or at the deadline; the tab
    // sleeps meanwhile.
    fractions_wait_key(std::isinf(deadline) ? -1.0 : std::ceil((deadline - now) * 1000.0));
  }
}

void WebDevice::beep() { fractions_beep(); }

void WebDevice::setSoundOn(bool on) { fractions_set_sound(on ? 1 : 0); }

void WebDevice::speak(std::string_view text, SpeechPace pace) {
  fractions_speak(std::string(text).c_str(), static_cast<int>(pace), 0);
}

void WebDevice::speakAfter(std::string_view text, SpeechPace pace) {
  fractions_speak(std::string(text).c_str(), static_cast<int>(pace), 1);
}

void WebDevice::stopSpeech() { fractions_stop_speech(); }

void WebDevice::showWords(std::string_view words) {
  fractions_show_words(std::string(words).c_str());
}

Device::KeyMeanings WebDevice::helpKeys(KeyMeanings consoleKeys) {
  if (fractions_touch_in_use() != 0) {
    // The pad's own names for F1 to F3, and what a finger does besides.
    for (auto& [key, meaning] : consoleKeys) {
      if (key.starts_with("F1")) key = "Help " + key;
      if (key.starts_with("F2")) key = "Read " + key;
      if (key.starts_with("F3")) key = "Sound " + key;
    }
    consoleKeys.emplace_back("Tap a line", "choose it");
    consoleKeys.emplace_back("Lit keys", "what this question takes");
    return consoleKeys;
  }
  // F6 is the only way off the screen by keyboard.
  consoleKeys.emplace_back("Alt+Enter", "full screen");
  consoleKeys.emplace_back("F6", "to the page's buttons");
  consoleKeys.emplace_back("Print Screen", "save a picture");
  return consoleKeys;
}

std::optional<std::string> WebDevice::voiceTrouble() {
  if (fractions_has_voice() != 0) return std::nullopt;
  return "No voice for reading aloud: this browser has none.";
}

void WebDevice::offerKeys(const KeyOffer& offer) {
  // Asked once: the page's table is the same for every program it runs.
  static const std::vector<std::string> pad = padKeyTexts();
  std::string lit;
  for (const std::string& text : pad) lit += padKeyLit(offer, text) ? '1' : '0';
  // One letter per text row: the pad key a tap on it types ('a' the first),
  // '-' for none.
  std::string rows(kScreenHeight / 8, '-');
  for (const auto& [row, key] : offer.rowKeys) {
    if (row < 1 || row > static_cast<int>(rows.size())) continue;
    for (std::size_t i = 0; i < pad.size(); ++i) {
      if (pad[i] == key) rows[static_cast<std::size_t>(row - 1)] = static_cast<char>('a' + i);
    }
  }
  fractions_offer_keys(lit.c_str(), offer.textField ? 1 : 0,
                       codePage437ToUtf8(offer.fieldText).c_str(), offer.fieldLimit, rows.c_str(),
                       offer.timed ? 1 : 0);
}

void WebDevice::setWorkUnderWay(bool underWay) { fractions_set_work_under_way(underWay ? 1 : 0); }

void WebDevice::printBytes(std::string_view bytes) { printJob_.append(bytes); }

std::optional<std::string> WebDevice::endPrintJob() {
  if (printJob_.empty()) return std::nullopt;
  BrowserPrintJob job = keepPrintJob(classFolder_, printJob_);
  // Kept means in the page's storage, as every other file, not only in memory.
  if (!job.keptAs.empty()) {
    if (const Result<void> kept = files_.fileReplaced(job.keptAs); !kept) {
      job.error = "Printout not kept: " + kept.reason() + ".";
      job.keptAs.clear();
    }
  }
  showPrintJob(job, printJob_, paperFromName(paper_));
  printJob_.clear();
  // The sheet went to the browser's print dialog, kept or not.
  printOutcome_ = {.kept = !job.keptAs.empty(), .printer = "", .printDialog = true};
  return job.error;
}

double WebDevice::monotonicSeconds() { return emscripten_get_now() / 1000.0; }

LocalTime WebDevice::localTime() { return localTimeNow(); }

WindowPlace WebDevice::windowPlace() { return {}; }

void WebDevice::startProgram(const std::string& program, const std::string& bytes) {
  handOverAsked = true;
  nextProgram = program;
  handOverBytes = bytes;
  fractions_hand_over(program_.c_str());
}

namespace page {

std::optional<std::string> addressParameter(const std::string& name) {
  std::array<char, 256> value{};
  const int length =
      fractions_address_parameter(name.c_str(), value.data(), static_cast<int>(value.size()));
  if (length < 0) return std::nullopt;
  return std::string(value.data(), static_cast<std::size_t>(length));
}

void showStatus(const std::string& text) { fractions_show_status(text.c_str()); }

void waitForStartAgain() { fractions_wait_start_again(); }

}  // namespace page

}  // namespace platform
