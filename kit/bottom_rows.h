// Messages for the few rows at the bottom of a screen (a fault waiting for a
// key, where a worksheet went): whatever their length, the room there is
// fixed, so every such message is fitted by this one routine.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// What stands where a text is shortened. Code page 437 has no ellipsis
// character; three full stops read as one, and the screen font has them.
inline constexpr std::string_view kEllipsis = "...";
// A long word is never shortened below this many characters: "Room-...lour"
// still tells two printers of a school apart.
inline constexpr std::size_t kShortestElided = 12;

// The word `word` shortened to `length` characters by taking out its middle:
// "Room-12-...-colour". A word no longer than `length` comes back whole.
std::string elidedInTheMiddle(std::string_view word, std::size_t length);

// One message in `wordings`, from the fullest to the shortest, as at most
// `rows` rows of `width` columns in code page 437. The texts are UTF-8 (a
// printer's name from CUPS, a folder's name): a character the code page has
// shows as itself, any other as '?', and a control character as a blank.
//
// Rows break at blanks only, so a name is never split across rows; a word
// longer than a row is shortened in its middle. The first wording that fits
// whole is taken. When not even the last fits, its longest words are
// shortened in the middle, one character at a time, down to kShortestElided;
// when that is still too long, it ends after as many whole words as fit, with
// kEllipsis to say it goes on.
//
// A `prompt` (what a key does) comes after the text: on its last row when
// there is room and the text takes more than one row, otherwise on a row of
// its own; it is never shortened. The result has at least one row. `width`
// is at least kShortestElided; with a prompt, `rows` is at least 2.
std::vector<std::string> fitBottomRows(std::span<const std::string> wordings, int rows,
                                       std::size_t width, std::string_view prompt = {});

}  // namespace kit
