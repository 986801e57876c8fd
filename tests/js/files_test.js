// The lessons' files as the programs' waits see them: every failure comes
// back as a reason, never as a rejection (a rejected wait would never wake
// the program), and a page from the class server keeps two files there.
import assert from 'node:assert/strict';
import { afterEach, test } from 'node:test';

import { files } from '../../platform/browser/scripts/files.js';
import { lessons } from '../../platform/browser/scripts/lessons.js';

lessons.attach({
  started: () => true,
  // As the module's file system resolves a name: from its working folder.
  resolve: (name) => name.startsWith('/') ? name : '/data/' + name,
});
files.folder = '/data';
files.recordFile = 'students.rec';

afterEach(() => {
  files.refusal = '';
  files.server = null;
});

test('a file outside the data folder is refused, and nothing is done with it', async () => {
  let done = false;
  for (const name of ['/elsewhere/students.rec', '/data', '/data/']) {
    assert.equal(await files.forFile(name, () => { done = true; }), 'it lies outside the data folder');
  }
  assert.equal(done, false);
  assert.equal(files.pathOf('printouts/a.prn'), 'printouts/a.prn');
});

test('a failure is the reason the program says, whether thrown or rejected', async () => {
  const full = { name: 'QuotaExceededError' };
  assert.match(await files.forFile('user.dat', () => { throw full; }), /no room left/);
  assert.match(await files.forFile('user.dat', () => Promise.reject({ unreached: true })),
    /does not answer/);
  assert.equal(await files.forFile('user.dat', () => Promise.resolve(7)), '');
});

test('once the browser refused the store, every file says why, untouched', async () => {
  files.refusal = 'this browser does not let the page keep files';
  let done = false;
  assert.equal(await files.forFile('students.rec', () => { done = true; }), files.refusal);
  assert.equal(done, false);
  await assert.rejects(files.whenReady(() => 1), { message: files.refusal });
});

test('from the class server, the record file and user.dat are the server\'s, no other', () => {
  const kept = () => ['students.rec', 'user.dat', 'results.log', 'printouts/a.prn']
    .filter((path) => files.onServer(path));
  assert.deepEqual(kept(), []);
  files.server = {};
  assert.deepEqual(kept(), ['students.rec', 'user.dat']);
});
