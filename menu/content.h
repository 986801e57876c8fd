// The pictures and texts the launcher hands over: our own pixel art, kept
// readable in the source and turned into picture words at start-up.
#pragma once

#include "kit/shared_block.h"
#include "menu/pixel_art.h"

namespace menu {

// Fills every entry of the block that the launcher owns (pictures, titles,
// labels, praise phrases); leaves the student's identity and progressTable.
void fillLauncherEntries(kit::SharedBlock& block);

// The three-quarter pie of the backdrops; the desktop icon is made from it.
Art pieArt();

}  // namespace menu
