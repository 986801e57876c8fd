#include "platform/desktop/sdl_device.h"

#include <SDL.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/beep.h"
#include "platform/class_folder.h"
#include "platform/data_folder.h"
#include "platform/desktop/class_server_store.h"
#include "platform/desktop/ending_signals.h"
#include "platform/desktop/espeak_voice.h"
#include "platform/desktop/handover_channel.h"
#include "platform/desktop/late_x11_errors.h"
#include "platform/desktop/lesson_watch.h"
#include "platform/desktop/quiet_sound_system.h"
#include "platform/desktop/sdl_key_text.h"
#include "platform/key_text.h"
#include "platform/local_time.h"
#include "platform/palette.h"
#include "platform/posix_io.h"
#include "platform/screen_png.h"

namespace platform {

namespace {

// Where a device that holds no class folder keeps what it makes (a window
// that only says why the lessons cannot start): where it was started.
std::filesystem::path currentFolder() {
  std::error_code unknown;
  std::filesystem::path here = std::filesystem::current_path(unknown);
  return unknown ? std::filesystem::path(".") : here;
}

constexpr int kDefaultScale = 3;
// How long a display that is there may refuse us: long enough for a slow
// school computer that is busy starting the next program.
constexpr double kDisplayRetrySeconds = 15.0;

constexpr int kBeepRate = 22050;
const char* const kNoSoundDevice = "No voice for reading aloud: there is no sound device.";
std::vector<std::int16_t> beepSamples() {
  constexpr int count = static_cast<int>(kBeepRate * kBeepSeconds);
  constexpr int ramp = static_cast<int>(kBeepRate * kBeepRampSeconds);
  constexpr double peak = kBeepLevel * std::numeric_limits<std::int16_t>::max();
  std::vector<std::int16_t> samples(count);
  for (int i = 0; i < count; ++i) {
    double wave = std::sin(2.0 * M_PI * kBeepFrequency * i / kBeepRate) >= 0 ? 1.0 : -1.0;
    double envelope =
        std::min({1.0, static_cast<double>(i) / ramp, static_cast<double>(count - 1 - i) / ramp});
    samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(peak * wave * envelope);
  }
  return samples;
}

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

namespace {

// Wakes the window's event wait when an ending signal comes. SDL may not be
// called from a signal handler, but any thread may post it an event: this
// one waits for the signals' pipe and posts a quit, as a closed window does.
class SignalWatch {
 public:
  SignalWatch() {
    if (::pipe2(stop_, O_CLOEXEC) != 0) return;
    // The signals go to the program's own thread, whose waits they end.
    const sigset_t ending = endingSignalSet();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &ending, &before);
    thread_ = std::thread([this] { watch(); });
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  // Before SDL_Quit: the thread posts to SDL.
  ~SignalWatch() {
    if (stop_[1] >= 0) ::close(stop_[1]);
    if (thread_.joinable()) thread_.join();
    if (stop_[0] >= 0) ::close(stop_[0]);
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  void watch() {
    pollfd waits[2] = {{endingSignalFd(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
    while (::poll(waits, 2, -1) < 0 && errno == EINTR) {
    }
    if (waits[0].revents == 0) return;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  }

  int stop_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace

struct SdlDevice::Impl {
  std::string title;
  ClassFolder* classFolder;
  // The data folder by its path: printouts and screenshots still find it
  // after it went away under the program and came back.
  std::filesystem::path folder;
  SDL_Window* window = nullptr;
  Pixels shown{};
  bool hasShown = false;
  std::deque<std::string> keys;
  bool closed = false;
  bool fullScreen = false;
  WindowPlace windowed;  // the place to return to when full screen ends
  SDL_AudioDeviceID audio = 0;
  bool audioTried = false;
  bool soundOn = true;
  bool noSoundDeviceSaid = false;
  std::unique_ptr<EspeakVoice> voice;        // made at the first text to read
  std::unique_ptr<SignalWatch> signalWatch;  // while SDL is there
  std::vector<std::int16_t> beep = beepSamples();
  PrintSpool spool;
  PrintRoute printRoute;
  bool trace = std::getenv(kTraceFramesVariable) != nullptr;
  bool tracedFirstFrame = false;
  // For the screen's bottom rows (takeNotice); the voice's thread adds to them.
  std::mutex noticesLock;
  std::deque<std::string> notices;

  Impl(const std::string& t, Paper paper, ClassFolder* held)
      : title(t),
        classFolder(held),
        folder(held != nullptr ? held->path() : currentFolder()),
        spool(folder / kPrintoutsFolder, paper),
        printRoute(spool, t) {}

  void traceEvent(const char* event) const {
    if (trace)
      std::fprintf(stderr, "fractions-trace %s %s %.6f\n", event, title.c_str(), steadySeconds());
  }

  // The place kept is the frame's, not the picture's: a window manager puts
  // a new window's frame where it is asked to, so a place taken from inside
  // the frame would move the next program's window down and right by the
  // title bar and border at every hand-over. Without decorations the two are
  // the same.
  void rememberWindowedPlace() {
    if (fullScreen || window == nullptr) return;
    SDL_GetWindowPosition(window, &windowed.x, &windowed.y);
    SDL_GetWindowSize(window, &windowed.width, &windowed.height);
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0) {
      windowed.x -= left;
      windowed.y -= top;
    }
  }

  // Nearest-neighbour by a whole factor, centred, black bars around.
  void paint() {
    if (window == nullptr) return;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    const int w = surface->w;
    const int h = surface->h;
    const int scale = std::max(1, std::min(w / kScreenWidth, h / kScreenHeight));
    const int left = (w - kScreenWidth * scale) / 2;
    const int top = (h - kScreenHeight * scale) / 2;
    std::array<Uint32, 4> mapped{};
    for (std::size_t i = 0; i < kPalette.size(); ++i) {
      mapped[i] = SDL_MapRGB(surface->format, kPalette[i].r, kPalette[i].g, kPalette[i].b);
    }
    SDL_FillRect(surface, nullptr, mapped[0]);
    if (surface->format->BytesPerPixel == 4) {
      auto* base = static_cast<std::uint8_t*>(surface->pixels);
      std::vector<Uint32> line(static_cast<std::size_t>(kScreenWidth * scale));
      for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
          Uint32 colour = mapped[shown[static_cast<std::size_t>(y * kScreenWidth + x)] & 3];
          std::fill_n(line.begin() + x * scale, scale, colour);
        }
        for (int copy = 0; copy < scale; ++copy) {
          int outY = top + y * scale + copy;
          if (outY < 0 || outY >= h) continue;
          int firstX = std::max(0, -left);
          int lastX = std::min(static_cast<int>(line.size()), w - left);
          if (lastX <= firstX) continue;
          auto* out = reinterpret_cast<Uint32*>(base + outY * surface->pitch) + left + firstX;
          std::copy(line.begin() + firstX, line.begin() + lastX, out);
        }
      }
    } else {
      // Unusual surface formats: slower, but the same picture.
      for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
          SDL_Rect cell{left + x * scale, top + y * scale, scale, scale};
          SDL_FillRect(surface, &cell,
                       mapped[shown[static_cast<std::size_t>(y * kScreenWidth + x)] & 3]);
        }
      }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window);
    if (hasShown && !tracedFirstFrame) {
      tracedFirstFrame = true;
      traceEvent("first-frame");
    }
  }

