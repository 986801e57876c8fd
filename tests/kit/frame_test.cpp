/*
 * Checks the kit's drawing and pausing routines under the profiles of the drill and the worksheet
 * program, which differ in what they blank, reset and beep at. The tests set the kit's fields or
 * the block's pictures on a KitMachine, fill the screen with a colour where blanking has to show,
 * call a routine and read back pixels, text cells, beeps or the virtual clock. Text rows are 8
 * pixels high and count from 1, so row r starts at y = (r - 1) * 8.
 */
#include <string>
#include <vector>

#include "kit/font.h"
#include "mixdrill/program.h"
#include "sheetgen/program.h"
#include "tests/kit/kit_fixture.h"

namespace kit_test {
namespace {

// Any title but MIXDRILL gives the worksheet profile, so a table row for the drill must spell it
// exactly.
const kit::ProgramProfile& profileNamed(const std::string& title) {
  return title == "MIXDRILL" ? mixdrill::kProfile : sheetgen::kProfile;
}

// Row 8 starts at y = 56 and row 20 at 152. The drill never blanks above y = 57, so its rows 8 and
// 1 both give 57, while row 1 in the worksheet program clears the whole screen.
TEST(ClearBelow, blanksFromTheTopOfClearRowButNeverTheDrillsTitleArea) {
  struct Case {
    const char* program;
    float clearRow;
    int firstBlankRow;
  };
  const std::vector<Case> cases = {
      {"MIXDRILL", 8, 57}, {"MIXDRILL", 20, 152}, {"MIXDRILL", 1, 57},
      {"SHEETGEN", 8, 56}, {"SHEETGEN", 20, 152}, {"SHEETGEN", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " clearRow " + std::to_string(c.clearRow));
    KitMachine m(profileNamed(c.program));
    m.kit.fillBox(0, 0, 319, 199, 1);
    m.kit.clearRow = c.clearRow;
    m.kit.clearBelow();
    for (int x : {0, 160, 319}) {
      // Blanking from y = 0 leaves no row above to look at.
      if (c.firstBlankRow > 0) {
        EXPECT_EQ(m.kit.pixel(x, c.firstBlankRow - 1), 1) << "x " << x;
      }
      EXPECT_EQ(m.kit.pixel(x, c.firstBlankRow), 0) << "x " << x;
      EXPECT_EQ(m.kit.pixel(x, 199), 0) << "x " << x;
    }
  }
}

// In the drill a pause puts pauseSeconds back to 2, so a 3 lasts for one pause only; in the
// worksheet program the 3 stays. There pauseStandard also leaves its 1.5 behind for the next
// pause.
TEST(Pause, lastsPauseSecondsOnTheVirtualClockAndResetsOnlyInTheDrill) {
  struct Step {
    void (kit::Kit::*routine)();
    double lasts;
  };
  struct Case {
    const char* program;
    float initialSeconds;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"MIXDRILL",
       2,
       {{&kit::Kit::pause, 2}, {&kit::Kit::pauseHalfSecond, 0.5}, {&kit::Kit::pause, 2}}},
      {"MIXDRILL", 3, {{&kit::Kit::pause, 3}, {&kit::Kit::pause, 2}}},
      {"SHEETGEN", 3, {{&kit::Kit::pause, 3}, {&kit::Kit::pause, 3}}},
      {"SHEETGEN", 2, {{&kit::Kit::pauseStandard, 1.5}, {&kit::Kit::pause, 1.5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    KitMachine m(profileNamed(c.program));
    m.kit.pauseSeconds = c.initialSeconds;
    for (const auto& step : c.steps) {
      const double before = m.device.now;
      (m.kit.*step.routine)();
      EXPECT_DOUBLE_EQ(m.device.now - before, step.lasts);
    }
  }
}

TEST(Pause, endsAfterPauseSecondsAcrossMidnight) {
  KitMachine m(sheetgen::kProfile);
  // The time of day goes from 86399.5 over midnight to 1.5 during the pause; a wait for 86401.5
  // would never finish.
  m.device.wallStart.secondsSinceMidnight = 86400.0 - 0.5;
  const double before = m.device.now;
  m.kit.pauseSeconds = 2;
  m.kit.pause();
  EXPECT_DOUBLE_EQ(m.device.now - before, 2.0);
}

TEST(ScoreBox, paintsAroundTheLettersAndLeavesABlackFieldWithTheScore) {
  KitMachine m(mixdrill::kProfile);
  m.kit.scoreFormat = "####";
  m.kit.score = 7;
  m.kit.drawScoreBox();

  for (int x = 248; x <= 305; ++x) {
    EXPECT_EQ(m.kit.pixel(x, 6), 3);
    EXPECT_EQ(m.kit.pixel(x, 38), 3);
  }
  for (int y = 6; y <= 38; ++y) {
    EXPECT_EQ(m.kit.pixel(248, y), 3);
    EXPECT_EQ(m.kit.pixel(305, y), 3);
  }
  EXPECT_EQ(m.kit.pixel(247, 20), 0);
  EXPECT_EQ(m.kit.pixel(306, 20), 0);

  // Inside the box: letter strokes of "SCORE" in colour 3, everything else
  // colour 2 (the holes of O and R included), but the black field.
  const auto& font = kit::font8x8();
  const std::string title = "SCORE";
  for (int y = 7; y <= 37; ++y) {
    for (int x = 249; x <= 304; ++x) {
      // The black field holds the digits, so the loop after this one checks it by a looser rule.
      if (x >= 253 && x <= 300 && y >= 17 && y <= 33) continue;
      int expected = 2;
      // The title fills text row 2 from column 33: five letters of 8 pixels, x 256 to 295. Bit 7
      // of a font byte is the leftmost pixel, so x = 265 falls on letter 1, the C, and its bit 6.
      if (y >= 8 && y <= 15 && x >= 256 && x <= 295) {
        const auto letter =
            static_cast<unsigned char>(title[static_cast<std::size_t>((x - 256) / 8)]);
        const auto bits = font[letter][static_cast<std::size_t>(y - 8)];
        if ((bits >> (7 - (x - 256) % 8)) & 1) expected = 3;
      }
      ASSERT_EQ(m.kit.pixel(x, y), expected) << "at " << x << "," << y;
    }
  }
  for (int y = 17; y <= 33; ++y) {
    for (int x = 253; x <= 300; ++x) {
      const int p = m.kit.pixel(x, y);
      ASSERT_TRUE(p == 0 || p == 3) << "at " << x << "," << y;
    }
  }
  EXPECT_EQ(m.cells(4, 33, 4), "   7");
}

TEST(ScoreBox, showScoreRightAlignsAndErasesTheOldDigits) {
  KitMachine m(mixdrill::kProfile);
  m.kit.scoreFormat = "####";
  m.kit.score = 1234;
  m.kit.showScore();
  EXPECT_EQ(m.cells(4, 33, 4), "1234");
  // The blanks that pad the 0 to four places are what wipes the 1, 2 and 3 of the old score.
  m.kit.score = 0;
  m.kit.showScore();
  EXPECT_EQ(m.cells(4, 33, 4), "   0");
  EXPECT_EQ(m.kit.cursorRow(), 5);
  EXPECT_EQ(m.kit.cursorColumn(), 1);
}

TEST(Backdrop, drillShowsItsBackdropAndTheTitlePicture) {
  KitMachine m(mixdrill::kProfile);
  putSolidPicture(m.block.drillBackdrop, 16, 4, 1);
  putSolidPicture(m.block.titlePicture, 8, 3, 2);
  // Neither picture has colour 3, so a 0 beside them shows that the old screen was cleared.
  m.kit.fillBox(0, 0, 319, 199, 3);
  m.kit.showBackdrop();

  EXPECT_EQ(m.kit.pixel(0, 0), 1);
  EXPECT_EQ(m.kit.pixel(15, 3), 1);
  EXPECT_EQ(m.kit.pixel(16, 0), 0);
  EXPECT_EQ(m.kit.pixel(75, 15), 2);
  EXPECT_EQ(m.kit.pixel(82, 17), 2);
  EXPECT_EQ(m.kit.pixel(83, 15), 0);
  EXPECT_EQ(m.kit.pixel(74, 15), 0);
  EXPECT_EQ(m.kit.pixel(200, 150), 0);
}

TEST(Backdrop, worksheetBlanksItsBackdropFromTextRow11Down) {
  KitMachine m(sheetgen::kProfile);
  // At 100 rows it reaches past y = 80, where text row 11 starts, so a 0 at y = 80 and 99 means
  // that its lower part was blanked.
  putSolidPicture(m.block.backdropPicture, 16, 100, 3);
  m.kit.fillBox(0, 0, 319, 199, 1);
  m.kit.showBackdrop();

  EXPECT_EQ(m.kit.pixel(0, 0), 3);
  EXPECT_EQ(m.kit.pixel(15, 79), 3);
  EXPECT_EQ(m.kit.pixel(0, 80), 0);
  EXPECT_EQ(m.kit.pixel(15, 99), 0);
  EXPECT_EQ(m.kit.clearRow, 11);
}

TEST(PromptToContinue, drillBlanksTheBandAndPutsThePictureAt40_170) {
  KitMachine m(mixdrill::kProfile);
  putSolidPicture(m.block.continuePicture, 8, 2, 3);
  m.kit.fillBox(0, 160, 319, 199, 1);
  m.device.type("x\r");
  m.device.typeKey(testing_machine::arrowUp());
  m.device.type(" ");
  m.kit.promptToContinue();

  EXPECT_EQ(m.kit.lastKey, " ");
  EXPECT_TRUE(m.device.beeps.empty());
  EXPECT_EQ(m.kit.pixel(40, 170), 3);
  EXPECT_EQ(m.kit.pixel(47, 171), 3);
  EXPECT_EQ(m.kit.pixel(48, 170), 0);
  EXPECT_EQ(m.kit.pixel(0, 170), 0);
  EXPECT_EQ(m.kit.pixel(319, 199), 0);
  EXPECT_EQ(m.kit.pixel(0, 169), 1);
}

TEST(PromptToContinue, worksheetMixesThePictureInAt40_177AndBeepsAtOtherKeys) {
  KitMachine m(sheetgen::kProfile);
  putSolidPicture(m.block.continuePicture, 8, 2, 3);
  // This program clears no band: colour 1 must survive above and below the picture's two rows, and
  // inside them it is combined with the picture by exclusive or.
  m.kit.fillBox(0, 160, 319, 199, 1);
  m.device.type("x\r");
  m.device.typeKey(testing_machine::kEsc);
  m.kit.promptToContinue();

  EXPECT_EQ(m.kit.lastKey, "\x1b");
  EXPECT_EQ(m.device.beeps.size(), 2U);
  EXPECT_EQ(m.kit.pixel(40, 177), 2);  // 1 xor 3
  EXPECT_EQ(m.kit.pixel(47, 178), 2);
  EXPECT_EQ(m.kit.pixel(40, 176), 1);
  EXPECT_EQ(m.kit.pixel(40, 179), 1);
  EXPECT_EQ(m.kit.pixel(0, 190), 1);
}

}  // namespace
}  // namespace kit_test
