// A school's classes on one origin: each class's page keeps a store of its
// own, and a class's page remembers its class for the school's start.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { REMEMBERED, offerAnotherClass } from '../../platform/browser/scripts/class_choice.js';
import { classScopeOf } from '../../platform/browser/scripts/class_scope.js';

test('each class of a school has a store of its own, one class the store it always had', () => {
  for (const [pathname, scope] of [
      ['/c/7B/', '-7B'],
      ['/c/7b/index.html', '-7B'],
      ['/c/7B/teacher.html', '-7B'],
      ['/', ''],
      ['/index.html', ''],
      ['/lessons/index.html', ''],
      ['/c/7B', ''],
      ['/c/TOOLONGCODE/', ''],
    ]) {
    assert.equal(classScopeOf(pathname), scope, pathname);
  }
});

test('a class page of a school remembers its class and offers another; one class offers none', async () => {
  for (const [answer, remembered, offered] of [
      [{ server: 'fractions', school: true, class: '7B' }, '7B', true],
      [{ server: 'fractions', school: false, class: '' }, undefined, false],
      [null, undefined, false],
    ]) {
    const kept = {};
    const link = { hidden: true };
    const fetch = () => answer ? Promise.resolve({ ok: true, json: () => Promise.resolve(answer) }) :
      Promise.reject(new Error('no network'));
    await offerAnotherClass(fetch, { setItem: (name, value) => { kept[name] = value; } }, link);
    assert.equal(kept[REMEMBERED], remembered);
    assert.equal(link.hidden, !offered);
  }
});
