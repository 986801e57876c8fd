// Keys to press where there is no keyboard: the pad lights those the
// question takes, and each one reaches the lessons as its typed key does,
// by the same way in (keys.js). A menu's line, or the prompt, tapped on the
// screen types its key too.
import { hook } from './hook.js';
import { keys } from './keys.js';
import { PAD_KEYS, PAD_LAYOUT, padKeyLit, padKeyOfLetter } from './pad_keys.js';

const TARGET_PX = 44; // the least a finger is given to hit (WCAG 2.5.5)
const CHOICE_GUARD_MS = 700; // a second tap of a double tap comes sooner

let canvas = null;
let stage = null;
let padBox = null;
let padKeys = null;
let padText = null;
let padToggle = null;
let fit = function() {};
const padButtons = [];
const fkeyButtons = []; // F1 to F3, which every wait takes
let offer = null;
let typedInField = ''; // what the text field has handed on as keys
// A pad shown or hidden by the toolbar's button stays so, here and at the
// next visit; until then a touch brings it out.
let padChoice = null;

function typeKey(key, code) {
  keys.type(key, code);
}

function keyButton(label, onPress) {
  const button = document.createElement('button');
  button.type = 'button';
  button.tabIndex = -1;
  button.textContent = label;
  // Nothing is lit until the lessons ask for a key.
  button.className = 'unlit';
  let pointerAt = -Infinity;
  // The key is typed as the finger comes down: a second finger on another
  // key before the first is lifted, or a finger that slides within its key,
  // types each key once and in the order pressed (Chromium sends no click
  // for either).
  button.addEventListener('pointerdown', function(event) {
    if (event.button > 0) return;
    // The keys stay where they were going: the screen, or the text field.
    event.preventDefault();
    pointerAt = performance.now();
    onPress();
  });
  button.addEventListener('pointerup', function() { pointerAt = performance.now(); });
  // A click that no finger or mouse made just before: a screen reader's.
  button.addEventListener('click', function() {
    if (performance.now() - pointerAt > 500) onPress();
  });
  padKeys.appendChild(button);
  return button;
}

export function padShown() {
  return !padBox.hidden;
}

// Where typed keys go: the text field while it stands, else the screen.
export function keyTarget() {
  return padShown() && !padText.hidden ? padText : canvas;
}

function showPad(shown) {
  padBox.hidden = !shown;
  stage.classList.toggle('with-pad', shown);
  padToggle.setAttribute('aria-pressed', shown ? 'true' : 'false');
  hook.padShown = shown;
  showOffer();
  fit();
}

function showOffer() {
  if (!offer) return;
  padButtons.forEach(function(button, index) {
    const lit = padKeyLit(offer, index);
    button.classList.toggle('unlit', !lit);
    button.setAttribute('aria-disabled', lit ? 'false' : 'true');
  });
  fkeyButtons.forEach((button) => button.classList.remove('unlit'));
  // A timed showing asks for nothing: the text field, if one stands, stays
  // for the question after it.
  if (offer.timed) return;
  const field = offer.textField && padShown();
  const had = !padText.hidden;
  padText.hidden = !field;
  if (field && !offer.keysWaiting && padText.value !== offer.fieldText) {
    // Every key handed on has been read: the field shows what the lessons
    // took (a refused letter goes again).
    padText.value = offer.fieldText;
  }
  if (field && !offer.keysWaiting) typedInField = padText.value;
  if (field && !had) {
    typedInField = padText.value;
    padText.focus();
  }
  if (!field && had && document.activeElement === padText) canvas.focus();
}

// The pad key of the line under the finger, or of the nearest line that can
// be tapped within half a target: a text row is 8 CSS pixels tall on a
// phone.
function rowKeyAt(clientY) {
  if (!offer || offer.timed) return null;
  const box = canvas.getBoundingClientRect();
  const rows = canvas.height / 8;
  const rowHeight = box.height / rows;
  let best = null;
  let nearest = Math.max(rowHeight, TARGET_PX) / 2;
  for (let row = 0; row < rows; ++row) {
    const key = padKeyOfLetter(offer.rowKeys.charAt(row));
    if (!key) continue;
    const away = Math.abs(clientY - (box.top + (row + 0.5) * rowHeight));
    if (away <= nearest) {
      nearest = away;
      best = key;
    }
  }
  return best;
}