  void toggleFullScreen() {
    rememberWindowedPlace();
    fullScreen = !fullScreen;
    SDL_SetWindowFullscreen(window, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    paint();
  }

  void saveScreenshot() {
    // Said on the screen too: the student pressed the key and looks there.
    auto notSaved = [&](const std::string& why) {
      std::fprintf(stderr, "%s: screenshot not saved: %s\n", title.c_str(), why.c_str());
      notice("Screenshot lost: " + why + ".");
    };
    const std::string shots = kScreenshotsFolder;
    auto failure = [&](int error) -> std::string {
      switch (error) {
        case ELOOP:
          return shots + " is a link, not a folder";
        case ENOTDIR:
          return shots + " is not a folder";
        case EROFS:
          return shots + " is read-only";
        case ENOSPC:
        case EDQUOT:
          return "no room left in " + shots;
        default:
          return shots + ": " + std::generic_category().message(error);
      }
    };
    // The data folder may be shared: a link planted as screenshots/ or under
    // a picture's name must not send the picture elsewhere.
    const Result<OwnedFd> folderFd = openOwnFolder((folder / shots).string());
    if (!folderFd) {
      notSaved(failure(folderFd.failure().error));
      return;
    }
    const std::string name = compactStampWithMilliseconds(std::chrono::system_clock::now());
    // Written aside and named once whole, so a reader never sees half a
    // picture. The PNG writer opens files by name: it is given the new file's
    // own descriptor, so that no name in the folder is looked up again.
    AsideFile picture;
    std::optional<std::string> error;
    if (!picture.create(folderFd->get(), name + ".png", 0666)) {
      error = failure(errno);
    } else {
      errno = 0;
      error = writeScreenPng(shown, "/proc/self/fd/" + std::to_string(picture.fd()));
      if (error) error = errno != 0 ? failure(errno) : "the picture could not be written";
    }
    if (!error && !picture.close()) error = failure(errno);
    for (int n = 1; !error; ++n) {
      const std::string target = n == 1 ? name + ".png" : name + "-" + std::to_string(n) + ".png";
      if (picture.moveToFreeName(target)) {
        picture.keep();
        break;
      }
      if (errno != EEXIST || n >= 1000) error = failure(errno);
    }
    if (error) notSaved(*error);
  }

  // From any thread: the event wakes a waitKey, which then gives way to it.
  void notice(std::string text) {
    {
      const std::lock_guard<std::mutex> guard(noticesLock);
      notices.push_back(std::move(text));
    }
    SDL_Event wake{};
    wake.type = SDL_USEREVENT;
    SDL_PushEvent(&wake);
  }

  bool noticeWaiting() {
    const std::lock_guard<std::mutex> guard(noticesLock);
    return !notices.empty();
  }

  // The one audio device of the beep and the voice, opened when first needed.
  bool openAudio() {
    if (!audioTried) {
      audioTried = true;
      quietSoundSystemMessages();
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want{};
        want.freq = kBeepRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        // The audio thread wakes once a buffer: 1024 samples keep a device at
        // rest near no CPU at all, and a beep still starts within 50 ms.
        want.samples = 1024;
        audio = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (audio != 0) SDL_PauseAudioDevice(audio, 0);
      }
    }
    return audio != 0;
  }

