// Build-time tool: turns an 8 x 8 PC screen font (PSF 1 or 2, optionally
// gzip-compressed) into the C++ table of kit/font.cpp, each glyph placed at its
// code page 437 position through the font's Unicode table. A few code page 437
// characters that the usual Linux console fonts leave out are drawn here.
//
//   fontgen FONT.psf[.gz] OUTPUT.inc
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Glyph = std::array<std::uint8_t, 8>;

// Unicode of each code page 437 position; 0 for the blank at position 0.
constexpr std::array<char32_t, 256> kCp437 = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Look-alikes a font may carry instead of the exact character.
const std::map<char32_t, std::vector<char32_t>> kAlternatives = {
    {0x2219, {0x00B7}},
    {0x00A0, {0x0020}},
};

// Drawn here for fonts that lack them; '#' is a set pixel.
// clang-format off
const std::map<int, std::array<const char*, 8>> kDrawn = {
    {0x10, {  // black right-pointing pointer
        "#.......",
        "###.....",
        "#####...",
        "#######.",
        "#####...",
        "###.....",
        "#.......",
        "........",
    }},
    {0x11, {  // black left-pointing pointer
        "......#.",
        "....###.",
        "..#####.",
        "#######.",
        "..#####.",
        "....###.",
        "......#.",
        "........",
    }},
    {0x9E, {  // peseta sign
        "###.....",
        "#..#....",
        "#..#.#..",
        "###.###.",
        "#....#..",
        "#....#.#",
        "#.....#.",
        "........",
    }},
    {0xA9, {  // reversed not sign
        "........",
        "........",
        "#######.",
        "##......",
        "##......",
        "........",
        "........",
        "........",
    }},
    {0xEC, {  // infinity
        "........",
        "........",
        ".##.##..",
        "#..#..#.",
        "#..#..#.",
        ".##.##..",
        "........",
        "........",
    }},
    {0xEF, {  // intersection
        "........",
        ".####...",
        "##..##..",
        "##..##..",
        "##..##..",
        "##..##..",
        "##..##..",
        "........",
    }},
    {0xF0, {  // identical to
        "........",
        "######..",
        "........",
        "######..",
        "........",
        "######..",
        "........",
        "........",
    }},
};
// clang-format on

struct Font {
  std::vector<Glyph> glyphs;
  std::map<char32_t, std::size_t> byCharacter;
};

bool readAll(const char* path, std::vector<std::uint8_t>& bytes) {
  gzFile file = gzopen(path, "rb");
  if (file == nullptr) return false;
  std::array<std::uint8_t, 4096> chunk{};
  for (;;) {
    int n = gzread(file, chunk.data(), static_cast<unsigned>(chunk.size()));
    if (n < 0) {
      gzclose(file);
      return false;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
  }
  gzclose(file);
  return true;
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Decodes one UTF-8 sequence at `at`; advances `at`.
char32_t utf8(const std::vector<std::uint8_t>& b, std::size_t& at, std::size_t end) {
  std::uint8_t lead = b[at++];
  int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int i = 0; i < extra && at < end; ++i) c = (c << 6) | (b[at++] & 0x3F);
  return c;
}

std::string parse(const std::vector<std::uint8_t>& b, Font& font) {
  std::size_t count = 0;
  std::size_t height = 0;
  std::size_t start = 0;
  std::size_t stride = 0;
  bool hasTable = false;
  bool version2 = false;
  if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
    count = (b[2] & 1) ? 512 : 256;
    hasTable = (b[2] & 6) != 0;
    height = b[3];
    start = 4;
    stride = height;
    if (height != 8) return "not an 8-row font";
  } else if (b.size() >= 32 && le32(b, 0) == 0x864AB572u) {
    version2 = true;
    start = le32(b, 8);
    hasTable = (le32(b, 12) & 1) != 0;
    count = le32(b, 16);
    stride = le32(b, 20);
    height = le32(b, 24);
    if (height != 8 || le32(b, 28) != 8 || stride != 8) return "not an 8 x 8 font";
  } else {
    return "not a PSF font";
  }
  if (start + count * stride > b.size()) return "font data cut short";
  for (std::size_t i = 0; i < count; ++i) {
    Glyph g{};
    for (std::size_t row = 0; row < 8; ++row) g[row] = b[start + i * stride + row];
    font.glyphs.push_back(g);
  }
  if (!hasTable) return "the font has no Unicode table";
  std::size_t at = start + count * stride;
  for (std::size_t i = 0; i < count && at < b.size(); ++i) {
    bool inSequence = false;  // characters after a sequence mark name combinations, not glyphs
    if (version2) {
      while (at < b.size() && b[at] != 0xFF) {
        if (b[at] == 0xFE) {
          inSequence = true;
          ++at;
          continue;
        }
        char32_t c = utf8(b, at, b.size());
        if (!inSequence) font.byCharacter.emplace(c, i);
      }
      ++at;
    } else {
      while (at + 1 < b.size()) {
        char32_t c = static_cast<char32_t>(b[at] | b[at + 1] << 8);
        at += 2;
        if (c == 0xFFFF) break;
        if (c == 0xFFFE) {
          inSequence = true;
          continue;
        }
        if (!inSequence) font.byCharacter.emplace(c, i);
      }
    }
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fontgen FONT.psf[.gz] OUTPUT\n");
    return 2;
  }
  std::vector<std::uint8_t> bytes;
  if (!readAll(argv[1], bytes)) {
    std::fprintf(stderr, "fontgen: cannot read %s\n", argv[1]);
    return 1;
  }
  Font font;
  if (std::string problem = parse(bytes, font); !problem.empty()) {
    std::fprintf(stderr, "fontgen: %s: %s\n", argv[1], problem.c_str());
    return 1;
  }

  std::array<Glyph, 256> table{};
  std::array<const char*, 256> source{};
  for (int code = 1; code < 256; ++code) {
    auto index = static_cast<std::size_t>(code);
    char32_t wanted = kCp437[index];
    auto found = font.byCharacter.find(wanted);
    if (found == font.byCharacter.end()) {
      if (auto alternatives = kAlternatives.find(wanted); alternatives != kAlternatives.end()) {
        for (char32_t other : alternatives->second) {
          found = font.byCharacter.find(other);
          if (found != font.byCharacter.end()) break;
        }
      }
    }
    if (found != font.byCharacter.end()) {
      table[index] = font.glyphs[found->second];
      source[index] = "font";
    } else if (auto drawn = kDrawn.find(code); drawn != kDrawn.end()) {
      for (std::size_t row = 0; row < 8; ++row) {
        std::uint8_t bits = 0;
        for (int x = 0; x < 8; ++x) {
          bits = static_cast<std::uint8_t>(bits << 1 | (drawn->second[row][x] == '#' ? 1 : 0));
        }
        table[index][row] = bits;
      }
      source[index] = "drawn";
    } else {
      std::fprintf(stderr, "fontgen: %s has no glyph for U+%04X (code %d)\n", argv[1],
                   static_cast<unsigned>(wanted), code);
      return 1;
    }
  }

  std::ofstream out(argv[2], std::ios::trunc);
  out << "// Generated by fontgen from " << argv[1] << "; do not edit.\n";
  for (int code = 0; code < 256; ++code) {
    auto index = static_cast<std::size_t>(code);
    char line[96];
    const Glyph& g = table[index];
    std::snprintf(
        line, sizeof line,
        "{{0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X}},  // %02X %s\n", g[0],
        g[1], g[2], g[3], g[4], g[5], g[6], g[7], code, code == 0 ? "blank" : source[index]);
    out << line;
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "fontgen: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
