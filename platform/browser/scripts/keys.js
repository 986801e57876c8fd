// The keys on their way to the programs: every key pressed on the screen or
// on the page (the key pad, the toolbar's F1 to F3) goes through the
// programs' own key table (fractions_key_press) into a queue, which the
// program reads as it waits; and what the program's wait takes, for the pad.
import { hook } from './hook.js';
import { lessons } from './lessons.js';
import { sound } from './sound.js';
import { say } from './status.js';

export const keys = {
  canvas: null,
  queue: [], // taken keys not yet read: {bytes, timeStamp}, in order
  wakeUp: null, // the sleeping program's wake-up while it waits for a key
  timer: 0, // its deadline
  read: [], // when each key the program read since its last present was pressed
  lastKeyTime: 0, // the last key the program read
  readSinceWords: false, // a key was read since the screen reader's words were given
  scratch: 0,

  listen(canvas) {
    keys.canvas = canvas;
    canvas.addEventListener('keydown', keys.keyDown);
  },

  keyDown(event) {
    // Until the programs have started, the keys are the browser's.
    if (event.isComposing || !lessons.started()) return;
    // Nothing reaches the lessons behind a view over them (overlays.js).
    if (document.querySelector('.overlay:not([hidden])')) return;
    if (event.altKey && event.key === 'Enter') {
      event.preventDefault();
      if (!event.repeat) {
        const button = document.getElementById('fullscreen');
        if (button) button.click();
      }
      return;
    }
    if (event.key === 'PrintScreen') {
      const shot = document.getElementById('screenshot');
      if (shot) shot.click();
      return;
    }
    const modifiers = (event.ctrlKey ? 1 : 0) | (event.altKey ? 2 : 0) | (event.metaKey ? 4 : 0);
    if (keys.feed(event.key || '', event.code || '', modifiers, event.timeStamp)) {
      event.preventDefault();
    }
  },

  // A key of the page's own by the names a KeyboardEvent gives it: it
  // reaches the program as a typed one. Before the lessons have started,
  // nothing takes it.
  type(key, code) {
    if (lessons.started()) keys.feed(key, code || '', 0, performance.now());
  },

  // Every key the program reads comes in here: false when the program does
  // not take it (the browser's key).
  feed(keyName, codeName, modifiers, timeStamp) {
    if (!keys.scratch) keys.scratch = lessons.malloc(256);
    const key = keys.scratch;
    const code = key + 64;
    const out = key + 128;
    lessons.putText(keyName, key, 64);
    lessons.putText(codeName, code, 64);
    const length = lessons.programs.fractions_key_press(key, code, modifiers, out, 16);
    if (length < 0) return false;
    if (length === 0) {
      sound.beep();
      keys.cannotType(keyName);
      return true;
    }
    keys.queue.push({ bytes: lessons.bytes(out, length), timeStamp: timeStamp });
    keys.wake();
    return true;
  },

  // A character the lessons' code page has no letter for is said, not only
  // beeped at: on a phone's keyboard the beep alone tells nothing.
  cannotType(keyName) {
    if (Array.from(keyName).length !== 1 || typeof document === 'undefined') return;
    say('\u201c' + keyName + '\u201d cannot be typed here: the lessons have no such letter.');
    // The wait goes on: told again, a text field drops what it kept.
    if (hook.offer) keys.tellOffer(Object.assign({}, hook.offer, { keysWaiting: keys.queue.length }));
  },

  // The key pad (pad.js) lights the keys the wait takes; it hears of them by
  // an event on the canvas, and of whether keys still wait to be read (a
  // text field then keeps what was typed ahead).
  offer(offer) {
    offer.keysWaiting = keys.queue.length;
    hook.offer = offer;
    keys.tellOffer(offer);
  },

  tellOffer(offer) {
    if (keys.canvas) keys.canvas.dispatchEvent(new CustomEvent('fractions-keys', { detail: offer }));
  },

  // The next key into `out`: its length, or -1 when none waits.
  next(out, capacity) {
    if (!keys.queue.length) return -1;
    const key = keys.queue.shift();
    const length = Math.min(capacity, key.bytes.length);
    lessons.putBytes(key.bytes.subarray(0, length), out);
    keys.read.push(key.timeStamp);
    keys.lastKeyTime = key.timeStamp;
    keys.readSinceWords = true;
    return length;
  },

  // Until a key comes, or `milliseconds` have passed (below 0: no deadline).
  wait(milliseconds) {
    return new Promise(function(resolve) {
      if (keys.queue.length) {
        setTimeout(resolve, 0);
        return;
      }
      keys.wakeUp = resolve;
      if (milliseconds >= 0) keys.timer = setTimeout(keys.wake, milliseconds);
    });
  },

  wake() {
    if (!keys.wakeUp) return;
    const wakeUp = keys.wakeUp;
    keys.wakeUp = null;
    clearTimeout(keys.timer);
    wakeUp();
  },

  // A new program reads only the keys typed to it, as a new window would.
  forget() {
    keys.queue = [];
    keys.read = [];
  },
};
