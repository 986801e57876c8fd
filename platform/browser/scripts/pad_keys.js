// The key pad's keys, the one table of them: the page lays the pad out from
// it, and the programs read it (fractions_pad_keys) to light the keys a wait
// takes, by their places in it. Each key reaches the programs as the
// keyboard's key of the same KeyboardEvent key and code does.
export const PAD_KEYS = [
  { label: '0', key: '0', code: 'Digit0' },
  { label: '1', key: '1', code: 'Digit1' },
  { label: '2', key: '2', code: 'Digit2' },
  { label: '3', key: '3', code: 'Digit3' },
  { label: '4', key: '4', code: 'Digit4' },
  { label: '5', key: '5', code: 'Digit5' },
  { label: '6', key: '6', code: 'Digit6' },
  { label: '7', key: '7', code: 'Digit7' },
  { label: '8', key: '8', code: 'Digit8' },
  { label: '9', key: '9', code: 'Digit9' },
  { label: 'Y', key: 'y', code: 'KeyY' },
  { label: 'N', key: 'n', code: 'KeyN' },
  { label: 'D', key: 'd', code: 'KeyD' },
  { label: 'Space', key: ' ', code: 'Space' },
  { label: 'Esc', key: 'Escape', code: 'Escape' },
  { label: 'Enter', key: 'Enter', code: 'Enter' },
  { label: '\u232b', key: 'Backspace', code: 'Backspace' },
];

// Where each sits in the pad, by its place above: the digits as on a
// number pad, then the three keys of help, reading aloud and sound.
export const PAD_LAYOUT = [7, 8, 9, 10, 14, 4, 5, 6, 11, 16, 1, 2, 3, 12, 15, 0, 13];

// The table as the programs read it: a line a key, its key and code.
export function padKeyLines() {
  return PAD_KEYS.map((pad) => pad.key + '\t' + pad.code + '\n').join('');
}

// The pad key a row's letter in an offer names ('a' the first), or null.
export function padKeyOfLetter(letter) {
  if (!letter || letter === '-') return null;
  return PAD_KEYS[letter.charCodeAt(0) - 97] || null;
}

// Whether the pad key at `index` is lit by an offer's `lit` string.
export function padKeyLit(offer, index) {
  return !offer.timed && offer.lit.charAt(index) === '1';
}
