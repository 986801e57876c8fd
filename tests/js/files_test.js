// The lessons' files as the programs' waits see them: every failure comes
// back as a reason, never as a rejection (a rejected wait would never wake
// the program), and a page from the class server keeps two files there.
import assert from 'node:assert/strict';
import { afterEach, test } from 'node:test';
import path from 'node:path';

import { files } from '../../platform/browser/scripts/files.js';
import { lessons } from '../../platform/browser/scripts/lessons.js';

// As the module's file system resolves names: from its working folder, which
// stays the module's root, since no program enters the data folder.
const moduleFolder = { cwd: '/' };
lessons.attach({
  started: () => true,
  resolve: (...names) => path.posix.resolve(moduleFolder.cwd, ...names),
});
files.folder = '/data';
files.recordFile = 'students.rec';

afterEach(() => {
  files.refusal = '';
  files.server = null;
  moduleFolder.cwd = '/';
});

test('the programs\' names are the data folder\'s, wherever the module\'s working folder is', () => {
  const cases = [
    ['students.rec', 'students.rec'],
    ['printouts/a.prn', 'printouts/a.prn'],
    ['./user.dat', 'user.dat'],
    ['/data/results.log', 'results.log'],
    ['../elsewhere/students.rec', null],
  ];
  for (const cwd of ['/', '/data', '/elsewhere']) {
    moduleFolder.cwd = cwd;
    for (const [name, key] of cases) assert.equal(files.pathOf(name), key, name + ' from ' + cwd);
  }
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