  void speak(std::string_view text, SpeechPace pace, bool after) {
    static_assert(EspeakVoice::kSampleRate == kBeepRate, "the voice shares the beep's device");
    if (!soundOn) return;
    if (!openAudio()) {
      // Said once, as soon as there is something to read: a pupil who
      // listens hears nothing, and the screen says why.
      if (!noSoundDeviceSaid) {
        noSoundDeviceSaid = true;
        std::fprintf(stderr, "%s: %s\n", title.c_str(), kNoSoundDevice);
        notice(kNoSoundDevice);
      }
      return;
    }
    if (!voice) {
      const SDL_AudioDeviceID device = audio;
      const auto queued = [device] {
        return static_cast<std::size_t>(SDL_GetQueuedAudioSize(device)) / sizeof(std::int16_t);
      };
      voice = std::make_unique<EspeakVoice>(
          [this, device, queued](std::span<const std::int16_t> samples, bool first) {
            // When the text starts to be heard: after what the device still holds.
            if (first && trace)
              std::fprintf(stderr, "fractions-trace speech-heard %s %.6f\n", title.c_str(),
                           steadySeconds() + static_cast<double>(queued()) / kBeepRate);
            SDL_QueueAudio(device, samples.data(), static_cast<Uint32>(samples.size_bytes()));
          },
          [device] { SDL_ClearQueuedAudio(device); }, queued,
          [this](const std::string& why) { notice(why); });
    }
    traceEvent("speech-given");
    voice->say(std::string(text), pace, after);
  }

  void stopSpeech() {
    if (voice) voice->stop();
  }

  std::optional<std::string> voiceTrouble() {
    if (!openAudio()) return kNoSoundDevice;
    if (voice) return voice->trouble();
    return voiceDataTrouble();
  }

  void soundBeep() {
    if (!soundOn || !openAudio()) return;
    // A new beep starts the tone again rather than queueing behind the last.
    SDL_ClearQueuedAudio(audio);
    SDL_QueueAudio(audio, beep.data(), static_cast<Uint32>(beep.size() * sizeof beep[0]));
  }

