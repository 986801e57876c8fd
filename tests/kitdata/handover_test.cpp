#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "kit/shared_block.h"

namespace {

// A hand-over in which every entry holds something of its own, so an entry
// that is dropped, doubled or moved shows in the round trip.
kit::HandOver sampleHandOver() {
  kit::HandOver h;
  kit::SharedBlock& b = h.block;
  auto fill = [](auto& words, std::uint16_t seed) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      words[i] = static_cast<std::uint16_t>(seed + i * 7919);
    }
  };
  fill(b.backdropPicture, 1);
  fill(b.continuePicture, 2);
  fill(b.titlePicture, 3);
  fill(b.leavingPicture, 4);
  for (std::size_t d = 0; d < b.digitPictures.size(); ++d) {
    fill(b.digitPictures[d], static_cast<std::uint16_t>(100 + d));
  }
  fill(b.drillBackdrop, 5);
  b.optionTitles = {"", "DEMONSTRATION", "PRACTICE", "TEST", ""};
  b.itemLabels[2] = "ITEM-LABEL-TWO";
  b.itemLabels[9] = std::string(4096, '\xdb');  // as long as a text may be
  b.praisePhrases[1] = "Great work";
  b.praisePhrases[6] = std::string("with\0nul", 8);
  b.nextActionTitles[4] = "QUIT";
  b.studentNames[1] = "Ann";
  b.studentKeys[1] = "KEY 12 ";
  b.recordFileNames[1] = "records.dat";
  for (std::size_t i = 0; i < b.progressTable.size(); ++i) {
    b.progressTable[i] = static_cast<std::int16_t>(i * 367 - 32768);
  }
  b.recordScratch[3] = "scratch";
  b.reducedNumerator[0] = 1.5f;
  b.reducedDenominator[30] = -0.25f;
  b.multiplier[7] = 3.0f;
  b.problemNumeratorExtraDigits[1] = 1e30f;
  b.problemDenominatorExtraDigits[2] = -0.0f;
  b.answerNumeratorExtraDigits[3] = 7.0f;
  b.answerDenominatorExtraDigits[30] = 1.0f / 3.0f;
  for (std::size_t i = 0; i < h.screen.size(); ++i) {
    h.screen[i] = static_cast<std::uint8_t>((i * 31 + i / 320) % 4);
  }
  h.place = {-40, 25, 1280, 800, true};
  h.settings.paper = "a4";
  h.settings.printer = "Room-12";
  h.settings.printerRaw = true;
  h.settings.speech = true;
  h.settings.soundOff = true;
  h.settings.server = "https://lessons.school.example/";
  h.settings.classCode = "7B";
  h.settings.serverCa = "/etc/fractions/school-ca.pem";
  return h;
}

