// The real devices: an SDL2 window showing the 320 x 200 screen, the keyboard,
// a beep, and the printer spool. Nothing of SDL shows through this header.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/desktop/class_server.h"
#include "platform/desktop/cups_printer.h"
#include "platform/device.h"
#include "platform/print_spool.h"

namespace platform {

// The window could not be opened; `what()` is a message a user can read.
class DisplayError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Asks the device to write "fractions-trace <event> <title> <seconds>" lines to
// stderr (monotonic clock) for the benchmark: "first-frame" when the window
// first shows a screen, "frame" each time it shows a screen the program
// presented, "key" when a key arrives, "job-accepted" when CUPS has accepted a
// print job, "key-wait" when the program sleeps for a key, "speech-given" and
// "speech-heard" when a text goes to the voice and starts to be heard. It
// changes nothing else.
inline constexpr const char* kTraceFramesVariable = "FRACTIONS_TRACE_FRAMES";

// How the desktop shows a program's window: in its title bar, and in a
// taskbar that groups the window with the desktop entry by its class.
struct WindowLook {
  std::string title;               // "": the device's name
  std::string windowClass;         // WM_CLASS (and Wayland's app id); "": the toolkit's own
  int iconSize = 0;                // the icon's width and height; 0: none
  std::vector<std::uint8_t> icon;  // iconSize x iconSize RGBA pixels, row by row
};

class SdlDevice : public Device {
 public:
  // Opens the window of the program `name` (it names the program in the
  // messages, the print jobs and the trace) at `place` (a zero width lets
  // the device choose), looking as `look` says. The class's files are kept
  // in `classFolder`, which outlives the device: printouts and screenshots
  // too, by its path; without one, under the current folder. Throws DisplayError when no window can
  // be shown: at once when no display is named, after retrying for some seconds when the display
  // refuses (a busy display may refuse a client that connects just as
  // another one leaves).
  SdlDevice(const std::string& name, const WindowPlace& place, Paper paper,
            const WindowLook& look = {}, ClassFolder* classFolder = nullptr);
  ~SdlDevice() override;
  SdlDevice(const SdlDevice&) = delete;
  SdlDevice& operator=(const SdlDevice&) = delete;

  void present(const Pixels& pixels) override;
  std::optional<std::string> waitKey(double deadline) override;
  // Traced as "key-wait": the console tells it at each key wait that sleeps.
  void offerKeys(const KeyOffer& offer) override;
  // A screenshot that could not be saved, or no voice to read aloud with, in
  // words for the bottom rows.
  std::optional<std::string> takeNotice() override;
  void beep() override;
  void setSoundOn(bool on) override;
  // Read aloud by espeak-ng into the beep's audio device, on a thread of its
  // own; silent without an audio device.
  void speak(std::string_view text, SpeechPace pace) override;
  void speakAfter(std::string_view text, SpeechPace pace) override;
  void stopSpeech() override;
  std::optional<std::string> voiceTrouble() override;
  void printBytes(std::string_view bytes) override;
  std::optional<std::string> endPrintJob() override;
  PrintOutcome lastPrintOutcome() override;
  void setPrintOwner(const std::string& owner) override;
  // Each finished job also goes to this printer (none at first).
  void choosePrinter(PrinterChoice choice);
  // The class's records are kept by this class server from now on
  // (platform/desktop/class_server_store.h), its faults said on the bottom
  // rows; with `sendNow`, what waits for it is sent at once, beside the
  // window's first screens.
  void keepResultsOn(const ClassServer& server, bool sendNow);
  FileStore& files() override;
  double monotonicSeconds() override;
  LocalTime localTime() override;
  WindowPlace windowPlace() override;
  ClassFolder* classFolder() override;
  // The class folder, held again by its path once it is back.
  std::optional<std::string> unreachableDataFolder() override;
  bool dataFolderEnteredAgain() override;
  // Closes the window and replaces this process with the sibling program. It
  // returns only when that failed, with the reason in startError.
  void startProgram(const std::string& program, const std::string& handOverBytes) override;
  std::optional<std::string> cannotStart(const std::string& program) override;

  std::string startError;
  bool closedForHandOver = false;  // the window is gone: the exec itself failed
  // The launcher's own program name: set, a hand-over starts the next program
  // watched (platform/desktop/lesson_watch.h) and comes back to this one
  // should it die.
  std::string watchLessonsAs;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<FileStore> classServer_;
  bool enteredAgain_ = false;  // by the last unreachableDataFolder
};

}  // namespace platform
