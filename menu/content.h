// The pictures and texts the launcher hands over: our own pixel art, kept
// readable in the source and turned into picture words at start-up.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/shared_block.h"
#include "menu/pixel_art.h"

namespace menu {

// Fills every entry of the block that the launcher owns (pictures, titles,
// labels, praise phrases); leaves the student's identity and progressTable.
void fillLauncherEntries(kit::SharedBlock& block);

// The launcher's own prompt where Esc goes back as space does: "Press space
// or Esc to go back", drawn like the continue prompt.
std::vector<std::uint16_t> backPromptPicture();
// The three-quarter pie of the backdrops; the desktop icon is made from it.
Art pieArt();
// The icon of the lessons, `size` pixels square, as RGBA bytes row by row:
// the pie in the screen's colours, its black transparent. Every icon pixel
// takes the colour of one art pixel (nearest neighbour), so the icon stays as
// sharp as the screen, never blurred; a size that holds the art a whole
// number of times scales it by that number and centres it. The package's
// icon files and the window's icon are both this.
std::vector<std::uint8_t> iconPixels(int size);

}  // namespace menu
