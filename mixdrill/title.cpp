// The drill's title, "Converting Improper" over "Fractions", as pixel art: one
// shape per letter ('#' a pixel of the letter), placed at its top-left pixel of
// the 205 x 38 title picture. Lettering pixels take colour 2 where x + y is
// even and colour 3 where it is odd, a checkerboard stipple; since both places
// the title is drawn at have an even coordinate sum, the stipple on the screen
// is the same at either.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "mixdrill/drill.h"

namespace mixdrill {

namespace {

// One placed letter. Several entries may share a shape, so an edit to the rows of kSmallR, for
// one, changes all four of its places in the title.
struct Letter {
  int x;    // picture column of the shape's left edge
  int top;  // picture row of the shape's first row
  // Top to bottom. The span owns nothing: it points at one of the arrays below, which last as long
  // as the program.
  std::span<const std::string_view> rows;
};

// clang-format off
constexpr std::string_view kCapitalC[] = {
    ".....#####..",
    "...########.",
    "..###....###",
    ".###......##",
    ".##.........",
    "##..........",
    "##..........",
    "##..........",
    "##..........",
    "##..........",
    ".##.........",
    ".###......##",
    "..###....###",
    "...########.",
    ".....#####..",
};
constexpr std::string_view kSmallO[] = {
    "..#####..",
    ".##...##.",
    "##.....##",
    "##.....##",
    "##.....##",
    "##.....##",
    "##.....##",
    "##.....##",
    ".##...##.",
    "..#####..",
};
constexpr std::string_view kSmallN[] = {
    "##.####..",
    "###...##.",
    "##.....##",
    "##.....##",
    "##.....##",
    "##.....##",
    "##.....##",
    "##.....##",
    "##.....##",
    "##.....##",
};
constexpr std::string_view kSmallV[] = {
    "##.....##",
    "##.....##",
    "##.....##",
    ".##...##.",
    ".##...##.",
    ".##...##.",
    "..##.##..",
    "..##.##..",
    "...###...",
    "....#....",
};
constexpr std::string_view kSmallE[] = {
    "..#####..",
    ".##...##.",
    "##.....##",
    "##.....##",
    "#########",
    "##.......",
    "##.......",
    "##.......",
    ".##....##",
    "..######.",
};
constexpr std::string_view kSmallR[] = {
    "##.###.",
    "####.##",
    "###....",
    "##.....",
    "##.....",
    "##.....",
    "##.....",
    "##.....",
    "##.....",
    "##.....",
};
constexpr std::string_view kSmallT[] = {
    ".##...",
    ".##...",
    ".##...",
    "######",
    "######",
    ".##...",
    ".##...",
    ".##...",
    ".##...",
    ".##...",
    ".##...",
    ".##.##",
    "..###.",
};
// The empty fourth row parts the dot from the stem.
constexpr std::string_view kSmallI[] = {
    "##",
    "##",
    "##",
    "..",
    "##",
    "##",
    "##",
    "##",
    "##",
    "##",
    "##",
    "##",
    "##",
    "##",
};
// Ten rows stand on the line and four hang below it: placed at row 7, the shape reaches row 20, as
// kSmallP does.
constexpr std::string_view kSmallG[] = {
    "..#####.##",
    ".##...####",
    "##.....###",
    "##......##",
    "##......##",
    "##......##",
    "##......##",
    ".##....###",
    "..#####.##",
    "........##",
    "........##",
    "........##",
    "##......##",
    "##########",
};
constexpr std::string_view kCapitalI[] = {
    "######",
    ".####.",
    ".####.",
    ".####.",
    ".####.",
    ".####.",
    ".####.",
    ".####.",
    ".####.",
    ".####.",
    ".####.",
    ".####.",
    ".####.",
    ".####.",
    "######",
};
constexpr std::string_view kSmallM[] = {
    "##.###..###...",
    "###..####..##.",
    "##....##....##",
    "##....##....##",
    "##....##....##",
    "##....##....##",
    "##....##....##",
    "##....##....##",
    "##....##....##",
    "##....##....##",
};
constexpr std::string_view kSmallP[] = {
    "##.#####..",
    "###....##.",
    "##......##",
    "##......##",
    "##......##",
    "##......##",
    "##......##",
    "###....##.",
    "##.#####..",
    "##........",
    "##........",
    "##........",
    "##........",
    "##........",
};
// kSmallO with one more column in the middle, so the letter after it must start a pixel further
// right.
constexpr std::string_view kWideO[] = {
    "..######..",
    ".##....##.",
    "##......##",
    "##......##",
    "##......##",
    "##......##",
    "##......##",
    "##......##",
    ".##....##.",
    "..######..",
};
constexpr std::string_view kCapitalF[] = {
    "###########",
    "###########",
    "##.........",
    "##.........",
    "##.........",
    "##.........",
    "########...",
    "########...",
    "##.........",
    "##.........",
    "##.........",
    "##.........",
    "##.........",
    "##.........",
    "##.........",
};
constexpr std::string_view kSmallA[] = {
    ".######..",
    "##....##.",
    ".......##",
    ".......##",
    "..#######",
    ".##....##",
    "##.....##",
    "##.....##",
    "##....###",
    ".####.###",
};
constexpr std::string_view kSmallC[] = {
    "..#####.",
    ".##...##",
    "##......",
    "##......",
    "##......",
    "##......",
    "##......",
    "##......",
    ".##...##",
    "..#####.",
};
// kSmallT with one more stem row above the bar. It is therefore placed one row higher against its
// line to end level with the other letters.
constexpr std::string_view kTallT[] = {
    ".##...",
    ".##...",
    ".##...",
    ".##...",
    "######",
    "######",
    ".##...",
    ".##...",
    ".##...",
    ".##...",
    ".##...",
    ".##...",
    ".##.##",
    "..###.",
};
// Differs from kSmallI only in the last row, where the left pixel is missing.
constexpr std::string_view kTallI[] = {
    "##",
    "##",
    "##",
    "..",
    "##",
    "##",
    "##",
    "##",
    "##",
    "##",
    "##",
    "##",
    "##",
    ".#",
};
// Differs from kSmallO only in the top and bottom rows, three pixels long instead of five.
constexpr std::string_view kRoundO[] = {
    "...###...",
    ".##...##.",
    "##.....##",
    "##.....##",
    "##.....##",
    "##.....##",
    "##.....##",
    "##.....##",
    ".##...##.",
    "...###...",
};
constexpr std::string_view kNarrowN[] = {
    "##.###..",
    "###..##.",
    "##....##",
    "##....##",
    "##....##",
    "##....##",
    "##....##",
    "##....##",
    "##....##",
    "##....##",
};
constexpr std::string_view kSmallS[] = {
    "..#####.",
    ".##...##",
    "##......",
    "##......",
    ".###....",
    "...####.",
    "......##",
    "......##",
    "##....##",
    "######..",
};

// Letters end on row 16 in the first line and row 34 in the second, apart from the tails of g and
// p. A shape's top is thus that row + 1 - its row count: 16 + 1 - 13 = 4 for kSmallT. The order of
// entries does not matter, since a pixel's colour depends on its place alone.
constexpr Letter kLettering[] = {
    // Converting Improper
    {2, 2, kCapitalC},
    {16, 7, kSmallO},
    {27, 7, kSmallN},
    {38, 7, kSmallV},
    {49, 7, kSmallE},
    {60, 7, kSmallR},
    {69, 4, kSmallT},
    {77, 3, kSmallI},
    {81, 7, kSmallN},
    {92, 7, kSmallG},
    {110, 2, kCapitalI},
    {118, 7, kSmallM},
    {136, 7, kSmallP},
    {148, 7, kSmallR},
    {158, 7, kWideO},
    {170, 7, kSmallP},
    {182, 7, kSmallE},
    {193, 7, kSmallR},
    // Fractions
    {67, 20, kCapitalF},
    {80, 25, kSmallR},
    {89, 25, kSmallA},
    {100, 25, kSmallC},
    {110, 21, kTallT},
    {119, 21, kTallI},
    {124, 25, kRoundO},
    {136, 25, kNarrowN},
    {146, 25, kSmallS},
};

// clang-format on

constexpr int kBytesPerRow = 52;  // 205 pixels of 2 bits, rounded up to whole bytes
// The lettering fills rows 2 to 34; the blank rows above and below are drawn into the buffer but
// not copied to the data.
constexpr int kPictureRows = 38;
constexpr int kFirstByte = 2 * kBytesPerRow;       // row 2, byte 0
// The last byte with lettering: the foot of the final s ends at x = 151, and 151 / 4 = 37. A pixel
// placed after this byte, or above row 2, would be dropped from the data without an error.
constexpr int kLastByte = 34 * kBytesPerRow + 37;  // row 34, byte 37

// Works in two passes: it draws every letter into a whole picture of packed pixels, then copies
// the stretch from kFirstByte on as 16-bit values. It runs at compile time, so a letter reaching
// past the buffer's end stops the build; one too far right would instead run on into the next row.
constexpr std::array<std::int16_t, kTitleDataSize> makeTitleData() {
  // Starts zeroed, because the loop only adds bits: whatever no letter covers stays colour 0.
  std::array<std::uint8_t, kPictureRows * kBytesPerRow> bytes{};
  for (const Letter& letter : kLettering) {
    for (std::size_t dy = 0; dy < letter.rows.size(); ++dy) {
      const std::string_view row = letter.rows[dy];
      for (std::size_t dx = 0; dx < row.size(); ++dx) {
        if (row[dx] != '#') continue;
        const int x = letter.x + static_cast<int>(dx);
        const int y = letter.top + static_cast<int>(dy);
        const int colour = (x + y) % 2 == 0 ? 2 : 3;
        const int shift = 6 - 2 * (x % 4);  // the leftmost pixel in the two high bits
        // Four pixels share a byte. The top row of the C starts at x = 7, y = 2: byte 2 * 52 + 1 =
        // 105, shift 0, and colour 3 since 7 + 2 is odd.
        auto& byte = bytes[static_cast<std::size_t>(y * kBytesPerRow + x / 4)];
        // OR keeps the pixels already in the byte, which may belong to a neighbour: the first o
        // ends at x = 24 and the n begins at x = 27, both in byte 6 of their row. Shapes that
        // overlapped would do no harm, as both give the pixel the same colour.
        byte = static_cast<std::uint8_t>(byte | (colour << shift));
      }
    }
  }
  std::array<std::int16_t, kTitleDataSize> data{};
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::size_t at = kFirstByte + 2 * i;
    // Bytes 104 and 105 hold 0 and 3, so the first value is 3 * 256 = 768. A high byte of 128 or
    // more makes the value negative; the bits stay the same.
    data[i] = static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8));
  }
  return data;
}

constexpr std::array<std::int16_t, kTitleDataSize> kTitleData = makeTitleData();

// Ties the size declared in drill.h to the byte range here: 1805 - 104 + 1 = 1702 = 2 * 851. The
// copy loop goes by the size alone, so a change to either end needs a matching kTitleDataSize.
static_assert(kLastByte - kFirstByte + 1 == 2 * static_cast<int>(kTitleDataSize));

}  // namespace

// The reference stays valid for the whole run, and no call does any drawing.
const std::array<std::int16_t, kTitleDataSize>& titleData() { return kTitleData; }

}  // namespace mixdrill
