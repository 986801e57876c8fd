// What the page keeps in the browser's store, short of IndexedDB itself: a
// record written into the committed file, the reasons the teacher reads,
// and which stored files are what.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { isJournal, printoutsAmong } from '../../platform/browser/scripts/class_records.js';
import { asBytes, reasonOf, withRange } from '../../platform/browser/scripts/store.js';

const bytes = (...values) => new Uint8Array(values);

test('a record written changes its own bytes of the committed file, no others', () => {
  for (const [what, committed, offset, written, file] of [
      ['a first record', null, 0, bytes(1, 2), bytes(1, 2)],
      ['a record over one', bytes(1, 2, 3, 4), 2, bytes(9, 9), bytes(1, 2, 9, 9)],
      ['a record appended', bytes(1, 2), 2, bytes(3), bytes(1, 2, 3)],
      ['one in the middle', bytes(1, 2, 3, 4), 1, bytes(9), bytes(1, 9, 3, 4)],
      // Another tab's record beyond this tab's copy: kept.
      ['one before another tab\'s', bytes(1, 2, 3, 4, 5, 6), 0, bytes(9, 9), bytes(9, 9, 3, 4, 5, 6)],
    ]) {
    assert.deepEqual(withRange(committed, offset, written), file, what);
  }
});

test('the store\'s values come back as bytes', () => {
  assert.equal(asBytes(undefined), null);
  assert.equal(asBytes(null), null);
  assert.deepEqual(asBytes(bytes(1, 2).buffer), bytes(1, 2));
  const kept = bytes(3);
  assert.equal(asBytes(kept), kept);
});

test('each failure has a reason a teacher can act on', () => {
  for (const [error, reason] of [
      [{ name: 'QuotaExceededError' }, /no room left/],
      [{ name: 'SecurityError' }, /does not let the page keep files \(a private window/],
      [{ name: 'InvalidStateError' }, /does not let the page keep files/],
      [{ refused: true, reason: 'not signed in' }, /^the class server refused it: not signed in$/],
      [{ unreached: true, reason: '' }, /^the class server does not answer$/],
      [{ message: 'another tab of the lessons keeps the store from opening' }, /\(another tab/],
      [new Error('disk on fire'), /could not keep the lessons' files \(disk on fire\)/],
    ]) {
    assert.match(reasonOf(error), reason);
  }
});

test('the report lists the printouts folder\'s own .prn files, by time', () => {
  const stored = ['printouts/2027-01-02_10.05.00.prn', 'students.rec', 'printouts/notes.txt',
    'printouts/old/2020-01-01_00.00.00.prn', 'printouts/2027-01-02_09.00.00.prn'
  ].map((path, i) => [path, bytes(i)]);
  assert.deepEqual(printoutsAmong(stored), [
    { name: '2027-01-02_09.00.00.prn', bytes: bytes(4) },
    { name: '2027-01-02_10.05.00.prn', bytes: bytes(0) },
  ]);
});

test('a file added is a journal by its header, else a record file', () => {
  const encode = (text) => new TextEncoder().encode(text);
  assert.equal(isJournal(encode('time\tid\tkey\tname\n')), true);
  assert.equal(isJournal(encode('time\ti')), false);
  assert.equal(isJournal(encode('7 Sam')), false);
  assert.equal(isJournal(new Uint8Array(0)), false);
});
