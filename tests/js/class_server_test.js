// The class server's client against a fake server: what it sends, what it
// keeps in the outbox when no answer comes, and what the status line says.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  ClassServer,
  OUTBOX,
  detectServer,
  placeIn,
  resultLines,
} from '../../platform/browser/scripts/class_server.js';

const encoder = new TextEncoder();
const SAM = { key: encoder.encode('7'), name: encoder.encode('Sam') };
const ANN = { key: encoder.encode('8'), name: encoder.encode('Ann') };
const LINE_1 = '2027-01-02T10:00:00\tid1\t7\tSam\t2\t1\n';
const LINE_2 = '2027-01-02T10:05:00\tid2\t7\tSam\t2\t2\n';

function response(status, text = '') {
  return {
    status: status,
    ok: status >= 200 && status < 300,
    text: () => Promise.resolve(text),
    arrayBuffer: () => Promise.resolve(encoder.encode(text).buffer),
    json: () => Promise.resolve(JSON.parse(text)),
  };
}

// A server that answers each call by `answer(call)` (a status, [status,
// text], or 'down' for no answer) and keeps the calls it had, with the pupil
// each was signed in as.
function fakeServer(answer) {
  const server = { calls: [], pupil: null, down: false };
  server.fetch = function(path, init) {
    const body = init.body;
    const call = {
      method: init.method,
      path: path,
      body: typeof body == 'string' ? body : body && new TextDecoder().decode(body),
      as: server.pupil,
      header: init.headers['X-Fractions'],
    };
    server.calls.push(call);
    if (server.down) return Promise.reject(new TypeError('Failed to fetch'));
    let got = answer(call);
    if (got === 'down') return Promise.reject(new TypeError('Failed to fetch'));
    if (typeof got == 'number') got = [got, ''];
    if (path === 'api/pupil' && got[0] === 200) server.pupil = call.body;
    return Promise.resolve(response(got[0], got[1]));
  };
  return server;
}

function memoryStore() {
  const kept = new Map();
  return {
    kept,
    read: (path) => Promise.resolve(kept.has(path) ? kept.get(path) : null),
    commitWhole: (path, bytes) => {
      kept.set(path, bytes);
      return Promise.resolve();
    },
  };
}

function client(server, store = memoryStore()) {
  const said = [];
  const timers = [];
  const classServer = new ClassServer({
    fetch: server.fetch,
    store: store,
    say: (text) => said.push(text),
    later: (work, ms) => timers.push({ work, ms }),
  });
  return { classServer, said, timers, store };
}

function outboxOf(store) {
  const bytes = store.kept.get(OUTBOX);
  return bytes ? JSON.parse(new TextDecoder().decode(bytes)) : {};
}

const sent = (server) => server.calls.filter((call) => call.path !== 'api/pupil')
  .map((call) => [call.method, call.path, call.body]);