// `fitScreen` fits the screen to what the pad leaves of the window.
export function startPad(fitScreen) {
  fit = fitScreen;
  canvas = document.getElementById('screen');
  stage = document.getElementById('stage');
  padBox = document.getElementById('pad');
  padKeys = document.getElementById('pad-keys');
  padText = document.getElementById('pad-text');
  padToggle = document.getElementById('pad-toggle');
  try {
    padChoice = window.localStorage.getItem('fractions-pad');
  } catch (e) {}

  PAD_LAYOUT.forEach(function(index) {
    const key = PAD_KEYS[index];
    const button = keyButton(key.label, () => typeKey(key.key, key.code));
    if (key.key === 'Backspace') button.setAttribute('aria-label', 'Backspace');
    if (key.key === ' ') button.classList.add('wide');
    if (key.key === 'Enter') button.classList.add('tall');
    padButtons[index] = button;
  });
  [
    ['Help F1', 'F1'],
    ['Read F2', 'F2'],
    ['Sound F3', 'F3']
  ].forEach(function([label, key]) {
    const button = keyButton(label, () => typeKey(key, key));
    button.classList.add('fkey');
    fkeyButtons.push(button);
  });

  canvas.addEventListener('fractions-keys', function(event) {
    offer = event.detail;
    showOffer();
  });

  // What the field's own editing did, as the keys that do the same: rub out
  // back to where the old and the new text part, then type the rest.
  // A letter and its accent typed apart (Zoe and a combining diaeresis) are
  // composed first, so that the code page's own letter is found for them.
  padText.addEventListener('input', function() {
    const old = Array.from(typedInField);
    const now = Array.from(padText.value.normalize('NFC'));
    let same = 0;
    while (same < old.length && same < now.length && old[same] === now[same]) ++same;
    for (let i = same; i < old.length; ++i) typeKey('Backspace', 'Backspace');
    for (let j = same; j < now.length; ++j) typeKey(now[j], '');
    typedInField = now.join('');
  });

  padText.addEventListener('keydown', function(event) {
    if (event.isComposing) return;
    const named = event.key === 'Enter' || event.key === 'Escape' ||
      (event.key === 'Backspace' && padText.value === '') || /^F[1-3]$/.test(event.key);
    if (!named) return;
    event.preventDefault();
    typeKey(event.key, event.code);
  });

  // A menu's line, or the prompt, tapped: its key. A mouse chooses so only
  // while the pad is out, so that a click that gives the screen the keys
  // chooses nothing. What the finger came down on: the line then, and the
  // wait it was on (the pad that a first touch brings out moves the screen
  // before the tap ends).
  let tapDown = null;
  let choseAt = -Infinity;
  canvas.addEventListener('click', function(event) {
    const down = tapDown;
    tapDown = null;
    if (!offer || (event.pointerType === 'mouse' && !padShown())) return;
    // A tap acts on the screen the pupil saw: not on a wait that came after
    // the finger went down, nor on the next screen right after a choice.
    if (down && down.offer !== offer) return;
    if (offer.chosen || performance.now() - choseAt < CHOICE_GUARD_MS) return;
    const key = down ? down.key : rowKeyAt(event.clientY);
    if (!key) return;
    offer.chosen = true;
    choseAt = performance.now();
    typeKey(key.key, key.code);
  });

  padToggle.addEventListener('click', function() {
    padChoice = padShown() ? 'hidden' : 'shown';
    try {
      window.localStorage.setItem('fractions-pad', padChoice);
    } catch (e) {}
    showPad(!padShown());
  });

  // A touch shows the pad; so does a device whose pointers are all coarse
  // (one with no pointer at all has its keyboard).
  window.addEventListener('touchstart', function() {
    if (!padShown() && !padChoice) showPad(true);
  }, { capture: true, passive: true });
  window.addEventListener('pointerdown', function(event) {
    tapDown = event.target === canvas ? { offer: offer, key: rowKeyAt(event.clientY) } : null;
    if (event.pointerType === 'touch' && !padShown() && !padChoice) showPad(true);
  }, true);

  const pointer = function(kind) {
    return !!window.matchMedia && window.matchMedia('(any-pointer: ' + kind + ')').matches;
  };
  showPad(padChoice ? padChoice === 'shown' : pointer('coarse') && !pointer('fine'));
}
