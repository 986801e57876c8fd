// The class server's client, for a page that came from `fractions serve`
// (it answers api/class). The record file there is the server's, with only
// the signed-in pupil's own record readable, and user.dat is kept there too.
// Each finished test (a line the drill adds to the class's journal,
// results.log) goes to the server, which keeps it in its journal and, when it
// is the pupil's latest, in their record: the page sends results, never
// places in the file. A result the server does not take for want of an
// answer (the network gone, the server restarting) waits in the browser's
// store, in the outbox, and is sent once the server answers again, the
// test's time and id with it, so that a late one changes no newer record and
// one sent twice is kept once; the status line says which of the two became
// of each result.
//
// A call rejects with {unreached: true, reason} when no answer came, or the
// server could not do its part (5xx): worth sending again; with {refused:
// true, reason} when the server said no.
import { classScopeOf } from './class_scope.js';

// The results waiting for the server, a file of the browser's store: a JSON
// object of pupil id -> {key, name, results, user}: the journal's lines of
// their tests not yet sent, and user.dat's bytes or null. (An outbox an
// earlier page left may hold a record instead of results.)
export const OUTBOX = '.server-outbox';

// How long a result that found no server waits before it is sent again.
export const RETRY_MS = 2000;

// A pupil ({key, name}: code page 437 bytes) as the outbox and the sign-in
// know them.
export function idOf(pupil) {
  return hex(pupil.key) + '|' + hex(pupil.name);
}

function hex(bytes) {
  return Array.from(bytes, (b) => (b + 256).toString(16).slice(1)).join('');
}

export function formBytes(bytes) {
  return Array.from(bytes, (b) => '%' + (b + 256).toString(16).slice(1)).join('');
}

// Where `record` goes in `view` (a record file of 54-byte records): the place
// of the record with its key and name (its first 22 bytes), else after the
// last; places count from 1.
export function placeIn(view, record) {
  for (let at = 0; at + 54 <= view.length; at += 54) {
    let same = true;
    for (let i = 0; i < 22 && same; ++i) same = view[at + i] === record[i];
    if (same) return at / 54 + 1;
  }
  return Math.floor(view.length / 54) + 1;
}

// The tests among lines appended to the journal: the header of a journal new
// in this page is none.
export function resultLines(text) {
  return text.split('\n').filter((line) => line && line.indexOf('time\t') !== 0)
    .map((line) => line + '\n');
}

export class ClassServer {
  // `fetch` as the browser's; `store` the browser's store (read, commitWhole:
  // store.js); `say` puts a message on the status line; `later(work, ms)`
  // as setTimeout.
  constructor({ fetch, store, say, later }) {
    this.fetch = fetch;
    this.store = store;
    this.say = say;
    this.later = later;
    // The pupil the server's cookie is for, as idOf gives it; '' for none.
    this.signedInAs = '';
    // The one chain of calls to the server: a sign-in and the calls made for
    // that pupil never interleave with another pupil's.
    this.chain = Promise.resolve();
    this.retrying = false;
  }

  // One call to the server.
  call(method, path, body, type) {
    const init = {
      method: method,
      credentials: 'same-origin',
      cache: 'no-store',
      headers: { 'X-Fractions': '1' },
    };
    if (body !== undefined) {
      init.body = body;
      init.headers['Content-Type'] = type || 'application/octet-stream';
    }
    return this.fetch(path, init).then(function(response) {
      if (response.status >= 500) {
        return response.text().then(function(text) {
          throw { unreached: true, reason: text.trim() };
        });
      }
      return response;
    }, function(error) {
      throw { unreached: true, reason: String(error && error.message || error) };
    });
  }

  // Throws the server's reason for a refusal.
  refusedBy(response) {
    return response.text().then(function(text) {
      throw { refused: true, reason: text.trim() || 'refused (' + response.status + ')' };
    });
  }

  // Runs `work` after the calls queued before it.
  queued(work) {
    const next = this.chain.then(work);
    this.chain = next.catch(function() {});
    return next;
  }