describe('a finished test', () => {
  test('goes to the server as its journal line, after the pupil signs in', async () => {
    const server = fakeServer(() => 200);
    const { classServer, said } = client(server);
    const header = 'time\tid\tkey\tname\n';
    await classServer.pushResults(SAM, encoder.encode(header + LINE_1));
    assert.deepEqual(server.calls.map((call) => [call.method, call.path]),
      [
        ['POST', 'api/pupil'],
        ['POST', 'api/results']
      ]);
    assert.equal(server.calls[0].body, 'key=%37&name=%53%61%6d');
    assert.equal(server.calls[1].body, LINE_1);
    assert.equal(server.calls[1].as, 'key=%37&name=%53%61%6d');
    assert.ok(server.calls.every((call) => call.header === '1'));
    assert.deepEqual(said, ['The result is kept on the class server.']);
  });

  for (const [what, answer] of [
      ['no answer', 'down'],
      ['a server error', [503, 'busy']]
    ]) {
    test('waits in the outbox on ' + what + ', and is sent once the server answers', async () => {
      let answering = false;
      const server = fakeServer((call) => answering || call.path === 'api/pupil' ? 200 : answer);
      const { classServer, said, timers, store } = client(server);
      await classServer.pushResults(SAM, encoder.encode(LINE_1 + LINE_2));
      const waiting = Object.values(outboxOf(store));
      assert.equal(waiting.length, 1);
      assert.deepEqual(waiting[0].results, [LINE_1, LINE_2]);
      assert.deepEqual(new Uint8Array(waiting[0].name), SAM.name);
      assert.match(said.at(-1), /does not answer: the result is kept in this browser/);
      assert.equal(timers.length, 1, 'one retry, however many results wait');

      answering = true;
      server.calls = [];
      timers[0].work();
      await classServer.chain;
      assert.deepEqual(sent(server), [
        ['POST', 'api/results', LINE_1],
        ['POST', 'api/results', LINE_2]
      ]);
      assert.deepEqual(outboxOf(store), {});
      assert.equal(said.at(-1), 'A result kept in this browser is now on the class server.');
    });
  }

  test('refused for good leaves the outbox, saying why; one unreached stays', async () => {
    const store = memoryStore();
    const entry = (pupil, line) => ({
      key: Array.from(pupil.key),
      name: Array.from(pupil.name),
      results: [line],
      user: null,
    });
    await store.commitWhole(OUTBOX, encoder.encode(JSON.stringify({ sam: entry(SAM, LINE_1), ann: entry(ANN, LINE_2) })));
    let calls = 0;
    const server = fakeServer((call) => {
      if (call.path === 'api/pupil') return 200;
      return ++calls === 1 ? [400, 'not this pupil\'s test\n'] : 'down';
    });
    const { classServer, said, timers } = client(server, store);
    assert.equal(await classServer.sendWaiting(), false);
    assert.deepEqual(Object.keys(outboxOf(store)), ['ann']);
    assert.deepEqual(said, ['The class server refused a result kept in this browser: not this pupil\'s test.']);
    assert.equal(timers.length, 1);
  });

  test('is sent again, signed in afresh, when the server forgot the session', async () => {
    let results = 0;
    const server = fakeServer((call) => call.path === 'api/results' && ++results === 1 ? 401 : 200);
    const { classServer } = client(server);
    await classServer.pushResults(SAM, encoder.encode(LINE_1));
    assert.deepEqual(server.calls.map((call) => call.path),
      ['api/pupil', 'api/results', 'api/pupil', 'api/results']);
  });
});

test('calls for two pupils never interleave: each is signed in before their own', async () => {
  const server = fakeServer(() => 200);
  const { classServer } = client(server);
  await Promise.all([
    classServer.pushResults(SAM, encoder.encode(LINE_1)),
    classServer.pushResults(ANN, encoder.encode(LINE_2)),
    classServer.pushUserFile(SAM, encoder.encode('user')),
  ]);
  assert.deepEqual(server.calls.map((call) => [call.path, call.as && call.as.slice(-6)]), [
    ['api/pupil', null],
    ['api/results', '%61%6d'],
    ['api/pupil', '%61%6d'],
    ['api/results', '%6e%6e'],
    ['api/pupil', '%6e%6e'],
    ['api/user.dat', '%61%6d'],
  ]);
});

test('user.dat the server does not take waits in the outbox, the latest only', async () => {
  const server = fakeServer((call) => call.path === 'api/pupil' ? 200 : 'down');
  const { classServer, store } = client(server);
  await classServer.pushUserFile(SAM, encoder.encode('first'));
  await classServer.pushUserFile(SAM, encoder.encode('second'));
  const [entry] = Object.values(outboxOf(store));
  assert.equal(new TextDecoder().decode(new Uint8Array(entry.user)), 'second');
  assert.deepEqual(entry.results, []);
});

