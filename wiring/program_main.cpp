#include "wiring/program_main.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "kit/program_run.h"
#include "menu/content.h"
#include "menu/program.h"
#include "platform/class_folder.h"
#include "platform/data_folder.h"
#include "platform/desktop/ending_signals.h"
#include "platform/desktop/handover_channel.h"
#include "platform/desktop/lesson_watch.h"
#include "platform/desktop/sdl_device.h"

namespace wiring {

using platform::DisplayError;
using platform::Paper;
using platform::paperFromName;
using platform::ProgramClosed;
using platform::SdlDevice;
using platform::WindowPlace;

namespace {

// The class that ties every window of the lessons to their desktop entry
// (StartupWMClass in packaging/fractions.desktop).
constexpr const char* kWindowClass = "fractions";
constexpr int kIconSize = 64;

platform::WindowLook windowLook(const kit::ProgramProfile& profile) {
  platform::WindowLook look;
  look.title = profile.windowTitle != nullptr ? profile.windowTitle : profile.title;
  look.windowClass = kWindowClass;
  look.iconSize = kIconSize;
  look.icon = menu::iconPixels(kIconSize);
  return look;
}

// Started from a file manager, a lesson says where the lessons start.
void sayStartTheLauncher(const kit::ProgramProfile& profile, platform::ClassFolder* classFolder) {
  const auto draw = [&](kit::Kit& kit) {
    const std::string name = std::string(profile.title) + " is a fraction lesson.";
    for (const auto& [row, text] : {std::pair<float, std::string>{9, name},
                                    {12, "Start the fraction lessons"},
                                    {13, "from the launcher."},
                                    {17, "Press a key to close this window."}}) {
      kit.messageRow = row;
      kit.centredText = text;
      kit.showCentred();
    }
  };
  showInWindow(profile, draw, classFolder);
}

}  // namespace

std::string showInWindow(const kit::ProgramProfile& profile,
                         const std::function<void(kit::Kit&)>& draw,
                         platform::ClassFolder* classFolder) {
  try {
    SdlDevice device(profile.title, WindowPlace{}, Paper::Letter, windowLook(profile), classFolder);
    kit::SharedBlock block;
    kit::Kit kit(device, block, profile);
    kit.clearScreen();
    draw(kit);
    kit.waitForKey();
    return kit.lastKey;
  } catch (const DisplayError&) {
    // No window to say it in: the error output has said it.
  } catch (const ProgramClosed&) {
  }
  return "";
}

void sayInWindow(const kit::ProgramProfile& profile, const WindowMessage& message,
                 platform::ClassFolder* classFolder) {
  showInWindow(
      profile, [&](kit::Kit& kit) { drawMessage(kit, message); }, classFolder);
}

ReceivedHandOver receiveHandOver() {
  platform::takeWatcher();
  return checkHandOver(platform::receiveHandOverBytes());
}

int programMain(const kit::ProgramProfile& profile, bool mayStartFresh, kit::Settings freshSettings,
                const ProgramFactory& make, const ProgramStart& start) {
  return programMain({&profile, mayStartFresh, make, start}, std::move(freshSettings),
                     receiveHandOver());
}

int programMain(const kit::ProgramProfile& profile, bool mayStartFresh, kit::Settings freshSettings,
                ReceivedHandOver received, const ProgramFactory& make, const ProgramStart& start) {
  return programMain({&profile, mayStartFresh, make, start}, std::move(freshSettings),
                     std::move(received));
}

int programMain(const ProgramParts& parts, kit::Settings freshSettings) {
  return programMain(parts, std::move(freshSettings), receiveHandOver());
}

namespace {

int runProgram(const ProgramParts& parts, kit::Settings freshSettings, ReceivedHandOver received) {
  const kit::ProgramProfile& profile = *parts.profile;
  const char* title = profile.title;
  if (received.arrival == Arrival::Damaged && parts.mayStartFresh) {
    std::fprintf(stderr, "%s: %s; starting afresh.\n", title, received.reason.c_str());
  }
  const std::string reason = received.reason;
  const bool otherVersion = received.otherVersion;
  // The class folder the launcher chose; held even when it went away under
  // the program before, to be waited for when the records are needed. A
  // program that cannot start keeps the pictures of its window there too.
  std::optional<platform::ClassFolder> folder;
  if (const char* path = std::getenv(platform::kDataFolderVariable);
      path != nullptr && *path != '\0')
    folder.emplace(platform::ClassFolder::awaiting(path));
  platform::ClassFolder* const classFolder = folder ? &*folder : nullptr;
  std::optional<Starting> starting =
      chooseStart(std::move(received), parts.mayStartFresh, std::move(freshSettings));
  if (!starting) {
    if (otherVersion) {
      // A lesson of a newer package started by a launcher of the older one
      // still running, or the other way round: the student did start from
      // the launcher.
      std::fprintf(stderr,
                   "%s: the lessons were updated while they ran (%s). Start them again: "
                   "\"Fraction lessons\" in the desktop's menu, or the command fractions.\n",
                   title, reason.c_str());
      sayInWindow(profile,
                  {std::string(title) + " is a fraction lesson.",
                   {"The lessons were updated while they ran: start them again."}},
                  classFolder);
      return 2;
    }
    std::fprintf(stderr,
                 "%s: no hand-over from the launcher (%s). Start the fraction lessons from the "
                 "launcher instead: \"Fraction lessons\" in the desktop's menu, or the command "
                 "fractions.\n",
                 title, reason.c_str());
    sayStartTheLauncher(profile, classFolder);
    return 2;
  }
  kit::HandOver& handOver = starting->handOver;

  try {
    SdlDevice device(title, handOver.place, paperFromName(handOver.settings.paper),
                     windowLook(profile), classFolder);
    device.choosePrinter({handOver.settings.printer, handOver.settings.printerRaw});
    if (const kit::Settings& settings = handOver.settings; !settings.server.empty()) {
      // What waits for the server goes at the launcher's start, not only at
      // the next save.
      device.keepResultsOn({settings.server, settings.classCode, settings.serverCa},
                           parts.mayStartFresh && starting->fresh);
      device.files().studentSignedIn(handOver.block.studentKeys[1], handOver.block.studentNames[1]);
    }
    // The launcher outlives each lesson it starts, to take the pupil back
    // should the lesson die.
    if (parts.mayStartFresh) device.watchLessonsAs = menu::kProfile.title;
    Finished run;
    try {
      run = runOnDevice(device, handOver, !starting->fresh, parts);
    } catch (ProgramClosed&) {
      // The window was closed while the program was closing up: nothing to hand over.
      return 0;
    }
    const std::string& next = run.next;
    if (!next.empty()) {
      std::fprintf(stderr, "%s: cannot start %s: %s\n", title, next.c_str(),
                   device.startError.c_str());
      // A student started from the desktop sees no error output: while the
      // window is still there, say it there too; once it is gone (the exec
      // itself failed), in a window of its own.
      const WindowMessage cannotStart{"Cannot start " + next + ".", {device.startError}};
      if (!device.closedForHandOver) {
        try {
          kit::Kit& program = *run.program;
          program.clearScreen();
          drawMessage(program, cannotStart);
          program.waitForKey();
        } catch (ProgramClosed&) {
        }
      } else {
        sayInWindow(profile, cannotStart, classFolder);
      }
      return 1;
    }
    return 0;
  } catch (const ProgramClosed&) {
    // Told to end while the window was still opening.
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", title, error.what());
    return 1;
  }
}

}  // namespace

int programMain(const ProgramParts& parts, kit::Settings freshSettings, ReceivedHandOver received,
                const std::string& name) {
  // From here on SIGTERM, SIGHUP and SIGINT end the program through its
  // normal way out, at whatever it waits on; once everything is closed, the
  // signal ends the process as the sender meant.
  platform::catchEndingSignals();
  // The name goes wherever the profile's title would: the kit's messages too.
  kit::ProgramProfile named = *parts.profile;
  if (!name.empty()) named.title = name.c_str();
  ProgramParts namedParts = parts;
  namedParts.profile = &named;
  const int status = runProgram(namedParts, std::move(freshSettings), std::move(received));
  platform::endByEndingSignal();
  return status;
}

}  // namespace wiring

#if defined(__SANITIZE_ADDRESS__)
// The desktop libraries under SDL (D-Bus, X11, fontconfig, audio) keep a few
// allocations for the whole process that they never free; they are not ours
// to fix, and a sanitized program must still exit cleanly.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libX11.so\nleak:libxcb.so\nleak:libSDL2\n"
         "leak:libasound.so\nleak:libpulse\nleak:libfontconfig.so\nleak:libespeak-ng\n";
}
// Nor may it tally those suppressed leaks on its error output at every exit: a
// clean exit says nothing there.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
