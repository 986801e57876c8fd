// The byte form of a hand-over. Every number is little-endian:
//
//   tag "FRACBLK\n", format version (u32)
//   each entry of SharedBlock in order:
//     a fixed array: element count (u32), then the elements (u16, i16, or a
//       float's bit pattern as u32); digitPictures is a count of pictures,
//       each itself a counted array of words
//     a list of texts: text count (u32), then each text as length (u32) and bytes
//   the screen: pixel count (u32), then one byte per pixel, 0..3
//   the window place: x, y, width, height (i32), full screen (u8, 0 or 1)
//   the paper setting as a text
//   the printer setting as a text ("" for none), then raw (u8, 0 or 1)
//   the sound settings: speech (u8, 0 or 1), the pace (u8: 1 slow, 2 fast,
//     0 the usual), sound off (u8: 1 off, with 2 for the room's lock)
//   the class server's address, the class's code and the CA file, as texts
//     ("" for none)
//
// and nothing after. Counts must equal the struct's, so a block written by a
// program built with other room in an entry is refused, not misread.
#include "kit/shared_block.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kit {

namespace {

// std::bit_cast, which the browser build's standard library lacks.
template <typename To, typename From>
To bitCast(const From& from) {
  static_assert(sizeof(To) == sizeof(From));
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

constexpr std::string_view kTag = "FRACBLK\n";
constexpr std::uint32_t kFormatVersion = 3;
// Far above any menu text or student name; keeps a damaged length from
// asking for a huge allocation.
constexpr std::uint32_t kMaxTextLength = 4096;
// A window beyond these is a damaged block, not a real screen.
constexpr std::int32_t kMaxCoordinate = 1 << 20;
constexpr std::int32_t kMaxExtent = 1 << 16;

class Writer {
 public:
  void u8(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  void u16(std::uint16_t value) {
    u8(static_cast<std::uint8_t>(value));
    u8(static_cast<std::uint8_t>(value >> 8));
  }
  void u32(std::uint32_t value) {
    u16(static_cast<std::uint16_t>(value));
    u16(static_cast<std::uint16_t>(value >> 16));
  }
  void count(std::size_t n) { u32(static_cast<std::uint32_t>(n)); }
  void text(const std::string& value) {
    count(value.size());
    bytes_ += value;
  }
  void raw(std::string_view value) { bytes_ += value; }

  // The entry names are for the reader's messages; the writer has the same
  // calls so that one list of entries serves both.
  template <std::size_t N>
  void words(const std::array<Words, N>& values, const char*) {
    count(N);
    for (Words w : values) u16(w);
  }
  template <std::size_t N, std::size_t M>
  void pictures(const std::array<std::array<Words, M>, N>& values, const char* entry) {
    count(N);
    for (const auto& picture : values) words(picture, entry);
  }
  template <std::size_t N>
  void integers(const std::array<std::int16_t, N>& values, const char*) {
    count(N);
    for (std::int16_t v : values) u16(static_cast<std::uint16_t>(v));
  }
  template <std::size_t N>
  void floats(const std::array<float, N>& values, const char*) {
    count(N);
    for (float v : values) u32(bitCast<std::uint32_t>(v));
  }
  template <std::size_t N>
  void texts(const std::array<std::string, N>& values, const char*) {
    count(N);
    for (const std::string& t : values) text(t);
  }

  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// Reads the byte form. Every read checks the room left first; the first
// failure is kept in `error` and every later read fails at once, so the
// decoder can run straight through and look at `ok()` at the end.
class Reader {
 public:
  Reader(std::string_view bytes, std::string& error) : bytes_(bytes), error_(error) {}

  bool ok() const { return !failed_; }
  std::size_t left() const { return bytes_.size() - at_; }

  bool fail(const std::string& why) {
    if (!failed_) error_ = "hand-over block " + why;
    failed_ = true;
    return false;
  }

  bool take(std::size_t n, const char* entry) {
    if (failed_) return false;
    if (left() < n) return fail(std::string("truncated in entry ") + entry);
    return true;
  }
  std::uint8_t u8(const char* entry) {
    if (!take(1, entry)) return 0;
    return static_cast<std::uint8_t>(bytes_[at_++]);
  }
  std::uint16_t u16(const char* entry) {
    const std::uint16_t low = u8(entry);
    const std::uint16_t high = u8(entry);
    return static_cast<std::uint16_t>(low | high << 8);
  }
  std::uint32_t u32(const char* entry) {
    const std::uint32_t low = u16(entry);
    const std::uint32_t high = u16(entry);
    return low | high << 16;
  }
  std::string_view raw(std::size_t n, const char* entry) {
    if (!take(n, entry)) return {};
    const std::string_view part = bytes_.substr(at_, n);
    at_ += n;
    return part;
  }

  bool count(std::size_t expected, const char* entry) {
    const std::uint32_t n = u32(entry);
    if (failed_) return false;
    if (n != expected) {
      return fail("entry " + std::string(entry) + " has " + std::to_string(n) +
                  " elements, expected " + std::to_string(expected));
    }
    return true;
  }
  bool text(std::string& value, const char* entry) {
    const std::uint32_t n = u32(entry);
    if (failed_) return false;
    if (n > kMaxTextLength) {
      return fail("entry " + std::string(entry) + " has a text of " + std::to_string(n) +
                  " bytes, more than " + std::to_string(kMaxTextLength));
    }
    const std::string_view bytes = raw(n, entry);
    if (failed_) return false;
    value.assign(bytes);
    return true;
  }

  // Each array is checked for its whole size before any element is read.
  template <std::size_t N>
  bool words(std::array<Words, N>& values, const char* entry) {
    if (!count(N, entry) || !take(2 * N, entry)) return false;
    for (Words& w : values) w = u16(entry);
    return ok();
  }
  template <std::size_t N, std::size_t M>
  bool pictures(std::array<std::array<Words, M>, N>& values, const char* entry) {
    if (!count(N, entry)) return false;
    for (auto& picture : values) {
      if (!words(picture, entry)) return false;
    }
    return true;
  }
  template <std::size_t N>
  bool integers(std::array<std::int16_t, N>& values, const char* entry) {
    if (!count(N, entry) || !take(2 * N, entry)) return false;
    for (std::int16_t& v : values) v = static_cast<std::int16_t>(u16(entry));
    return ok();
  }
  template <std::size_t N>
  bool floats(std::array<float, N>& values, const char* entry) {
    if (!count(N, entry) || !take(4 * N, entry)) return false;
    for (float& v : values) v = bitCast<float>(u32(entry));
    return ok();
  }
  template <std::size_t N>
  bool texts(std::array<std::string, N>& values, const char* entry) {
    if (!count(N, entry)) return false;
    for (std::string& t : values) {
      if (!text(t, entry)) return false;
    }
    return true;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool failed_ = false;
  std::string& error_;
};

// One list of the entries for both directions, so the writer and the reader
// cannot drift apart. `io` is a Writer or a Reader.
template <typename Io, typename Block>
void blockEntries(Io& io, Block& b) {
  io.words(b.backdropPicture, "backdropPicture");
  io.words(b.continuePicture, "continuePicture");
  io.words(b.titlePicture, "titlePicture");
  io.words(b.leavingPicture, "leavingPicture");
  io.pictures(b.digitPictures, "digitPictures");
  io.words(b.drillBackdrop, "drillBackdrop");
  io.texts(b.optionTitles, "optionTitles");
  io.texts(b.itemLabels, "itemLabels");
  io.texts(b.praisePhrases, "praisePhrases");
  io.texts(b.nextActionTitles, "nextActionTitles");
  io.texts(b.studentNames, "studentNames");
  io.texts(b.studentKeys, "studentKeys");
  io.texts(b.recordFileNames, "recordFileNames");
  io.integers(b.progressTable, "progressTable");
  io.texts(b.recordScratch, "recordScratch");
  io.floats(b.reducedNumerator, "reducedNumerator");
  io.floats(b.reducedDenominator, "reducedDenominator");
  io.floats(b.multiplier, "multiplier");
  io.floats(b.problemNumeratorExtraDigits, "problemNumeratorExtraDigits");
  io.floats(b.problemDenominatorExtraDigits, "problemDenominatorExtraDigits");
  io.floats(b.answerNumeratorExtraDigits, "answerNumeratorExtraDigits");
  io.floats(b.answerDenominatorExtraDigits, "answerDenominatorExtraDigits");
}

}  // namespace

namespace {

// The character that starts `text` and how many bytes it takes; a length of
// 0 for a byte that starts no character of well-formed UTF-8 (a stray
// continuation, an overlong form, a surrogate, past U+10FFFF).
struct Decoded {
  char32_t character = 0;
  std::size_t length = 0;
};
Decoded decodeUtf8(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  char32_t character;
  char32_t least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, character = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, character = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, character = lead & 0x07u, least = 0x10000;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return {};
    character = (character << 6) | (byte(i) & 0x3Fu);
  }
  if (character < least || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF))
    return {};
  return {character, length};
}

// Controls, blanks other than the space, and characters that show nothing
// or only turn the text around it: in a name they make it look like another.
bool unseen(char32_t c) {
  const auto in = [c](char32_t first, char32_t last) { return c >= first && c <= last; };
  return c < 0x20 || in(0x7F, 0xA0) || c == 0xAD || c == 0x34F || c == 0x61C ||
         in(0x115F, 0x1160) || c == 0x1680 || c == 0x180E || in(0x2000, 0x200F) ||
         in(0x2028, 0x202F) || in(0x205F, 0x206F) || c == 0x3000 || c == 0x3164 || c == 0xFEFF ||
         c == 0xFFA0 || in(0xFFF9, 0xFFFB) || in(0xE0000, 0xE007F);
}

}  // namespace

bool validPrinterName(std::string_view name) {
  if (name.empty() || name.size() > 127) return false;
  while (!name.empty()) {
    const Decoded next = decodeUtf8(name);
    if (next.length == 0 || next.character == ' ' || unseen(next.character)) return false;
    if (next.character == '/' || next.character == '#' || next.character == '\\') return false;
    name.remove_prefix(next.length);
  }
  return true;
}

platform::Result<void> checkClassServerAddress(std::string_view address) {
  std::string_view rest = address;
  if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else {
    return platform::fail("a class server's address starts with https:// (or http://)");
  }
  const std::string_view host = rest.substr(0, rest.find('/'));
  if (host.empty() || host.front() == ':') return platform::fail("the address names no host");
  if (host.find('@') != std::string_view::npos)
    return platform::fail(
        "the address holds a user or a password, which would be kept in the clear");
  for (char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte >= 127)
      return platform::fail("the address holds a blank or a character out of place");
    if (c == '?' || c == '#') return platform::fail("the address holds a query or a fragment");
    if (c == '\\') return platform::fail("the address holds a backslash");
  }
  if (address.size() > 512) return platform::fail("the address is longer than 512 characters");
  return {};
}

bool validClassCode(std::string_view code) {
  if (code.empty() || code.size() > 40) return false;
  return std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

std::string shownText(std::string_view text) {
  std::string shown;
  while (!text.empty()) {
    const Decoded next = decodeUtf8(text);
    char escape[16];
    if (next.length == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(text.front()));
      shown += escape;
      text.remove_prefix(1);
      continue;
    }
    if (unseen(next.character)) {
      const unsigned long code = next.character;
      std::snprintf(escape, sizeof escape, code > 0xFFFF ? "\\U%08lx" : "\\u%04lx", code);
      shown += escape;
    } else {
      shown += text.substr(0, next.length);
    }
    text.remove_prefix(next.length);
  }
  return shown;
}

std::string encodeHandOver(const HandOver& handOver) {
  Writer out;
  out.raw(kTag);
  out.u32(kFormatVersion);
  blockEntries(out, handOver.block);

  out.count(handOver.screen.size());
  for (std::uint8_t pixel : handOver.screen) out.u8(pixel);

  const platform::WindowPlace& place = handOver.place;
  out.u32(static_cast<std::uint32_t>(place.x));
  out.u32(static_cast<std::uint32_t>(place.y));
  out.u32(static_cast<std::uint32_t>(place.width));
  out.u32(static_cast<std::uint32_t>(place.height));
  out.u8(place.fullScreen ? 1 : 0);

  out.text(handOver.settings.paper);
  out.text(handOver.settings.printer);
  out.u8(handOver.settings.printerRaw ? 1 : 0);
  out.u8(handOver.settings.speech ? 1 : 0);
  // The faster pace is the pace byte's second bit: a block without it keeps
  // the bytes it always had.
  out.u8(static_cast<std::uint8_t>((handOver.settings.slowSpeech ? 1 : 0) |
                                   (handOver.settings.fastSpeech ? 2 : 0)));
  // The lock rides in the switch's byte, as its second bit.
  out.u8(static_cast<std::uint8_t>((handOver.settings.soundOff ? 1 : 0) |
                                   (handOver.settings.soundLocked ? 2 : 0)));
  out.text(handOver.settings.server);
  out.text(handOver.settings.classCode);
  out.text(handOver.settings.serverCa);
  return out.take();
}

bool otherFormatVersion(std::string_view bytes) {
  std::string error;
  Reader in(bytes, error);
  if (!bytes.starts_with(kTag)) return false;
  in.raw(kTag.size(), "tag");
  const std::uint32_t version = in.u32("format version");
  return in.ok() && version != kFormatVersion;
}

namespace {

// Reads `bytes` into `handOver`; false with `error` set when they are no hand-over.
bool decodeInto(std::string_view bytes, HandOver& handOver, std::string& error) {
  error.clear();
  Reader in(bytes, error);
  if (bytes.size() < kTag.size() || bytes.substr(0, kTag.size()) != kTag) {
    in.fail("does not start with its tag: it is not a hand-over block");
    return false;
  }
  in.raw(kTag.size(), "tag");
  const std::uint32_t version = in.u32("format version");
  if (!in.ok()) return false;
  if (version != kFormatVersion) {
    in.fail("has format version " + std::to_string(version) + ", expected " +
            std::to_string(kFormatVersion));
    return false;
  }

  blockEntries(in, handOver.block);
  if (!in.ok()) return false;

  if (!in.count(handOver.screen.size(), "screen")) return false;
  const std::string_view pixels = in.raw(handOver.screen.size(), "screen");
  if (!in.ok()) return false;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const auto colour = static_cast<std::uint8_t>(pixels[i]);
    if (colour > 3) {
      in.fail("screen pixel " + std::to_string(i) + " has colour " + std::to_string(colour) +
              ", expected 0 to 3");
      return false;
    }
    handOver.screen[i] = colour;
  }