// Overwrites four bytes with the lowest byte first, the order the block uses: 2753 becomes c1 0a
// 00 00. The caller must leave at + 4 within the text.
void putU32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The layout of the end of the block: screen, window place (4 words and a
// flag), the paper text, the printer text and its raw flag, then the three
// sound flags.
constexpr std::size_t kSoundFlags = 3;
// Where the sound settings end: the class server's three texts follow.
std::size_t soundEnd(const std::string& bytes, const kit::HandOver& h) {
  return bytes.size() - 12 - h.settings.server.size() - h.settings.classCode.size() -
         h.settings.serverCa.size();
}
std::size_t printerLengthAt(const std::string& bytes, const kit::HandOver& h) {
  return soundEnd(bytes, h) - kSoundFlags - 1 - h.settings.printer.size() - 4;
}
std::size_t paperLengthAt(const std::string& bytes, const kit::HandOver& h) {
  return printerLengthAt(bytes, h) - h.settings.paper.size() - 4;
}
std::size_t screenPixelsAt(const std::string& bytes, const kit::HandOver& h) {
  return paperLengthAt(bytes, h) - 17 - h.screen.size();
}

std::string refusal(const std::string& bytes) {
  const platform::Result<kit::HandOver> decoded = kit::decodeHandOver(bytes);
  EXPECT_FALSE(decoded.ok());
  if (decoded) return "";
  EXPECT_FALSE(decoded.reason().empty());
  return decoded.reason();
}

TEST(HandOver, roundTripsEveryEntryExactly) {
  const kit::HandOver original = sampleHandOver();
  const platform::Result<kit::HandOver> decoded =
      kit::decodeHandOver(kit::encodeHandOver(original));
  ASSERT_TRUE(decoded.ok()) << decoded.reason();
  EXPECT_TRUE(decoded->block == original.block);
  EXPECT_TRUE(decoded->screen == original.screen);
  EXPECT_EQ(decoded->place.x, original.place.x);
  EXPECT_EQ(decoded->place.y, original.place.y);
  EXPECT_EQ(decoded->place.width, original.place.width);
  EXPECT_EQ(decoded->place.height, original.place.height);
  EXPECT_EQ(decoded->place.fullScreen, original.place.fullScreen);
  EXPECT_EQ(decoded->settings, original.settings);
  // Bit for bit: a negative zero stays negative.
  EXPECT_TRUE(std::signbit(decoded->block.problemDenominatorExtraDigits[2]));
}

TEST(HandOver, anEmptyBlockRoundTripsToo) {
  const kit::HandOver empty;
  const platform::Result<kit::HandOver> decoded = kit::decodeHandOver(kit::encodeHandOver(empty));
  ASSERT_TRUE(decoded.ok()) << decoded.reason();
  EXPECT_TRUE(decoded->block == empty.block);
  EXPECT_EQ(decoded->place.width, 0);
  EXPECT_EQ(decoded->settings.paper, "letter");
}

TEST(HandOver, aTruncatedBlockIsRefusedAtEveryLength) {
  const kit::HandOver h = sampleHandOver();
  const std::string bytes = kit::encodeHandOver(h);
  for (std::size_t length = 0; length < bytes.size(); length += length < 300 ? 1 : 997) {
    const std::string error = refusal(bytes.substr(0, length));
    EXPECT_EQ(error.rfind("hand-over block ", 0), 0u) << error;
  }
  EXPECT_NE(refusal(bytes.substr(0, bytes.size() - 1)).find("truncated in entry class server"),
            std::string::npos);
  EXPECT_NE(
      refusal(bytes.substr(0, soundEnd(bytes, h) - 1)).find("truncated in entry sound settings"),
      std::string::npos);
  EXPECT_NE(refusal(bytes.substr(0, soundEnd(bytes, h) - kSoundFlags - 1))
                .find("truncated in entry printer setting"),
            std::string::npos);
  const std::size_t label = bytes.find("ITEM-LABEL-TWO");
  ASSERT_NE(label, std::string::npos);
  EXPECT_EQ(refusal(bytes.substr(0, label + 3)), "hand-over block truncated in entry itemLabels");
}

TEST(HandOver, aBlockWithTheWrongTagOrVersionIsRefused) {
  const std::string bytes = kit::encodeHandOver(sampleHandOver());
  std::string wrongTag = bytes;
  wrongTag[0] ^= 0x20;
  EXPECT_NE(refusal(wrongTag).find("tag"), std::string::npos);
  EXPECT_NE(refusal("").find("tag"), std::string::npos);

  std::string wrongVersion = bytes;
  putU32(wrongVersion, 8, 7);
  EXPECT_EQ(refusal(wrongVersion), "hand-over block has format version 7, expected 3");

  // Only another version is the lessons' own block from before or after an
  // update; other damage, or a block of this version, is not.
  EXPECT_TRUE(kit::otherFormatVersion(wrongVersion));
  EXPECT_TRUE(kit::otherFormatVersion(wrongVersion.substr(0, 12)));
  EXPECT_FALSE(kit::otherFormatVersion(bytes));
  EXPECT_FALSE(kit::otherFormatVersion(bytes.substr(0, 100)));
  EXPECT_FALSE(kit::otherFormatVersion(wrongTag));
  EXPECT_FALSE(kit::otherFormatVersion(wrongVersion.substr(0, 11)));
}

TEST(HandOver, sizesThatDoNotFitTheirEntryAreRefused) {
  const kit::HandOver h = sampleHandOver();
  const std::string bytes = kit::encodeHandOver(h);
  const std::size_t labelLength = bytes.find("ITEM-LABEL-TWO") - 4;
  const struct {
    std::size_t at;
    std::uint32_t value;
    std::string expected;
  } cases[] = {
      {12, 2753, "hand-over block entry backdropPicture has 2753 elements, expected 2752"},
      {12, 0xffffffff,
       "hand-over block entry backdropPicture has 4294967295 elements, expected 2752"},
      {12, 0, "hand-over block entry backdropPicture has 0 elements, expected 2752"},
      {labelLength, 4097,
       "hand-over block entry itemLabels has a text of 4097 bytes, more than 4096"},
      {labelLength, 0xffffffff,
       "hand-over block entry itemLabels has a text of 4294967295 bytes, more than 4096"},
      {paperLengthAt(bytes, h), 200, "hand-over block truncated in entry paper setting"},
      {printerLengthAt(bytes, h), 200, "hand-over block truncated in entry printer setting"},
      {screenPixelsAt(bytes, h) - 4, 64001,
       "hand-over block entry screen has 64001 elements, expected 64000"},
  };
  for (const auto& c : cases) {
    std::string damaged = bytes;
    putU32(damaged, c.at, c.value);
    EXPECT_EQ(refusal(damaged), c.expected);
  }
}

// The pace is one byte: 1 the slower, 2 the faster; a block at the usual or
// the slower pace has the bytes it always had.
TEST(HandOver, thePaceTravelsInOneByteAndBothPacesAreRefused) {
  const struct {
    bool slow, fast;
    char byte;
  } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 2}};
  for (const auto& c : cases) {
    kit::HandOver h = sampleHandOver();
    h.settings.slowSpeech = c.slow;
    h.settings.fastSpeech = c.fast;
    const std::string bytes = kit::encodeHandOver(h);
    EXPECT_EQ(bytes[soundEnd(bytes, h) - 2], c.byte);
    const platform::Result<kit::HandOver> back = kit::decodeHandOver(bytes);
    ASSERT_TRUE(back.ok()) << back.reason();
    EXPECT_EQ(back->settings, h.settings);
  }
  std::string both = kit::encodeHandOver(sampleHandOver());
  both[soundEnd(both, sampleHandOver()) - 2] = 3;
  EXPECT_NE(refusal(both).find("sound settings 1 3 1"), std::string::npos) << refusal(both);
}

