// The key pad's one table: what the programs read of it, and how the page
// reads back what they make of it (the keys lit, the keys of the rows).
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  PAD_KEYS,
  PAD_LAYOUT,
  padKeyLines,
  padKeyLit,
  padKeyOfLetter,
} from '../../platform/browser/scripts/pad_keys.js';

test('the pad lays out every key of the table once', () => {
  assert.deepEqual([...PAD_LAYOUT].sort((a, b) => a - b), PAD_KEYS.map((key, i) => i));
  assert.equal(new Set(PAD_KEYS.map((key) => key.code)).size, PAD_KEYS.length);
});

test('the programs read a line a key, its key and code, in the table\'s order', () => {
  const lines = padKeyLines().split('\n');
  assert.equal(lines.pop(), '');
  assert.deepEqual(lines.map((line) => line.split('\t')), PAD_KEYS.map((key) => [key.key, key.code]));
  // The programs read it into 1024 bytes (web_device.cpp).
  assert.ok(new TextEncoder().encode(padKeyLines()).length < 1024);
});

test('a row\'s letter names a key by its place, \'a\' the first', () => {
  for (const [letter, key] of [
      ['a', '0'],
      ['k', 'y'],
      ['o', 'Escape'],
      ['q', 'Backspace'],
      ['-', null],
      ['', null],
      ['r', null]
    ]) {
    const found = padKeyOfLetter(letter);
    assert.equal(found && found.key, key, JSON.stringify(letter));
  }
});

test('a key is lit by its place in the offer, and none while a showing is timed', () => {
  const lit = '0'.repeat(10) + '110' + '0'.repeat(4);
  assert.equal(padKeyLit({ lit, timed: false }, 10), true);
  assert.equal(padKeyLit({ lit, timed: false }, 12), false);
  assert.equal(padKeyLit({ lit, timed: false }, 99), false);
  assert.equal(padKeyLit({ lit, timed: true }, 10), false);
});