  platform::WindowPlace& place = handOver.place;
  place.x = static_cast<std::int32_t>(in.u32("window place"));
  place.y = static_cast<std::int32_t>(in.u32("window place"));
  place.width = static_cast<std::int32_t>(in.u32("window place"));
  place.height = static_cast<std::int32_t>(in.u32("window place"));
  const std::uint8_t fullScreen = in.u8("window place");
  if (!in.ok()) return false;
  const auto within = [](std::int32_t v, std::int32_t low, std::int32_t high) {
    return v >= low && v <= high;
  };
  if (!within(place.x, -kMaxCoordinate, kMaxCoordinate) ||
      !within(place.y, -kMaxCoordinate, kMaxCoordinate) || !within(place.width, 0, kMaxExtent) ||
      !within(place.height, 0, kMaxExtent) || fullScreen > 1) {
    in.fail("has a window place out of range (" + std::to_string(place.x) + ", " +
            std::to_string(place.y) + ", " + std::to_string(place.width) + " x " +
            std::to_string(place.height) + ", full screen " + std::to_string(fullScreen) + ")");
    return false;
  }
  place.fullScreen = fullScreen == 1;

  if (!in.text(handOver.settings.paper, "paper setting")) return false;
  if (handOver.settings.paper != "letter" && handOver.settings.paper != "a4") {
    in.fail("has paper setting \"" + handOver.settings.paper + "\", expected letter or a4");
    return false;
  }
  if (!in.text(handOver.settings.printer, "printer setting")) return false;
  const std::uint8_t raw = in.u8("printer setting");
  if (!in.ok()) return false;
  if (!handOver.settings.printer.empty() && !validPrinterName(handOver.settings.printer)) {
    in.fail("has a printer setting that is not a printer's name");
    return false;
  }
  if (raw > 1 || (raw == 1 && handOver.settings.printer.empty())) {
    in.fail("has raw printing " + std::to_string(raw) + " for printer \"" +
            handOver.settings.printer + "\"");
    return false;
  }
  handOver.settings.printerRaw = raw == 1;
  const std::uint8_t speech = in.u8("sound settings");
  const std::uint8_t pace = in.u8("sound settings");
  const std::uint8_t soundOff = in.u8("sound settings");
  if (!in.ok()) return false;
  if (speech > 1 || pace > 2 || soundOff > 3) {
    in.fail("has sound settings " + std::to_string(speech) + " " + std::to_string(pace) + " " +
            std::to_string(soundOff) + ", expected 0 or 1, 0 to 2, and 0 to 3");
    return false;
  }
  handOver.settings.speech = speech == 1;
  handOver.settings.slowSpeech = pace == 1;
  handOver.settings.fastSpeech = pace == 2;
  handOver.settings.soundOff = (soundOff & 1) != 0;
  handOver.settings.soundLocked = (soundOff & 2) != 0;
  Settings& settings = handOver.settings;
  if (!in.text(settings.server, "class server") || !in.text(settings.classCode, "class server") ||
      !in.text(settings.serverCa, "class server"))
    return false;
  if (!settings.server.empty() && !checkClassServerAddress(settings.server)) {
    in.fail("has a class server that is no class server's address");
    return false;
  }
  if ((!settings.classCode.empty() && !validClassCode(settings.classCode)) ||
      (settings.server.empty() && (!settings.classCode.empty() || !settings.serverCa.empty()))) {
    in.fail("has a class or a CA file without a class server, or a class that is no class's code");
    return false;
  }

  if (in.left() != 0) {
    in.fail("has " + std::to_string(in.left()) + " bytes after its end");
    return false;
  }
  return true;
}

}  // namespace

platform::Result<HandOver> decodeHandOver(std::string_view bytes) {
  // The block is large; built in place, and returned by name, rather than on
  // the stack.
  platform::Result<HandOver> result(std::in_place);
  std::string error;
  if (!decodeInto(bytes, *result, error)) result = platform::fail(std::move(error));
  return result;
}

}  // namespace kit
