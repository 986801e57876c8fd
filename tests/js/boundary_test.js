// The calls between the programs and the page are the rows of page_calls.h:
// the page's side (scripts/calls.js) answers each of the page's rows, by the
// same number of parameters, and the page's scripts call only the programs'
// rows; the build's two readings of the table (make_page_calls.js, and
// CMake's for Asyncify and the exports) find the same rows.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { test } from 'node:test';

import { library, readCalls } from '../../platform/browser/make_page_calls.js';
import { calls } from '../../platform/browser/scripts/calls.js';

const browser = new URL('../../platform/browser/', import.meta.url);
const table = readFileSync(new URL('page_calls.h', browser), 'utf8');
const rows = readCalls(table);
const pageRows = rows.filter((row) => row.kind !== 'program');
const programRows = rows.filter((row) => row.kind === 'program');

test('every row is read, by the build\'s CMake as by its page side', () => {
  const lines = table.split('\n').filter((line) => line.startsWith('FRACTIONS_'));
  assert.equal(rows.length, lines.length);
  // As platform/browser/CMakeLists.txt reads the names.
  const cmakeName = (line) => {
    const wait = /^FRACTIONS_PAGE_WAIT\([a-z_]+, *[^,]+, *([a-z0-9_]+),.*$/.exec(line);
    const program = /^FRACTIONS_PROGRAM_CALL\([^,]+, *([a-z0-9_]+),.*$/.exec(line);
    return (wait || program || [null, null])[1];
  };
  lines.forEach((line, i) => {
    const row = rows[i];
    if (row.kind === 'call') return;
    assert.equal(cmakeName(line), row.name, line);
  });
  assert.equal(new Set(rows.map((row) => row.name)).size, rows.length, 'a name twice');
});

test('each of the page\'s rows names the script that answers it', () => {
  const scripts = new Set(readdirSync(new URL('scripts/', browser)));
  for (const row of pageRows) assert.ok(scripts.has(row.module + '.js'), row.name + ': ' + row.module);
});

test('the page answers each of its rows, with the row\'s parameters', () => {
  const answered = Object.keys(calls).filter((name) => name !== 'attach').sort();
  assert.deepEqual(answered, pageRows.map((row) => row.name).sort());
  for (const row of pageRows) {
    assert.equal(calls[row.name].length, row.parameters.length, row.name);
  }
});

test('the page calls in the programs only what they export', () => {
  const scripts = new URL('scripts/', browser);
  const exported = new Set(programRows.map((row) => row.name));
  const called = new Set();
  for (const name of readdirSync(scripts)) {
    const source = readFileSync(new URL(name, scripts), 'utf8');
    for (const [, call] of source.matchAll(/programs\.(\w+)/g)) called.add(call);
  }
  assert.ok(called.size > 0);
  for (const call of called) assert.ok(exported.has(call), call + ' is not a row of page_calls.h');
});

test('the module\'s library sleeps in the waits alone and hands the programs\' calls on', () => {
  const made = library(rows);
  for (const row of pageRows) {
    const entry = made.split('\n').find((line) => line.startsWith('  ' + row.name + ': '));
    assert.ok(entry, row.name);
    assert.equal(entry.includes('Asyncify.handleAsync'), row.kind === 'wait', row.name);
    assert.ok(entry.includes('(' + row.parameters.join(', ') + ')'), row.name);
  }
  for (const row of programRows) assert.ok(made.includes("Module['_" + row.name + "']"), row.name);
});
