// The keys on their way to a waiting program, on a fake module whose key
// table takes letters and digits: a key wakes the wait, a deadline ends it,
// and a new program reads only its own keys.
import assert from 'node:assert/strict';
import { beforeEach, test } from 'node:test';

import { keys } from '../../platform/browser/scripts/keys.js';
import { lessons } from '../../platform/browser/scripts/lessons.js';

const memory = new Uint8Array(1024);
let scratch = 0;

lessons.attach({
  started: () => true,
  memory: () => memory,
  malloc: () => 512,
  free: () => {},
  putText: (text, at, capacity) => {
    const made = new TextEncoder().encode(text).subarray(0, capacity - 1);
    memory.set(made, at);
    memory[at + made.length] = 0;
    return made.length;
  },
  programs: {
    // A single letter or digit is its own key text; Shift is the browser's;
    // a character the code page lacks is taken with no text (a beep).
    fractions_key_press(key, code, modifiers, out) {
      const name = new TextDecoder().decode(memory.subarray(key, memory.indexOf(0, key)));
      if (name === 'Shift') return -1;
      if (!/^[a-z0-9]$/i.test(name)) return 0;
      memory[out] = name.charCodeAt(0);
      return 1;
    },
  },
});

function readKey() {
  scratch = 100;
  const length = keys.next(scratch, 8);
  return length < 0 ? null : new TextDecoder().decode(memory.subarray(scratch, scratch + length));
}

beforeEach(() => keys.forget());

test('a key typed while the program waits wakes it, in the order typed', async () => {
  const waiting = keys.wait(-1);
  assert.equal(keys.feed('7', 'Digit7', 0, 1), true);
  assert.equal(keys.feed('y', 'KeyY', 0, 2), true);
  await waiting;
  assert.deepEqual([readKey(), readKey(), readKey()], ['7', 'y', null]);
  assert.equal(keys.lastKeyTime, 2);
});

test('a key already waiting ends the wait at once; a deadline ends it without one', async () => {
  keys.feed('1', 'Digit1', 0, 1);
  await keys.wait(60000);
  assert.equal(readKey(), '1');
  const started = Date.now();
  await keys.wait(20);
  assert.ok(Date.now() - started >= 15);
  assert.equal(readKey(), null);
});

test('what the program does not take stays the browser\'s; what it lacks is not queued', () => {
  assert.equal(keys.feed('Shift', 'ShiftLeft', 0, 1), false);
  assert.equal(keys.feed('\u20ac', 'KeyE', 0, 2), true);
  assert.equal(readKey(), null);
});

test('a new program reads only the keys typed to it', () => {
  keys.feed('5', 'Digit5', 0, 1);
  keys.forget();
  assert.equal(readKey(), null);
});