TEST(HandOver, damagedValuesAndTrailingBytesAreRefused) {
  const kit::HandOver h = sampleHandOver();
  const std::string bytes = kit::encodeHandOver(h);

  std::string badPixel = bytes;
  badPixel[screenPixelsAt(bytes, h) + 123] = 4;
  EXPECT_EQ(refusal(badPixel), "hand-over block screen pixel 123 has colour 4, expected 0 to 3");

  for (std::size_t flag = 1; flag <= kSoundFlags; ++flag) {
    std::string badFlag = bytes;
    badFlag[soundEnd(bytes, h) - flag] = 4;
    EXPECT_NE(refusal(badFlag).find("sound settings"), std::string::npos) << flag;
  }

  std::string trailing = bytes + "x";
  EXPECT_EQ(refusal(trailing), "hand-over block has 1 bytes after its end");

  kit::HandOver legal = h;
  legal.settings.paper = "legal";
  EXPECT_NE(refusal(kit::encodeHandOver(legal)).find("paper setting \"legal\""), std::string::npos);

  for (const platform::WindowPlace place :
       {platform::WindowPlace{0, 0, -1, 10, false}, platform::WindowPlace{0, 0, 10, 1 << 30, false},
        platform::WindowPlace{1 << 30, 0, 10, 10, false}}) {
    kit::HandOver odd = h;
    odd.place = place;
    EXPECT_NE(refusal(kit::encodeHandOver(odd)).find("window place out of range"),
              std::string::npos);
  }
  std::string flag = bytes;
  flag[paperLengthAt(bytes, h) - 1] = 2;
  EXPECT_NE(refusal(flag).find("full screen 2"), std::string::npos);

  const struct {
    std::string printer;
    bool raw;
    std::string expected;
  } printers[] = {
      {"Room 12", false, "printer setting that is not a printer's name"},
      {"../lp0", false, "printer setting that is not a printer's name"},
      {std::string(128, 'p'), false, "printer setting that is not a printer's name"},
      {"Room-12\n", false, "printer setting that is not a printer's name"},
      {"", true, "raw printing 1 for printer \"\""},
  };
  for (const auto& c : printers) {
    kit::HandOver odd = h;
    odd.settings.printer = c.printer;
    odd.settings.printerRaw = c.raw;
    EXPECT_NE(refusal(kit::encodeHandOver(odd)).find(c.expected), std::string::npos) << c.printer;
  }
  std::string rawFlag = bytes;
  rawFlag[soundEnd(bytes, h) - kSoundFlags - 1] = 2;
  EXPECT_NE(refusal(rawFlag).find("raw printing 2"), std::string::npos);

  const struct {
    std::string server, classCode, serverCa;
  } servers[] = {
      {"https://ann:secret@school.example/", "", ""},
      {"ftp://school.example/", "", ""},
      {"https://school.example/?class=7B", "", ""},
      {"https://school.example/", "7B/../8C", ""},
      {"", "7B", ""},
      {"", "", "/etc/fractions/school-ca.pem"},
  };
  for (const auto& c : servers) {
    kit::HandOver odd = h;
    odd.settings.server = c.server;
    odd.settings.classCode = c.classCode;
    odd.settings.serverCa = c.serverCa;
    EXPECT_NE(refusal(kit::encodeHandOver(odd)).find("class"), std::string::npos) << c.server;
  }
}

}  // namespace
