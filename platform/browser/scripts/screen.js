// The lessons' screen on canvas#screen and what the page shows around it
// for the programs: the words of each wait for a screen reader, the status
// line, the end of the lessons. The programs give it, at each program's
// start, what both sides must agree on (the screen's size and colours, the
// beep); the test hook counts its frames and times its keys and hand-overs.
import { hook } from './hook.js';
import { keys } from './keys.js';
import { sound } from './sound.js';
import { say } from './status.js';

// Each colour as one RGBA pixel of the canvas's image, in the machine's
// byte order.
export function paletteWords(colours) {
  const bytes = new Uint8Array(4 * colours.length);
  colours.forEach(function(colour, i) {
    bytes.set([colour[0], colour[1], colour[2], 255], i * 4);
  });
  return new Uint32Array(bytes.buffer);
}

export const screen = {
  canvas: null,
  context: null,
  image: null, // the screen's pixels, the canvas's size, once a program starts
  words: paletteWords([]),
  painted: [], // keys whose present waits for its frame
  paintRequested: false,
  handOver: null, // {from, keyTime} until the next program presents
  underWay: false,
  resolveReady: null,

  // Before the module is made: the test hook, the canvas and its keys.
  start() {
    hook.ready = hook.ready || new Promise((resolve) => { screen.resolveReady = resolve; });
    hook.frames = 0;
    hook.lastFrameTime = 0;
    hook.program = '';
    hook.palette = [];
    hook.keyToFrame = [];
    hook.handOvers = [];
    hook.ended = false;
    hook.offer = null;
    hook.underWay = false;
    // Leaving now would lose the test or the worksheet under way.
    window.addEventListener('beforeunload', function(event) {
      if (!screen.underWay) return;
      event.preventDefault();
      event.returnValue = '';
    });
    screen.canvas = document.getElementById('screen');
    if (!screen.canvas) return;
    screen.context = screen.canvas.getContext('2d', { alpha: false });
    keys.listen(screen.canvas);
    sound.listen();
  },

  // The module has come: what the page says while it starts.
  starting() {
    const loading = document.getElementById('loading-text');
    if (loading) loading.textContent = 'Starting the lessons\u2026';
  },

  open(program, colours, width, height, beepShape) {
    screen.words = paletteWords(colours);
    sound.shape = beepShape;
    if (screen.context && (!screen.image || screen.image.width !== width ||
        screen.image.height !== height)) {
      // The page fits the canvas to the window by its size (page.js).
      screen.canvas.width = width;
      screen.canvas.height = height;
      screen.image = screen.context.createImageData(width, height);
    }
    keys.forget();
    screen.setUnderWay(false);
    hook.palette = colours;
    hook.program = program;
  },

  // The screen's pixels: a palette index a byte, in `memory` from `at`.
  present(memory, at) {
    if (!screen.image) return;
    const words = new Uint32Array(screen.image.data.buffer);
    const colours = screen.words;
    for (let i = 0; i < words.length; ++i) words[i] = colours[memory[at + i] & 3];
    screen.context.putImageData(screen.image, 0, 0);
    const now = performance.now();
    hook.frames += 1;
    hook.lastFrameTime = now;
    if (screen.handOver) {
      const ms = now - screen.handOver.keyTime;
      hook.handOvers.push({ from: screen.handOver.from, to: hook.program, ms: ms });
      screen.handOver = null;
    }
    if (keys.read.length) {
      screen.painted = screen.painted.concat(keys.read);
      keys.read = [];
    }
    if (!screen.paintRequested && screen.painted.length) {
      screen.paintRequested = true;
      requestAnimationFrame(screen.paintFrame);
    }
    if (screen.resolveReady) {
      const loading = document.getElementById('loading');
      if (loading) loading.hidden = true;
      screen.resolveReady();
      screen.resolveReady = null;
    }
  },

  paintFrame() {
    screen.paintRequested = false;
    // The frame's callbacks run just before it is painted.
    const now = performance.now();
    for (const keyTime of screen.painted) hook.keyToFrame.push(now - keyTime);
    screen.painted = [];
  },

  // The next program's first present completes the entry, under that
  // program's own name.
  handedOver(from) {
    screen.handOver = { from: from, keyTime: keys.lastKeyTime };
  },

  setUnderWay(underWay) {
    screen.underWay = underWay;
    hook.underWay = underWay;
  },

  // What newly appeared on the screen in words, for a screen reader: the
  // canvas is a picture to it. Each wait's words are added to the region,
  // which a screen reader announces as they come; the first after a key
  // starts it afresh.
  showWords(text) {
    const region = document.getElementById('screen-words');
    if (!region) return;
    if (keys.readSinceWords) {
      region.textContent = '';
      keys.readSinceWords = false;
    }
    const part = document.createElement('p');
    part.textContent = text;
    region.appendChild(part);
    hook.words = region.textContent;
  },

  showStatus(text) {
    say(text);
  },

  // A setting from the page's address, or null.
  addressParameter(name) {
    return new URLSearchParams(window.location.search).get(name);
  },

  // Until button#start-again is pressed, with div#ended shown.
  waitStartAgain() {
    return new Promise(function(resolve) {
      const ended = document.getElementById('ended');
      const button = document.getElementById('start-again');
      hook.ended = true;
      if (ended) ended.hidden = false;
      if (button) button.focus();
      const again = function() {
        if (button) button.removeEventListener('click', again);
        if (ended) ended.hidden = true;
        hook.ended = false;
        if (screen.canvas) screen.canvas.focus();
        resolve();
      };
      if (button) button.addEventListener('click', again);
    });
  },
};
