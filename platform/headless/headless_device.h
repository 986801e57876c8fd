// The headless machine: a real backend without a window, for fast exact
// tests. A virtual clock jumps to the deadline whenever the program waits; a
// script of keys is typed as the program asks for them; beeps, printer bytes,
// the hand-over and the end are recorded.
//
// Device's optional calls it implements: offerKeys, setWorkUnderWay,
// takeNotice, setSoundOn, speak, speakAfter, stopSpeech, voiceTrouble,
// lastPrintOutcome, setPrintOwner, files (the file system, every call
// logged), classFolder (the test's), unreachableDataFolder,
// dataFolderEnteredAgain (each of them recorded or set by the test).
// Left as device.h has them: showWords, helpKeys, cannotStart (every program
// can start).
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device.h"
#include "platform/file_store.h"
#include "platform/print_spool.h"

namespace testing_machine {

// Thrown when the program waits for a key and the script has none left: the
// run ends cleanly.
struct ScriptEnded {};

struct ScriptedKey {
  std::string key;
  // Typed at this virtual time; a key with no time is typed the moment the
  // program next waits for one (or at once, if it is pausing).
  std::optional<double> at;
};

// The headless machine's store: the file system, with every call logged so
// that a test sees them in order, and any of them made to fail.
class LoggedFileStore final : public platform::FileStore {
 public:
  // Every call the console or a program made, in order: "opened NAME",
  // "written NAME at OFFSET: BYTES", "closed NAME", "replaced NAME: BYTES"
  // (what the file under that name held at that moment), "read NAME",
  // "appended NAME at OFFSET: BYTES".
  std::vector<std::string> calls;
  // A reason under a call's first word ("opened", "written", "replaced",
  // "read", "appended") makes that call fail with it (the call is still logged).
  std::map<std::string, std::string> failing;
  // Bytes that fileToBeRead puts under a name before the program reads it,
  // as a store that keeps files elsewhere does.
  std::map<std::string, std::string> kept;
  // The class folder the names are in (the device's); none: the current folder.
  platform::ClassFolder* folder = nullptr;

  platform::Result<void> recordFileOpened(const std::string& name) override;
  platform::Result<void> recordWritten(const std::string& name, std::int64_t offset,
                                       std::string_view bytes) override;
  void recordFileClosed(const std::string& name) override;
  platform::Result<void> fileReplaced(const std::string& name) override;
  platform::Result<void> fileToBeRead(const std::string& name) override;
  platform::Result<void> linesAppended(const std::string& name, std::int64_t offset,
                                       std::string_view bytes) override;

 private:
  platform::Result<void> log(const std::string& kind, std::string entry);
};

class HeadlessDevice : public platform::Device {
 public:
  HeadlessDevice();

  // --- Script ----------------------------------------------------------------
  void type(const std::string& keys);    // each byte one key, typed when asked
  void typeKey(const std::string& key);  // one key text (e.g. arrowUp())
  void typeAt(double virtualTime, const std::string& key);
  std::deque<ScriptedKey> script;
  // Called, if set, each time the program waits for a key with the script
  // empty; may add keys (a storm driver) or leave it empty to end the run.
  std::function<void(HeadlessDevice&)> onIdle;

  // --- Records -----------------------------------------------------------------
  double now = 1000.0;                                      // virtual monotonic seconds
  platform::LocalTime wallStart{2026, 12, 20, 9 * 3600.0};  // the wall clock at now == 1000
  std::vector<double> beeps;  // virtual times of each beep, heard or not (see soundOn)
  bool soundOn = true;        // the last setSoundOn
  struct SpokenText {
    double at;  // virtual time
    std::string text;
    platform::SpeechPace pace;
    bool after = false;  // speakAfter: the text before it is heard to its end
  };
  std::vector<SpokenText> spoken;      // every text given to the voice
  std::vector<double> speechStops;     // virtual times of each stopSpeech
  std::optional<std::string> noVoice;  // set: why no voice can read aloud
  std::string printed;                 // every printer byte
  std::vector<std::string> printJobs;  // bytes of each ended job
  std::optional<std::string> handedOverTo;
  std::string handOverBytes;
  int presents = 0;
  std::vector<double> presentTimes;  // virtual time of each present
  platform::Pixels lastPresented{};
  platform::WindowPlace place{};
  std::unique_ptr<platform::PrintSpool> spool;  // set to keep jobs as files too
  std::string printerTaking;            // set: each ended job counts as sent to this printer
  platform::PrintOutcome printOutcome;  // of the last ended job
  std::string printOwner;               // whose the jobs are, as the program last said
  // Waits: how many times the program blocked for a key, and when it last did.
  long keyWaits = 0;
  std::vector<platform::KeyOffer> keyOffers;  // what each wait said it takes
  std::vector<bool> workUnderWay;             // each setWorkUnderWay, in turn
  // Where the files are kept: the file system, every call logged.
  LoggedFileStore store;
  // Faults of the device's own waiting for the screen (takeNotice): waitKey
  // gives no key while one waits.
  std::deque<std::string> notices;
  // The data folder cannot be reached for this many asks of
  // unreachableDataFolder, which then names `dataFolder`.
  int dataFolderAwayFor = 0;
  std::string dataFolder = "/srv/class";
  int dataFolderAsks = 0;
  // The class folder the program's files are opened in (it outlives the
  // device); none: the current folder.
  platform::ClassFolder* folder = nullptr;

  // --- Device ------------------------------------------------------------------
  void present(const platform::Pixels& pixels) override;
  std::optional<std::string> waitKey(double deadline) override;
  std::optional<std::string> takeNotice() override;
  void beep() override;
  void setSoundOn(bool on) override { soundOn = on; }
  void offerKeys(const platform::KeyOffer& offer) override { keyOffers.push_back(offer); }
  void setWorkUnderWay(bool underWay) override { workUnderWay.push_back(underWay); }
  void speak(std::string_view text, platform::SpeechPace pace) override {
    spoken.push_back({now, std::string(text), pace});
  }
  void speakAfter(std::string_view text, platform::SpeechPace pace) override {
    spoken.push_back({now, std::string(text), pace, true});
  }
  void stopSpeech() override { speechStops.push_back(now); }
  std::optional<std::string> voiceTrouble() override { return noVoice; }
  void printBytes(std::string_view bytes) override;
  std::optional<std::string> endPrintJob() override;
  platform::PrintOutcome lastPrintOutcome() override { return printOutcome; }
  void setPrintOwner(const std::string& owner) override {
    printOwner = owner;
    if (spool) spool->title = owner;
  }
  double monotonicSeconds() override { return now; }
  platform::LocalTime localTime() override;
  platform::WindowPlace windowPlace() override { return place; }
  void startProgram(const std::string& program, const std::string& handOverBytes) override;
  platform::FileStore& files() override {
    store.folder = folder;
    return store;
  }
  // After the asks `dataFolderAwayFor` says, the class folder's own answer.
  std::optional<std::string> unreachableDataFolder() override;
  bool dataFolderEnteredAgain() override { return folderHeldAgain_; }
  platform::ClassFolder* classFolder() override { return folder; }

 private:
  std::string currentJob_;

 private:
  bool folderHeldAgain_ = false;  // by the last unreachableDataFolder
};

}  // namespace testing_machine
