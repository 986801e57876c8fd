// The browser page's devices: the 320 x 200 screen on canvas#screen, the
// keyboard, a Web Audio beep and the Web Speech voice. The page's side lives in
// platform/browser/scripts (screen.js, keys.js, sound.js). Built only for the
// browser.
//
// Device's optional calls it implements: offerKeys (the page's key pad),
// setWorkUnderWay (the page asks before it is left), setSoundOn, speak,
// speakAfter, stopSpeech, showWords (the page's words for a screen reader),
// helpKeys (F6 to the page's buttons; the key pad's names under a finger),
// voiceTrouble, lastPrintOutcome, files (the browser's store), classFolder
// (the page's data folder, which it was made with).
// Left as device.h has them: takeNotice (the page saves the pictures of the
// screen and says its own faults in its status line), setPrintOwner (no
// print queue nor record of sent jobs to name an owner in),
// cannotStart (every program is in the one module), unreachableDataFolder
// and dataFolderEnteredAgain (the module's file system holds the folder for
// as long as the page is open).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/browser/web_storage.h"
#include "platform/class_folder.h"
#include "platform/device.h"

namespace platform {

class WebDevice : public Device {
 public:
  // `program` names the running program on the page ("menu", "MIXDRILL",
  // "SHEETGEN"). `paper` is the worksheets' ("letter" or "a4"). The class's
  // files, printouts too, are kept in `classFolder`, which outlives the
  // device.
  WebDevice(std::string program, std::string paper, ClassFolder& classFolder);
  // The reading stops with the program, as when a window closes.
  ~WebDevice() override;
  WebDevice(const WebDevice&) = delete;
  WebDevice& operator=(const WebDevice&) = delete;

  void present(const Pixels& pixels) override;
  // Sleeps in the browser (the program's stack is set aside) until a key or
  // the deadline.
  std::optional<std::string> waitKey(double deadline) override;
  void beep() override;
  void setSoundOn(bool on) override;
  void speak(std::string_view text, SpeechPace pace) override;
  void speakAfter(std::string_view text, SpeechPace pace) override;
  void showWords(std::string_view words) override;
  KeyMeanings helpKeys(KeyMeanings consoleKeys) override;
  void stopSpeech() override;
  std::optional<std::string> voiceTrouble() override;
  // Lights the page's key pad for the wait, and shows its text field for a
  // line typed (scripts/pad.js); the pad's keys come back as typed keys.
  void offerKeys(const KeyOffer& offer) override;
  // The page asks before it is left while one is under way.
  void setWorkUnderWay(bool underWay) override;
  void printBytes(std::string_view bytes) override;
  // Keeps the job in printouts/ and shows its print page (web_print.h).
  std::optional<std::string> endPrintJob() override;
  PrintOutcome lastPrintOutcome() override { return printOutcome_; }
  double monotonicSeconds() override;
  LocalTime localTime() override;
  // A page has no window place to carry over.
  WindowPlace windowPlace() override;
  // Records the request and returns, like the headless machine: the runner
  // starts the next program once this one has unwound.
  void startProgram(const std::string& program, const std::string& handOverBytes) override;
  // The files are in the browser's store (platform/browser/web_storage.h).
  FileStore& files() override { return files_; }
  ClassFolder* classFolder() override { return &classFolder_; }

  bool handOverAsked = false;  // set by startProgram
  std::string nextProgram;     // set by startProgram
  std::string handOverBytes;   // set by startProgram

 private:
  std::string program_;
  std::string paper_;
  ClassFolder& classFolder_;
  std::string printJob_;
  PrintOutcome printOutcome_;
  WebFileStore files_;
};

// The page's side of the runner.
namespace page {
// A setting from the page's address (?paper=a4&mute): the parameter's value,
// "" for a parameter without one, nothing when it is absent.
std::optional<std::string> addressParameter(const std::string& name);
// One line of text in div#status ("" clears it).
void showStatus(const std::string& text);
// Shows div#ended and sleeps until button#start-again is pressed, then hides it.
void waitForStartAgain();
}  // namespace page

}  // namespace platform