test('the pupil\'s view of the records comes after what waited, or null with no server', async () => {
  const server = fakeServer((call) => call.path === 'api/records' ? [200, 'RECORDS'] : 200);
  const { classServer, store } = client(server);
  await store.commitWhole(OUTBOX, encoder.encode(JSON.stringify({
    x: { key: Array.from(SAM.key), name: Array.from(SAM.name), results: [LINE_1], user: null },
  })));
  const view = await classServer.pullRecords(SAM);
  assert.equal(new TextDecoder().decode(view), 'RECORDS');
  assert.deepEqual(sent(server).map((call) => call[1]), ['api/results', 'api/records']);
  server.down = true;
  assert.equal(await classServer.pullRecords(SAM), null);
  assert.deepEqual(await client(server).classServer.pullRecords(null), new Uint8Array(0));
});

test('a record an earlier page left goes where a fresh look finds its pupil', async () => {
  const record = (key, name) => {
    const bytes = new Uint8Array(54);
    bytes.set(encoder.encode(key), 0);
    bytes.set(encoder.encode(name), 2);
    return bytes;
  };
  const view = new Uint8Array(108);
  view.set(record('8', 'Ann'), 0);
  view.set(record('7', 'Sam'), 54);
  const server = fakeServer((call) => {
    if (call.path === 'api/records') return [200, new TextDecoder('latin1').decode(view)];
    return call.path === 'api/records/1' ? 409 : 200;
  });
  const { classServer } = client(server);
  await classServer.sendRecord(SAM, record('7', 'Sam'), 1);
  assert.deepEqual(sent(server).map((call) => call[0] + ' ' + call[1]),
    ['PUT api/records/1', 'GET api/records', 'PUT api/records/2']);
});

test('a record\'s place: its key and name\'s, else after the last', () => {
  const view = new Uint8Array(54 * 2);
  view.set(encoder.encode('8 Ann'), 0);
  view.set(encoder.encode('7 Sam'), 54);
  const record = (text) => {
    const bytes = new Uint8Array(54);
    bytes.set(encoder.encode(text));
    return bytes;
  };
  for (const [named, inView, place] of [
      ['7 Sam', view, 2],
      ['8 Ann', view, 1],
      ['9 Zoe', view, 3],
      ['7 Sam', new Uint8Array(0), 1],
      // A view cut short holds no record past its last whole one.
      ['7 Sam', view.subarray(0, 80), 2],
    ]) {
    assert.equal(placeIn(inView, record(named)), place, named + ' in ' + inView.length + ' bytes');
  }
});

test('the lines appended are the tests, never a new journal\'s header', () => {
  assert.deepEqual(resultLines('time\tid\tkey\n' + LINE_1 + LINE_2), [LINE_1, LINE_2]);
  assert.deepEqual(resultLines(''), []);
});

describe('whether the page came from the class server', () => {
  const remembered = () => {
    const kept = new Map();
    return {
      kept,
      getItem: (name) => kept.has(name) ? kept.get(name) : null,
      setItem: (name, value) => kept.set(name, value),
      removeItem: (name) => kept.delete(name),
    };
  };
  const https = { protocol: 'https:' };

  test('it did when api/class says so, and a start with no network remembers it', async () => {
    const storage = remembered();
    const answer = (text) => () => Promise.resolve(response(200, text));
    assert.equal(await detectServer(answer('{"server":"fractions"}'), https, storage), true);
    const down = () => Promise.reject(new TypeError('Failed to fetch'));
    assert.equal(await detectServer(down, https, storage), true);
    assert.equal(await detectServer(answer('{"server":"other"}'), https, storage), false);
    assert.equal(await detectServer(down, https, storage), false);
  });

  test('a page from the disk never asks', async () => {
    let asked = false;
    const fetch = () => {
      asked = true;
      return Promise.resolve(response(200, '{"server":"fractions"}'));
    };
    assert.equal(await detectServer(fetch, { protocol: 'file:' }, remembered()), false);
    assert.equal(asked, false);
  });
});