  signIn(pupil) {
    const id = idOf(pupil);
    if (this.signedInAs === id) return Promise.resolve();
    const form = 'key=' + formBytes(pupil.key) + '&name=' + formBytes(pupil.name);
    return this.call('POST', 'api/pupil', form, 'application/x-www-form-urlencoded')
      .then((response) => {
        if (!response.ok) return this.refusedBy(response);
        this.signedInAs = id;
      });
  }

  // A call for `pupil`, signed in first; signed in again once when the
  // server forgot the session (it was started again).
  callAs(pupil, method, path, body) {
    const attempt = (again) => this.signIn(pupil).then(() => this.call(method, path, body))
      .then((response) => {
        if (response.status === 401 && !again) {
          this.signedInAs = '';
          return attempt(true);
        }
        return response;
      });
    return attempt(false);
  }

  // The server's record file as `pupil` may see it. Before a pupil signs in
  // there is nothing to see: the server shows even the places of the class
  // to its signed-in pupils alone.
  records(pupil) {
    if (!pupil) return Promise.resolve(new Uint8Array(0));
    return this.callAs(pupil, 'GET', 'api/records').then((response) => {
      if (!response.ok) return this.refusedBy(response);
      return response.arrayBuffer().then((buffer) => new Uint8Array(buffer));
    });
  }

  // `record` to the server for `pupil`, at `number` first; where another
  // browser appended meanwhile, at the place a fresh look gives. (For an
  // outbox an earlier page left: this page sends results.)
  sendRecord(pupil, record, number) {
    const attempt = (place, left) => this.callAs(pupil, 'PUT', 'api/records/' + place, record)
      .then((response) => {
        if (response.ok) return;
        if ((response.status === 409 || response.status === 403) && left > 0) {
          // Another tab of this browser may have signed its own pupil in on
          // the cookie the tabs share: sign in again, then look.
          this.signedInAs = '';
          return this.records(pupil).then((view) => attempt(placeIn(view, record), left - 1));
        }
        return this.refusedBy(response);
      });
    return attempt(number, 4);
  }

  // One finished test to the server, as its line of the journal.
  sendResult(pupil, line) {
    return this.callAs(pupil, 'POST', 'api/results', line).then((response) => {
      if (!response.ok) return this.refusedBy(response);
    });
  }

  sendUserFile(pupil, bytes) {
    return this.callAs(pupil, 'PUT', 'api/user.dat', bytes).then((response) => {
      if (!response.ok) return this.refusedBy(response);
    });
  }

  readOutbox() {
    return this.store.read(OUTBOX).then(function(bytes) {
      if (!bytes || !bytes.length) return {};
      try {
        return JSON.parse(new TextDecoder().decode(bytes)) || {};
      } catch (error) {
        return {};
      }
    });
  }

  writeOutbox(outbox) {
    return this.store.commitWhole(OUTBOX, new TextEncoder().encode(JSON.stringify(outbox)));
  }

  // Keeps `part` of `pupil` in the outbox: 'results' adds the line `bytes`
  // (a text) to their tests waiting, each kept to be sent; 'user' replaces
  // what waited there for them.
  keepForServer(pupil, part, bytes) {
    return this.readOutbox().then((outbox) => {
      const id = idOf(pupil);
      const entry = outbox[id] || {
        key: Array.from(pupil.key),
        name: Array.from(pupil.name),
        results: [],
        user: null,
      };
      if (part === 'results') {
        entry.results = (entry.results || []).concat([bytes]);
      } else {
        entry[part] = Array.from(bytes);
      }
      outbox[id] = entry;
      return this.writeOutbox(outbox);
    }).then(() => this.retryLater());
  }

  retryLater() {
    if (this.retrying) return;
    this.retrying = true;
    this.later(() => {
      this.retrying = false;
      this.queued(() => this.sendWaiting()).catch(function() {});
    }, RETRY_MS);
  }