  void handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        closed = true;
        break;
      case SDL_SYSWMEVENT:
        if (destroysShownWindow(event)) closed = true;
        break;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            closed = true;
            break;
          case SDL_WINDOWEVENT_MOVED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            rememberWindowedPlace();
            paint();
            break;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_MAXIMIZED:
            paint();
            break;
          default:
            break;
        }
        break;
      case SDL_KEYDOWN: {
        const SDL_Keysym& key = event.key.keysym;
        // Ctrl+P too, for a window manager that keeps Print Screen for its
        // own screenshot tool. It types nothing, so no question takes it.
        const bool ctrlP = key.sym == SDLK_p && (key.mod & KMOD_CTRL) != 0 &&
                           (key.mod & (KMOD_ALT | KMOD_GUI)) == 0;
        if (key.sym == SDLK_PRINTSCREEN) {
          saveScreenshot();
        } else if (ctrlP) {
          if (event.key.repeat == 0) saveScreenshot();
        } else if ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) &&
                   (key.mod & KMOD_ALT) != 0) {
          if (event.key.repeat == 0) toggleFullScreen();
        } else if (std::optional<std::string> text = keyTextForKeyPress(key.sym, key.mod)) {
          keys.push_back(std::move(*text));
          traceEvent("key");
        }
        break;
      }
      case SDL_TEXTINPUT: {
        int dropped = 0;
        std::string typed = utf8ToCodePage437(event.text.text, dropped);
        for (char c : typed) keys.emplace_back(1, c);
        if (!typed.empty()) traceEvent("key");
        if (dropped > 0) soundBeep();
        break;
      }
      default:
        break;
    }
  }

  void drain() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle(event);
  }

  // The same order whether the program ends or hands over: every thread goes
  // before the window. An event that another thread posts (the signal watch,
  // SDL's audio threads) just as the event wait ends may still send the wait's
  // wake-up to the window, and SDL does not stop it from doing so while the
  // window is being destroyed.
  void shutDown() {
    signalWatch.reset();
    voice.reset();  // its thread feeds the audio device: it goes first
    if (audio != 0) SDL_CloseAudioDevice(audio);
    audio = 0;
    if (audioTried) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (window != nullptr) {
      windowGoes(window);
      SDL_DestroyWindow(window);
    }
    window = nullptr;
    SDL_Quit();
  }
};

