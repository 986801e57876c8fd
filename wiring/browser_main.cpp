// The page's runner: one module holds the three programs and runs them in
// turn, the launcher first; each hand-over ends the running program, whose
// stack unwinds to here, and the next one starts with the bytes it was handed.
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/browser/web_device.h"
#include "platform/class_folder.h"
#include "platform/data_folder.h"
#include "wiring/launcher_start.h"
#include "wiring/program_session.h"
#include "wiring/programs.h"

namespace {

using platform::ClassFolder;
using platform::WebDevice;
namespace page = platform::page;

// The folder of the module's file system the page keeps the class's files
// in, handed to every program. Should it be refused, the programs still run
// and each save says it was not kept, rather than writing where the page
// keeps nothing.
ClassFolder pageDataFolder() {
  if (platform::Result<ClassFolder> opened =
          ClassFolder::open(platform::kBrowserDataFolder, ClassFolder::Making::IfMissing))
    return std::move(*opened);
  page::showStatus("The data folder cannot be used.");
  return ClassFolder::awaiting(platform::kBrowserDataFolder);
}

// A hand-over that did not arrive whole: said on the page and in the canvas,
// then the lessons start again from the launcher.
void sayHandOverDamaged(ClassFolder& folder, const std::string& program,
                        const std::string& reason) {
  const std::string text = program + " could not start: " + reason + ".";
  page::showStatus(text);
  // The page shows this in the turn of the program that could not start.
  WebDevice device(program, "letter", folder);
  kit::SharedBlock block;
  kit::Kit kit(device, block, *wiring::launcherProgram().profile);
  kit.clearScreen();
  kit.messageRow = 8;
  kit.messageText = text;
  kit.showWrapped();
  kit.messageRow = 18;
  kit.centredText = "Press a key to start the lessons again.";
  kit.showCentred();
  kit.waitForKey();
}

// From a fresh launcher until a program ends the lessons.
void runLessons(ClassFolder& folder, const kit::Settings& freshSettings) {
  const std::string launcher = wiring::launcherProgram().profile->title;
  std::string name = launcher;
  wiring::ReceivedHandOver received;  // none: the launcher starts fresh
  for (;;) {
    const std::optional<kit::ProgramParts> parts = wiring::findProgram(name);
    std::optional<wiring::Starting> starting =
        chooseStart(received, parts->mayStartFresh, freshSettings);
    if (!starting || received.arrival == wiring::Arrival::Damaged) {
      sayHandOverDamaged(folder, parts->profile->title, received.reason);
      name = launcher;
      received = {};
      continue;
    }
    kit::HandOver& handOver = starting->handOver;
    WebDevice device(parts->profile->title, handOver.settings.paper, folder);
    // The canvas still shows the last program's screen: nothing to put up.
    wiring::Finished run;
    try {
      run = wiring::runOnDevice(device, handOver, false, *parts);
    } catch (const std::exception& error) {
      page::showStatus(std::string(parts->profile->title) + ": " + error.what());
      return;
    }
    if (run.next.empty()) return;
    if (!wiring::findProgram(run.next)) {
      // Only a fault of ours could name a program the page does not hold.
      run.program->showFaultAndWait("Cannot start " + run.next + ": there is no such program");
      return;
    }
    name = run.next;
    received = wiring::checkHandOver({platform::Arrival::Received, device.handOverBytes, ""});
  }
}

}  // namespace

int main() {
  ClassFolder folder = pageDataFolder();
  // The page says so when the browser keeps no files; the lessons run anyway.
  static_cast<void>(platform::loadStoredFiles(folder));
  const wiring::LauncherStart start =
      wiring::launcherFromAddress([](const char* name) { return page::addressParameter(name); });
  if (!start.error.empty()) page::showStatus(start.error);
  const kit::Settings settings = wiring::startSettings(start.options);
  for (;;) {
    runLessons(folder, settings);
    page::waitForStartAgain();
  }
}