  // What waits in the outbox, to the server; what it took, or refused,
  // leaves the outbox. Resolves to true when nothing waits any more.
  sendWaiting() {
    return this.readOutbox().then((outbox) => {
      const ids = Object.keys(outbox);
      if (!ids.length) return true;
      let unreached = false;
      const sendOne = (index) => {
        if (index >= ids.length || unreached) return Promise.resolve();
        const entry = outbox[ids[index]];
        const pupil = { key: new Uint8Array(entry.key), name: new Uint8Array(entry.name) };
        let sending = Promise.resolve();
        (entry.results || []).forEach((line) => {
          sending = sending.then(() => this.sendResult(pupil, line));
        });
        if (entry.record) {
          sending = sending.then(() => this.sendRecord(pupil, new Uint8Array(entry.record), 1));
        }
        if (entry.user) {
          sending = sending.then(() => this.sendUserFile(pupil, new Uint8Array(entry.user)));
        }
        return sending.then(() => {
          delete outbox[ids[index]];
          this.say('A result kept in this browser is now on the class server.');
        }, (error) => {
          if (error && error.unreached) {
            unreached = true;
            return;
          }
          // Refused for good: sending it again would change nothing.
          delete outbox[ids[index]];
          this.say('The class server refused a result kept in this browser: ' +
            (error && error.reason) + '.');
        }).then(() => sendOne(index + 1));
      };
      return sendOne(0).then(() => this.writeOutbox(outbox)).then(() => {
        if (unreached) this.retryLater();
        return !unreached;
      });
    });
  }

  // The server's record file for `pupil`, after whatever waited for the
  // server; null when the server does not answer.
  pullRecords(pupil) {
    return this.queued(() => this.sendWaiting().then(() => this.records(pupil)))
      .catch(function(error) {
        if (!error || !error.unreached) throw error;
        return null;
      });
  }

  // The lines the drill added to the journal (bytes): each test to the
  // server, or kept for it.
  pushResults(pupil, bytes) {
    const lines = resultLines(new TextDecoder().decode(bytes));
    if (!pupil || !lines.length) return Promise.resolve();
    const sendAll = () => lines.reduce((sending, line) =>
      sending.then(() => this.sendResult(pupil, line)), Promise.resolve());
    return this.queued(sendAll).then(() => {
      this.say('The result is kept on the class server.');
    }, (error) => {
      if (!error || !error.unreached) throw error;
      return lines.reduce((keeping, line) =>
          keeping.then(() => this.keepForServer(pupil, 'results', line)), Promise.resolve())
        .then(() => {
          this.say('The class server does not answer: the result is kept in ' +
            'this browser, and goes to the server once it answers.');
        });
    });
  }

  pushUserFile(pupil, bytes) {
    if (!pupil) return Promise.resolve();
    return this.queued(() => this.sendUserFile(pupil, bytes)).catch((error) => {
      if (!error || !error.unreached) throw error;
      return this.keepForServer(pupil, 'user', bytes);
    });
  }

  // Sends what waits as soon as the browser is back on the network, rather
  // than at the next try.
  sendWhenOnline(target) {
    target.addEventListener('online', () => {
      this.queued(() => this.sendWaiting()).catch(function() {});
    });
  }
}

// Whether the page came from `fractions serve`: it answers api/class.
// Opened from the disk or a plain static server, it did not. Started with
// no network (from the service worker's copy), a page that came from the
// server keeps its results for it in the outbox: the last answer is
// remembered in `remembered` (localStorage).
export function detectServer(fetch, location, remembered) {
  if (!location || !/^https?:$/.test(location.protocol) || !fetch) return Promise.resolve(false);
  const NAME = 'fractions-class-server' + classScopeOf(location.pathname);
  const remember = function(server) {
    try {
      if (server) remembered.setItem(NAME, '1');
      else remembered.removeItem(NAME);
    } catch (e) {}
    return server;
  };
  return fetch('api/class', { cache: 'no-store', credentials: 'same-origin' })
    .then(function(response) {
      if (!response.ok) return remember(false);
      return response.json().then((answer) => remember(!!answer && answer.server === 'fractions'));
    }).catch(function() {
      try {
        return remembered.getItem(NAME) === '1';
      } catch (e) {
        return false;
      }
    });
}