namespace {

bool environmentNames(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

bool showsAWindow(const char* driver) {
  return driver != nullptr &&
         (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
}

// Connects to the display. Only drivers that show a window will do: when the
// display refuses a connection for a moment (a busy machine, another program
// of ours just leaving it), SDL would otherwise fall back to its offscreen
// driver, and the program would run on, invisible, waiting for keys that
// nobody can type. A refusal is retried for a while; no display at all is
// said at once.
void openDisplay() {
  // The ending signals are the program's own (ending_signals.h).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const bool x11 = environmentNames("DISPLAY");
  const bool wayland = environmentNames("WAYLAND_DISPLAY");
  if (!x11 && !wayland) {
    throw DisplayError(
        "cannot open a window: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
  }
  // Only the kinds of display that are named: when the one there refuses for a
  // moment, SDL would try the other, and the Wayland library says on the error
  // output that it found none.
  if (!environmentNames("SDL_VIDEODRIVER")) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
  }
  watchForLateWindowErrors();
  const double giveUp = steadySeconds() + kDisplayRetrySeconds;
  for (;;) {
    std::string reason;
    if (SDL_Init(SDL_INIT_VIDEO) == 0) {
      const char* driver = SDL_GetCurrentVideoDriver();
      if (showsAWindow(driver)) return;
      reason = std::string("the video driver \"") + (driver ? driver : "") + "\" shows no window";
      SDL_Quit();
      throw DisplayError("cannot open a window: " + reason);
    }
    reason = SDL_GetError();
    if (endingSignal() != 0) throw ProgramClosed{};
    if (steadySeconds() >= giveUp) {
      throw DisplayError("cannot open a window (" + reason + "); is there a display (DISPLAY)?");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

SdlDevice::SdlDevice(const std::string& name, const WindowPlace& place, Paper paper,
                     const WindowLook& look, ClassFolder* classFolder)
    : impl_(std::make_unique<Impl>(name, paper, classFolder)) {
  // The window surface without a GL context: it starts several times faster and
  // in a fraction of the memory of the accelerated renderers on a machine whose
  // GL is software, and a 320 x 200 picture needs nothing more.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (!look.windowClass.empty()) {
    // SDL 2.26 takes the class from these variables only, read as the video
    // starts; without them it is the executable's name ("menu").
    ::setenv("SDL_VIDEO_X11_WMCLASS", look.windowClass.c_str(), 1);
    ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", look.windowClass.c_str(), 1);
    SDL_SetHint(SDL_HINT_APP_NAME, look.windowClass.c_str());
  }
  openDisplay();
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN;
  int x = SDL_WINDOWPOS_CENTERED;
  int y = SDL_WINDOWPOS_CENTERED;
  int width = kScreenWidth * kDefaultScale;
  int height = kScreenHeight * kDefaultScale;
  if (place.width > 0 && place.height > 0) {
    x = place.x;
    y = place.y;
    width = std::clamp(place.width, kScreenWidth, 16384);
    height = std::clamp(place.height, kScreenHeight, 16384);
  }
  const std::string& title = look.title.empty() ? name : look.title;
  impl_->window = SDL_CreateWindow(title.c_str(), x, y, width, height, flags);
  if (impl_->window == nullptr) {
    std::string reason = SDL_GetError();
    SDL_Quit();
    throw DisplayError("cannot open a window (" + reason + ")");
  }
  windowComes(impl_->window);
  // Only for a window destroyed by another client, which SDL does not report.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  SDL_SetWindowMinimumSize(impl_->window, kScreenWidth, kScreenHeight);
  const auto iconBytes = static_cast<std::size_t>(look.iconSize) * look.iconSize * 4;
  if (look.iconSize > 0 && look.icon.size() == iconBytes) {
    // SDL only reads the pixels while it sets the icon.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(look.icon.data()), look.iconSize, look.iconSize, 32,
        look.iconSize * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon != nullptr) {
      SDL_SetWindowIcon(impl_->window, icon);
      SDL_FreeSurface(icon);
    }
  }
  impl_->signalWatch = std::make_unique<SignalWatch>();
  impl_->rememberWindowedPlace();
  if (place.fullScreen) impl_->toggleFullScreen();
  SDL_StartTextInput();
}

SdlDevice::~SdlDevice() {
  // Its sending may still say something through the window: it ends first.
  classServer_.reset();
  impl_->shutDown();
}

void SdlDevice::keepResultsOn(const ClassServer& server, bool sendNow) {
  auto store = std::make_unique<ClassServerStore>(
      server, [this](std::string text) { impl_->notice(std::move(text)); },
      impl_->classFolder != nullptr ? impl_->classFolder->fd() : AT_FDCWD);
  if (sendNow) store->sendWaitingSoon();
  classServer_ = std::move(store);
}

FileStore& SdlDevice::files() { return classServer_ ? *classServer_ : fileSystemStore(); }

void SdlDevice::present(const Pixels& pixels) {
  impl_->shown = pixels;
  impl_->hasShown = true;
  impl_->paint();
  // Repaints for the window's own sake (exposed, resized) are left out: only a
  // program's new screen is the effect of a key.
  impl_->traceEvent("frame");
}

std::optional<std::string> SdlDevice::waitKey(double deadline) {
  Impl& d = *impl_;
  for (;;) {
    d.drain();
    if (d.closed || endingSignal() != 0) throw ProgramClosed{};
    if (!d.keys.empty()) {
      std::string key = std::move(d.keys.front());
      d.keys.pop_front();
      return key;
    }
    if (d.noticeWaiting()) return std::nullopt;
    double now = steadySeconds();
    if (now >= deadline) return std::nullopt;
    // One wait up to the deadline: the process sleeps in the event wait.
    SDL_Event event;
    int got = 0;
    if (std::isinf(deadline)) {
      got = SDL_WaitEvent(&event);
    } else {
      double millis = std::ceil((deadline - now) * 1000.0);
      got = SDL_WaitEventTimeout(
          &event, static_cast<int>(std::min(millis, double{std::numeric_limits<int>::max()})));
    }
    if (got != 0) d.handle(event);
  }
}

void SdlDevice::offerKeys(const KeyOffer& offer) {
  // A timed pause is told too, and asks for no key.
  if (!offer.timed) impl_->traceEvent("key-wait");
}

std::optional<std::string> SdlDevice::takeNotice() {
  const std::lock_guard<std::mutex> guard(impl_->noticesLock);
  if (impl_->notices.empty()) return std::nullopt;
  std::string notice = std::move(impl_->notices.front());
  impl_->notices.pop_front();
  return notice;
}

void SdlDevice::beep() { impl_->soundBeep(); }

void SdlDevice::setSoundOn(bool on) {
  impl_->soundOn = on;
  if (!on) impl_->stopSpeech();
}

void SdlDevice::speak(std::string_view text, SpeechPace pace) { impl_->speak(text, pace, false); }

void SdlDevice::speakAfter(std::string_view text, SpeechPace pace) {
  impl_->speak(text, pace, true);
}

void SdlDevice::stopSpeech() { impl_->stopSpeech(); }

std::optional<std::string> SdlDevice::voiceTrouble() { return impl_->voiceTrouble(); }

void SdlDevice::printBytes(std::string_view bytes) { impl_->printRoute.add(bytes); }

std::optional<std::string> SdlDevice::endPrintJob() {
  if (!impl_->printRoute.jobOpen()) return std::nullopt;
  // The spool makes printouts/ itself, as a class folder needs it.
  std::optional<std::string> error = impl_->printRoute.endJob();
  if (!impl_->printRoute.lastOutcome().printer.empty()) impl_->traceEvent("job-accepted");
  // The files are kept: a program told to end shows no message on the way.
  if (endingSignal() != 0) throw ProgramClosed{};
  return error;
}

PrintOutcome SdlDevice::lastPrintOutcome() { return impl_->printRoute.lastOutcome(); }

void SdlDevice::setPrintOwner(const std::string& owner) { impl_->printRoute.setOwner(owner); }

void SdlDevice::choosePrinter(PrinterChoice choice) {
  impl_->printRoute.choosePrinter(std::move(choice));
}

double SdlDevice::monotonicSeconds() { return steadySeconds(); }

LocalTime SdlDevice::localTime() { return localTimeNow(); }

ClassFolder* SdlDevice::classFolder() { return impl_->classFolder; }

std::optional<std::string> SdlDevice::unreachableDataFolder() {
  enteredAgain_ = false;
  if (impl_->classFolder == nullptr) return std::nullopt;
  const Result<ClassFolder::Reached> reached = impl_->classFolder->reach();
  if (!reached) return impl_->folder.string();
  enteredAgain_ = *reached == ClassFolder::Reached::MadeAgain;
  return std::nullopt;
}

bool SdlDevice::dataFolderEnteredAgain() { return enteredAgain_; }

WindowPlace SdlDevice::windowPlace() {
  impl_->rememberWindowedPlace();
  WindowPlace place = impl_->windowed;
  place.fullScreen = impl_->fullScreen;
  return place;
}

std::optional<std::string> SdlDevice::cannotStart(const std::string& program) {
  std::string error;
  if (siblingProgram(program, error)) return std::nullopt;
  return error;
}

void SdlDevice::startProgram(const std::string& program, const std::string& handOverBytes) {
  std::string error;
  if (!siblingProgram(program, error)) {
    startError = error;
    return;
  }
  // An ending signal from here on waits, pending, across the exec, and the
  // next program obeys it at its start; one that came before ends this one.
  const sigset_t ending = endingSignalSet();
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &ending, &before);
  if (endingSignal() != 0) {
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw ProgramClosed{};
  }
  // The display connection must be gone before the next program opens its own.
  impl_->shutDown();
  closedForHandOver = true;
  if (!watchLessonsAs.empty()) {
    startError = startWatched(program, handOverBytes, watchLessonsAs);
  } else {
    if (handToWatcher(program, handOverBytes)) ::_exit(0);
    startError = execWithHandOver(program, handOverBytes);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace platform
