// The lessons' files in the browser's own storage: IndexedDB database
// "fractions", object store "files", the path inside the data folder as the
// key and the file's exact bytes (a Uint8Array) as the value, in the same
// byte formats as on the desktop. The programs work on the module's in-memory
// file system in the data folder; this library loads it from the store before
// the launcher starts and commits each write the programs make through the
// device's file store, so that nothing is shown as kept before it is.
//
// Several tabs of the lessons share one store. A tab that opens the record
// file takes the Web Lock "fractions:" + path until it closes the file, loads
// the committed bytes into its in-memory copy first, and commits only the
// byte range of each record it writes: two tabs never write back a whole
// stale file over each other's records.
//
// Every function that C calls and that waits returns a message (a string
// the caller frees) when it failed, or 0; none of them throws or rejects,
// since a rejected wait would never wake the program.
//
// A page that came from the class server (`fractions serve`, which answers
// api/class) keeps the record file and user.dat there instead: the record
// file is the server's, with only the signed-in pupil's own record readable.
// Each finished test (a line the drill adds to the class's journal,
// results.log) goes to the server, which keeps it in its journal and, when it
// is the pupil's latest, in their record: the page sends results, never
// places in the file. A result the server does not take for want of an
// answer (the network gone, the server restarting) waits in the browser's
// store, under OUTBOX, and is sent once the server answers again, the test's
// time and id with it, so that a late one changes no newer record and one
// sent twice is kept once; the page's status line says which of the two
// became of each result. Every other file stays in the browser's store, the
// journal too when the page has no server.

var LibraryFractionsStorage = {
  // The records functions it calls in the module are its own exports
  // (wiring/browser_records.cpp).
  $FractionsStorage__deps: ['$FS', '$PATH', '$PATH_FS', 'malloc', 'free'],
  $FractionsStorage__postset: 'FractionsStorage.expose();',
  $FractionsStorage: {
    databaseName: 'fractions',
    storeName: 'files',
    // The data folder and the launcher's record file in it, as the programs
    // name them (platform/data_folder.h): given by the load before the first
    // program, '' until then.
    folder: '',
    recordFile: '',
    // The class's journal beside the record file (platform/data_folder.h).
    journalFile: 'results.log',
    // Why the browser refuses the store altogether (a private window, no
    // storage for this page), once the first open found out; '' while usable.
    refusal: '',
    // The open database, as a promise; null until first needed, and again
    // after the browser closed it.
    database: null,
    // path -> the function that releases that file's exclusive lock.
    held: {},
    // Whether the page came from the class server; decided by the load.
    server: false,
    // The pupil at the lessons ({key, name}: code page 437 bytes), told by
    // the launcher; null before the first sign-in.
    pupil: null,
    // The pupil the server's cookie is for, as idOf gives it; '' for none.
    signedInAs: '',
    // The results waiting for the server, in the browser's store: a JSON
    // object of pupil id -> {key, name, results, user}: the journal's lines
    // of their tests not yet sent, and user.dat's bytes or null. (An outbox
    // an earlier page left may hold a record instead of results.)
    outboxPath: '.server-outbox',
    // The one chain of calls to the server: a sign-in and the calls made
    // for that pupil never interleave with another pupil's.
    // (A promise once made: the library's values are written out as text.)
    serverQueue: null,
    retryTimer: null,

    expose: function() {
      if (typeof window == 'undefined') return;
      var hook = window.fractions = window.fractions || {};
      // For tests: the committed bytes, straight from the store.
      hook.readStoredFile = function(path) {
        return FractionsStorage.read(String(path)).catch(function() { return null; });
      };
      // What the page's records buttons (page/records.js) do with the store.
      window.fractionsRecords = {
        stored: FractionsStorage.storedRecords,
        add: FractionsStorage.addRecords,
        report: FractionsStorage.report,
        limit: function() { return FractionsStorage.whenReady(_fractions_records_limit); },
        fileName: function() { return FractionsStorage.recordFile; },
      };
    },

    // Runs `work` once the module can take calls; its result as a promise.
    whenReady: function(work) {
      if (!runtimeInitialized || !FractionsStorage.recordFile) {
        return Promise.reject(new Error('the lessons are still loading; try again in a moment'));
      }
      if (FractionsStorage.refusal) return Promise.reject(new Error(FractionsStorage.refusal));
      return Promise.resolve().then(work);
    },

    // `bytes` in the module's memory for the length of `use(pointer)`.
    withBytes: function(bytes, use) {
      var pointer = _malloc(Math.max(1, bytes.length));
      try {
        HEAPU8.set(bytes, pointer);
        return use(pointer);
      } finally {
        _free(pointer);
      }
    },

    // A string the module handed out, freed.
    takeString: function(pointer) {
      var text = UTF8ToString(pointer);
      _free(pointer);
      return text;
    },

    // The committed record file, or null when none is kept yet.
    storedRecords: function() {
      return FractionsStorage.whenReady(function() {
        return FractionsStorage.read(FractionsStorage.recordFile);
      });
    },

    // The teacher's report of the committed record file:
    // {table, csv, problems} (texts; problems one a line), and the
    // printouts every tab has kept, with their worksheets line.
    report: function() {
      return Promise.all([
        FractionsStorage.storedRecords(), FractionsStorage.printouts(),
        FractionsStorage.whenReady(function() {
          return FractionsStorage.read(FractionsStorage.journalFile);
        })
      ]).then(function(found) {
        var stored = found[0];
        var bytes = stored || new Uint8Array(0);
        var journal = found[2];
        var names = found[1].map(function(printout) { return printout.name; }).join('\n');
        var worksheets = FractionsStorage.withBytes(
          new TextEncoder().encode(names + '\0'),
          function(pointer) {
            return FractionsStorage.takeString(_fractions_printouts_line(pointer));
          });
        return FractionsStorage.withBytes(bytes, function(pointer) {
          return FractionsStorage.withBytes(journal || new Uint8Array(0), function(journalPointer) {
            var part = function(which) {
              return FractionsStorage.takeString(_fractions_records_report(pointer, bytes.length,
                journalPointer, journal ? journal.length : -1, which));
            };
            return {
              table: part(0),
              csv: part(1),
              problems: part(2),
              history: journal ? part(3) : '',
              empty: !stored,
              worksheets: worksheets,
              printouts: found[1]
            };
          });
        });
      });
    },

    // The printouts kept in the store, by any tab, as [{name, bytes}] in the
    // order they were printed (their names are the times).
    printouts: function() {
      var prefix = 'printouts/';
      return FractionsStorage.whenReady(FractionsStorage.readAll).then(function(files) {
        return files.filter(function(entry) {
          var path = entry[0];
          return path.indexOf(prefix) === 0 && /\.prn$/.test(path) &&
            path.indexOf('/', prefix.length) < 0;
        }).map(function(entry) {
          return { name: entry[0].substring(prefix.length), bytes: entry[1] };
        }).sort(function(a, b) { return a.name < b.name ? -1 : a.name > b.name ? 1 : 0; });
      });
    },

    // Another device's record file added to the committed one, under the
    // file's exclusive lock, so that no tab's load and save of a record
    // falls in between. `fileLength` is the whole file's, of which `theirs`
    // may be only the start. Resolves to {added, message}.
    addRecords: function(theirs, fileLength) {
      var path = FractionsStorage.recordFile;
      var header = new TextEncoder().encode('time\tid\t');
      var journal = header.every(function(byte, i) { return theirs[i] === byte; });
      return FractionsStorage.whenReady(function() {
        return FractionsStorage.lock(path, 'exclusive');
      }).then(function(release) {
        if (journal) return FractionsStorage.addJournal(theirs).finally(release);
        return FractionsStorage.read(path).then(function(stored) {
          var ours = stored || new Uint8Array(0);
          var outcome = FractionsStorage.withBytes(ours, function(oursPointer) {
            return FractionsStorage.withBytes(theirs, function(theirsPointer) {
              var out = _malloc(8);
              try {
                var message = FractionsStorage.takeString(_fractions_records_merge(
                  oursPointer, ours.length, theirsPointer, theirs.length,
                  Math.max(fileLength || 0, theirs.length), out, out + 4));
                var mergedPointer = HEAP32[out >> 2];
                var mergedLength = HEAP32[(out >> 2) + 1];
                var merged = null;
                if (mergedPointer) {
                  merged = HEAPU8.slice(mergedPointer, mergedPointer + mergedLength);
                  _free(mergedPointer);
                }
                return { merged: merged, message: message };
              } finally {
                _free(out);
              }
            });
          });
          if (!outcome.merged) return { added: false, message: outcome.message };
          return FractionsStorage.commitWhole(path, outcome.merged).then(function() {
            return { added: true, message: outcome.message };
          });
        }).finally(release);
      }).catch(function(error) {
        var reason = error && error.name ? FractionsStorage.reasonOf(error) :
          (error && error.message) || String(error);
        var message = 'The file was not added: ' + reason + '. Nothing was changed.';
        return { added: false, message: message };
      });
    },

    // Another machine's journal added to this browser's, under the record
    // file's lock (the caller holds it): its tests this browser lacks go into
    // the journal and, when latest, into their pupil's record, as a test that
    // comes late does. Resolves to {added, message}.
    addJournal: function(theirs) {
      var path = FractionsStorage.recordFile;
      var journalPath = FractionsStorage.journalFile;
      return Promise.all([FractionsStorage.read(path), FractionsStorage.read(journalPath)])
        .then(function(found) {
          var ours = found[0] || new Uint8Array(0);
          var journal = found[1];
          var outcome = FractionsStorage.withBytes(ours, function(oursPointer) {
            return FractionsStorage.withBytes(journal || new Uint8Array(0), function(journalPointer) {
              return FractionsStorage.withBytes(theirs, function(theirsPointer) {
                var out = _malloc(16);
                try {
                  var message = FractionsStorage.takeString(_fractions_journal_merge(
                    oursPointer, ours.length, journalPointer, journal ? journal.length : -1,
                    theirsPointer, theirs.length, out, out + 4, out + 8, out + 12));
                  var taken = function(at) {
                    var pointer = HEAP32[(out >> 2) + at];
                    var length = HEAP32[(out >> 2) + at + 1];
                    if (!pointer) return null;
                    var bytes = HEAPU8.slice(pointer, pointer + length);
                    _free(pointer);
                    return bytes;
                  };
                  return { records: taken(0), journal: taken(2), message: message };
                } finally {
                  _free(out);
                }
              });
            });
          });
          if (!outcome.records) return { added: false, message: outcome.message };
          // The journal first: a record is never ahead of the tests it holds.
          return FractionsStorage.commitWhole(journalPath, outcome.journal).then(function() {
            return FractionsStorage.commitWhole(path, outcome.records);
          }).then(function() {
            return { added: true, message: outcome.message };
          });
        });
    },

    // A readable reason for an error of the store.
    reasonOf: function(error) {
      if (error && error.refused) return 'the class server refused it: ' + error.reason;
      if (error && error.unreached) return 'the class server does not answer';
      var name = error && error.name;
      if (name === 'QuotaExceededError') {
        return 'the browser has no room left to keep the lessons\' files';
      }
      if (name === 'InvalidStateError' || name === 'SecurityError' || name === 'UnknownError' ||
        name === 'NotAllowedError') {
        return 'this browser does not let the page keep files (a private window may be the cause)';
      }
      var text = (error && (error.message || error.name)) || String(error);
      return 'the browser could not keep the lessons\' files (' + text + ')';
    },

    // Says so on the page's status line: the teacher must know that results
    // are not being kept.
    showFault: function(message) {
      if (typeof document == 'undefined') return;
      var status = document.getElementById('status');
      if (status) status.textContent = message;
    },

    // The store is the browser's to clear when this window closes: no
    // promise to keep it, and the room a private or guest window has.
    transient: false,
    transientQuota: 512 * 1024 * 1024,
    transientMessage: 'Kept in this window only: download the class records before closing it.',

    checkTransient: function() {
      var storage = typeof navigator != 'undefined' && navigator.storage;
      if (!storage || !storage.persist || !storage.persisted || !storage.estimate) return;
      storage.persisted().then(function(persisted) {
        // Asks the browser not to clear the store when it runs short of room.
        return persisted || storage.persist();
      }).then(function(kept) {
        return kept ? null : storage.estimate();
      }).then(function(estimate) {
        if (!estimate || !(estimate.quota < FractionsStorage.transientQuota)) return;
        FractionsStorage.transient = true;
        if (!FractionsStorage.refusal) FractionsStorage.showFault(FractionsStorage.transientMessage);
      }).catch(function() {});
    },

    // Without Web Locks (a page over plain HTTP) two tabs cannot keep out of
    // each other's saves: one tab at a time is the writer. A tab that opens
    // while another is hears so, says so, and runs the lessons only once it
    // has taken over; the tab it took over from keeps no result after that.
    writer: false,
    channel: null,
    elsewhere: 'The lessons are open in another tab of this browser; results are kept there.',
    takenOver: 'the lessons were taken over by another tab of this browser',

    becomeWriter: function() {
      if (typeof navigator == 'undefined' || navigator.locks || typeof BroadcastChannel ==
        'undefined') {
        return Promise.resolve();
      }
      var channel = FractionsStorage.channel = new BroadcastChannel('fractions-writer');
      var answered = null;
      channel.onmessage = function(event) {
        if (event.data === 'who' && FractionsStorage.writer) channel.postMessage('here');
        if (event.data === 'here' && answered) answered();
        if (event.data === 'take' && FractionsStorage.writer) {
          FractionsStorage.writer = false;
          FractionsStorage.refusal = FractionsStorage.takenOver;
          FractionsStorage.offerTakeOver('Results are no longer kept here: ' +
            FractionsStorage.takenOver + '.');
        }
      };
      return new Promise(function(resolve) {
        var alone = setTimeout(function() {
          answered = null;
          resolve(true);
        }, 300);
        answered = function() {
          answered = null;
          clearTimeout(alone);
          resolve(false);
        };
        channel.postMessage('who');
      }).then(function(alone) {
        if (alone) {
          FractionsStorage.writer = true;
          return;
        }
        return new Promise(function(resolve) {
          FractionsStorage.offerTakeOver(FractionsStorage.elsewhere, resolve);
        });
      });
    },

    // The status line's message and its button; `then` once this tab is the
    // writer again.
    offerTakeOver: function(message, then) {
      FractionsStorage.showFault(message);
      var button = typeof document != 'undefined' && document.getElementById('take-over');
      if (!button) return;
      button.hidden = false;
      button.onclick = function() {
        button.hidden = true;
        button.onclick = null;
        FractionsStorage.channel.postMessage('take');
        FractionsStorage.writer = true;
        if (FractionsStorage.refusal === FractionsStorage.takenOver) {
          FractionsStorage.refusal = '';
        }
        FractionsStorage.showFault('');
        if (then) then();
      };
    },

    refuse: function(reason) {
      FractionsStorage.refusal = reason;
      FractionsStorage.showFault('Results cannot be kept in this browser: ' + reason + '.');
      return reason;
    },

    open: function() {
      if (FractionsStorage.database) return FractionsStorage.database;
      var opening = new Promise(function(resolve, reject) {
        if (typeof indexedDB == 'undefined' || !indexedDB) {
          reject({ name: 'InvalidStateError' });
          return;
        }
        var request;
        try {
          request = indexedDB.open(FractionsStorage.databaseName, 1);
        } catch (error) {
          reject(error);
          return;
        }
        request.onupgradeneeded = function() {
          var db = request.result;
          if (!db.objectStoreNames.contains(FractionsStorage.storeName)) {
            db.createObjectStore(FractionsStorage.storeName);
          }
        };
        request.onsuccess = function() {
          var db = request.result;
          // Another tab of a later build upgrading the store: give way.
          db.onversionchange = function() {
            db.close();
            FractionsStorage.database = null;
          };
          db.onclose = function() { FractionsStorage.database = null; };
          resolve(db);
        };
        request.onerror = function() { reject(request.error); };
        request.onblocked = function() {
          reject({ message: 'another tab of the lessons keeps the store from opening' });
        };
      });
      opening.catch(function() { FractionsStorage.database = null; });
      FractionsStorage.database = opening;
      return opening;
    },

    asBytes: function(value) {
      if (value === undefined || value === null) return null;
      if (value instanceof Uint8Array) return value;
      return new Uint8Array(value);
    },

    // The committed bytes of `path`, or null.
    read: function(path) {
      return FractionsStorage.open().then(function(db) {
        return new Promise(function(resolve, reject) {
          var transaction = db.transaction(FractionsStorage.storeName, 'readonly');
          var request = transaction.objectStore(FractionsStorage.storeName).get(path);
          transaction.oncomplete = function() {
            resolve(FractionsStorage.asBytes(request.result));
          };
          transaction.onerror = function() { reject(transaction.error || request.error); };
          transaction.onabort = function() { reject(transaction.error); };
        });
      });
    },

    // Every stored file as [path, bytes].
    readAll: function() {
      return FractionsStorage.open().then(function(db) {
        return new Promise(function(resolve, reject) {
          var files = [];
          var transaction = db.transaction(FractionsStorage.storeName, 'readonly');
          var request = transaction.objectStore(FractionsStorage.storeName).openCursor();
          request.onsuccess = function() {
            var cursor = request.result;
            if (!cursor) return;
            files.push([String(cursor.key), FractionsStorage.asBytes(cursor.value)]);
            cursor.continue();
          };
          transaction.oncomplete = function() { resolve(files); };
          transaction.onerror = function() { reject(transaction.error || request.error); };
          transaction.onabort = function() { reject(transaction.error); };
        });
      });
    },

    // One readwrite transaction that puts what `change` makes of the
    // committed bytes (null when there are none); resolves once the
    // transaction is complete, that is, once it is on the disk.
    commit: function(path, change) {
      return FractionsStorage.open().then(function(db) {
        return new Promise(function(resolve, reject) {
          var transaction;
          try {
            var strict = { durability: 'strict' };
            transaction = db.transaction(FractionsStorage.storeName, 'readwrite', strict);
          } catch (error) {
            // A browser without the durability option.
            transaction = db.transaction(FractionsStorage.storeName, 'readwrite');
          }
          var store = transaction.objectStore(FractionsStorage.storeName);
          var request = store.get(path);
          request.onsuccess = function() {
            store.put(change(FractionsStorage.asBytes(request.result)), path);
          };
          transaction.oncomplete = function() { resolve(); };
          transaction.onerror = function() { reject(transaction.error || request.error); };
          transaction.onabort = function() { reject(transaction.error); };
        });
      });
    },

    // `bytes` at `offset` into the committed file, the rest as committed.
    commitRange: function(path, offset, bytes) {
      return FractionsStorage.commit(path, function(committed) {
        var old = committed || new Uint8Array(0);
        var file = new Uint8Array(Math.max(old.length, offset + bytes.length));
        file.set(old);
        file.set(bytes, offset);
        return file;
      });
    },

    commitWhole: function(path, bytes) {
      return FractionsStorage.commit(path, function() { return bytes; });
    },

    // The lock on `path` in `mode` ('exclusive' or 'shared'): resolves, once
    // this tab has it, to the function that gives it back. Without Web Locks
    // (an old browser) a tab works alone, as it would anyway with one tab.
    lock: function(path, mode) {
      if (typeof navigator == 'undefined' || !navigator.locks) {
        return Promise.resolve(function() {});
      }
      return new Promise(function(resolve, reject) {
        var release;
        var released = new Promise(function(done) { release = done; });
        navigator.locks.request('fractions:' + path, { mode: mode }, function() {
          resolve(release);
          return released;
        }).catch(reject);
      });
    },

    // The store's key for the program's file name, relative to the folder the
    // program runs in; null outside the data folder.
    pathOf: function(name) {
      var full = PATH_FS.resolve(name);
      var prefix = FractionsStorage.folder + '/';
      if (full.indexOf(prefix) !== 0 || full.length === prefix.length) return null;
      return full.substring(prefix.length);
    },

    // The committed bytes of `path` into the in-memory file, in place: a
    // program may hold it open. No committed bytes: an empty file.
    reload: function(path) {
      return FractionsStorage.read(path).then(function(bytes) {
        var full = FractionsStorage.folder + '/' + path;
        FS.mkdirTree(PATH.dirname(full));
        FS.writeFile(full, bytes || new Uint8Array(0));
      });
    },

    // Runs `work` for the file `namePointer` names, turning every failure
    // into the message C receives.
    forFile: function(namePointer, work) {
      var name = UTF8ToString(namePointer);
      if (FractionsStorage.refusal) return Promise.resolve(FractionsStorage.refusal);
      var path = FractionsStorage.pathOf(name);
      if (path === null) return Promise.resolve('it lies outside the data folder');
      return Promise.resolve().then(function() { return work(path); }).then(function() {
        return '';
      }, function(error) {
        var reason = FractionsStorage.reasonOf(error);
        FractionsStorage.showFault('A result could not be kept: ' + reason + '.');
        return reason;
      });
    },

    // --- The class server ------------------------------------------------

    // Whether the page came from `fractions serve`: it answers api/class.
    // Opened from the disk or a plain static server, it did not.
    detectServer: function() {
      if (typeof location == 'undefined' || !/^https?:$/.test(location.protocol) ||
        typeof fetch == 'undefined') {
        return Promise.resolve(false);
      }
      // Started with no network (from the service worker's copy), a page
      // that came from the server keeps its results for it in the outbox.
      var remembered = 'fractions-class-server';
      var remember = function(server) {
        try {
          if (server) window.localStorage.setItem(remembered, '1');
          else window.localStorage.removeItem(remembered);
        } catch (e) {}
        return server;
      };
      return fetch('api/class', { cache: 'no-store', credentials: 'same-origin' })
        .then(function(response) {
          if (!response.ok) return remember(false);
          return response.json().then(function(answer) {
            return remember(!!answer && answer.server === 'fractions');
          });
        }).catch(function() {
          try {
            return window.localStorage.getItem(remembered) === '1';
          } catch (e) {
            return false;
          }
        });
    },

    // Sends what waits as soon as the browser is back on the network,
    // rather than at the next try.
    sendWhenOnline: function() {
      if (typeof window == 'undefined' || !window.addEventListener) return;
      window.addEventListener('online', function() {
        FractionsStorage.queued(FractionsStorage.sendWaiting).catch(function() {});
      });
    },

    idOf: function(pupil) {
      var hex = function(bytes) {
        return Array.from(bytes, function(b) { return (b + 256).toString(16).slice(1); }).join('');
      };
      return hex(pupil.key) + '|' + hex(pupil.name);
    },

    // One call to the server. Rejects with {unreached: true} when no answer
    // came, or the server could not do its part (5xx): worth sending again.
    call: function(method, path, body, type) {
      var init = {
        method: method,
        credentials: 'same-origin',
        cache: 'no-store',
        headers: { 'X-Fractions': '1' },
      };
      if (body !== undefined) {
        init.body = body;
        init.headers['Content-Type'] = type || 'application/octet-stream';
      }
      return fetch(path, init).then(function(response) {
        if (response.status >= 500) {
          return response.text().then(function(text) {
            throw { unreached: true, reason: text.trim() };
          });
        }
        return response;
      }, function(error) {
        throw { unreached: true, reason: String(error && error.message || error) };
      });
    },

    // Throws the server's reason for a refusal.
    refusedBy: function(response) {
      return response.text().then(function(text) {
        throw { refused: true, reason: text.trim() || 'refused (' + response.status + ')' };
      });
    },

    // Runs `work` after the calls queued before it.
    queued: function(work) {
      var next = (FractionsStorage.serverQueue || Promise.resolve()).then(work);
      FractionsStorage.serverQueue = next.catch(function() {});
      return next;
    },

    formBytes: function(bytes) {
      return Array.from(bytes, function(b) { return '%' + (b + 256).toString(16).slice(1); })
        .join('');
    },

    signIn: function(pupil) {
      var id = FractionsStorage.idOf(pupil);
      if (FractionsStorage.signedInAs === id) return Promise.resolve();
      var form = 'key=' + FractionsStorage.formBytes(pupil.key) + '&name=' +
        FractionsStorage.formBytes(pupil.name);
      return FractionsStorage.call('POST', 'api/pupil', form,
        'application/x-www-form-urlencoded').then(function(response) {
        if (!response.ok) return FractionsStorage.refusedBy(response);
        FractionsStorage.signedInAs = id;
      });
    },

    // A call for `pupil`, signed in first; signed in again once when the
    // server forgot the session (it was started again).
    callAs: function(pupil, method, path, body) {
      var attempt = function(again) {
        return FractionsStorage.signIn(pupil).then(function() {
          return FractionsStorage.call(method, path, body);
        }).then(function(response) {
          if (response.status === 401 && !again) {
            FractionsStorage.signedInAs = '';
            return attempt(true);
          }
          return response;
        });
      };
      return attempt(false);
    },

    // The server's record file as `pupil` may see it. Before a pupil signs
    // in there is nothing to see: the server shows even the places of the
    // class to its signed-in pupils alone.
    serverRecords: function(pupil) {
      if (!pupil) return Promise.resolve(new Uint8Array(0));
      return FractionsStorage.callAs(pupil, 'GET', 'api/records').then(function(response) {
        if (!response.ok) return FractionsStorage.refusedBy(response);
        return response.arrayBuffer().then(function(buffer) { return new Uint8Array(buffer); });
      });
    },

    // Where `record` goes in `view`: the place of the record with its key
    // and name, else after the last.
    placeIn: function(view, record) {
      for (var at = 0; at + 54 <= view.length; at += 54) {
        var same = true;
        for (var i = 0; i < 22 && same; ++i) same = view[at + i] === record[i];
        if (same) return at / 54 + 1;
      }
      return Math.floor(view.length / 54) + 1;
    },

    // `record` to the server for `pupil`, at `number` first; where another
    // browser appended meanwhile, at the place a fresh look gives.
    sendRecord: function(pupil, record, number) {
      var attempt = function(place, left) {
        return FractionsStorage.callAs(pupil, 'PUT', 'api/records/' + place, record)
          .then(function(response) {
            if (response.ok) return;
            if ((response.status === 409 || response.status === 403) && left > 0) {
              // Another tab of this browser may have signed its own pupil in
              // on the cookie the tabs share: sign in again, then look.
              FractionsStorage.signedInAs = '';
              return FractionsStorage.serverRecords(pupil).then(function(view) {
                return attempt(FractionsStorage.placeIn(view, record), left - 1);
              });
            }
            return FractionsStorage.refusedBy(response);
          });
      };
      return attempt(number, 4);
    },

    // One finished test to the server, as its line of the journal.
    sendResult: function(pupil, line) {
      return FractionsStorage.callAs(pupil, 'POST', 'api/results', line).then(function(response) {
        if (!response.ok) return FractionsStorage.refusedBy(response);
      });
    },

    sendUserFile: function(pupil, bytes) {
      return FractionsStorage.callAs(pupil, 'PUT', 'api/user.dat', bytes).then(function(response) {
        if (!response.ok) return FractionsStorage.refusedBy(response);
      });
    },

    readOutbox: function() {
      return FractionsStorage.read(FractionsStorage.outboxPath).then(function(bytes) {
        if (!bytes || !bytes.length) return {};
        try {
          return JSON.parse(new TextDecoder().decode(bytes)) || {};
        } catch (error) {
          return {};
        }
      });
    },

    writeOutbox: function(outbox) {
      var text = JSON.stringify(outbox);
      return FractionsStorage.commitWhole(FractionsStorage.outboxPath,
        new TextEncoder().encode(text));
    },

    // Keeps `part` of `pupil` in the outbox: 'results' adds the line
    // `bytes` (a text) to their tests waiting, each kept to be sent; 'user'
    // replaces what waited there for them.
    keepForServer: function(pupil, part, bytes) {
      return FractionsStorage.readOutbox().then(function(outbox) {
        var id = FractionsStorage.idOf(pupil);
        var entry = outbox[id] || {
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
        return FractionsStorage.writeOutbox(outbox);
      }).then(function() { FractionsStorage.retryLater(); });
    },

    retryLater: function() {
      if (FractionsStorage.retryTimer !== null) return;
      FractionsStorage.retryTimer = setTimeout(function() {
        FractionsStorage.retryTimer = null;
        FractionsStorage.queued(FractionsStorage.sendWaiting).catch(function() {});
      }, 2000);
    },

    // What waits in the outbox, to the server; what it took, or refused,
    // leaves the outbox. Resolves to true when nothing waits any more.
    sendWaiting: function() {
      return FractionsStorage.readOutbox().then(function(outbox) {
        var ids = Object.keys(outbox);
        if (!ids.length) return true;
        var unreached = false;
        var sendOne = function(index) {
          if (index >= ids.length || unreached) return Promise.resolve();
          var entry = outbox[ids[index]];
          var pupil = { key: new Uint8Array(entry.key), name: new Uint8Array(entry.name) };
          var sending = Promise.resolve();
          (entry.results || []).forEach(function(line) {
            sending = sending.then(function() {
              return FractionsStorage.sendResult(pupil, line);
            });
          });
          if (entry.record) {
            sending = sending.then(function() {
              return FractionsStorage.sendRecord(pupil, new Uint8Array(entry.record), 1);
            });
          }
          if (entry.user) {
            sending = sending.then(function() {
              return FractionsStorage.sendUserFile(pupil, new Uint8Array(entry.user));
            });
          }
          return sending.then(function() {
            delete outbox[ids[index]];
            FractionsStorage.showFault('A result kept in this browser is now on the class server.');
          }, function(error) {
            if (error && error.unreached) {
              unreached = true;
              return;
            }
            // Refused for good: sending it again would change nothing.
            delete outbox[ids[index]];
            FractionsStorage.showFault('The class server refused a result kept in this browser: ' +
              (error && error.reason) + '.');
          }).then(function() { return sendOne(index + 1); });
        };
        return sendOne(0).then(function() {
          return FractionsStorage.writeOutbox(outbox);
        }).then(function() {
          if (unreached) FractionsStorage.retryLater();
          return !unreached;
        });
      });
    },

    // The server's record file for the pupil into the in-memory file, after
    // whatever waited for the server; when the server does not answer, the
    // file stays as the page last had it.
    pullRecords: function(path) {
      return FractionsStorage.queued(function() {
        return FractionsStorage.sendWaiting().then(function() {
          return FractionsStorage.serverRecords(FractionsStorage.pupil);
        }).then(function(view) {
          FS.writeFile(FractionsStorage.folder + '/' + path, view);
        }, function(error) {
          if (!error || !error.unreached) throw error;
        });
      });
    },

    // The lines the drill added to the journal: each test to the server, or
    // kept for it. The header of a journal new in this page is no test.
    pushResults: function(bytes) {
      var pupil = FractionsStorage.pupil;
      var lines = new TextDecoder().decode(bytes).split('\n').filter(function(line) {
        return line && line.indexOf('time\t') !== 0;
      });
      if (!pupil || !lines.length) return Promise.resolve();
      var sendAll = function() {
        return lines.reduce(function(sending, line) {
          return sending.then(function() {
            return FractionsStorage.sendResult(pupil, line + '\n');
          });
        }, Promise.resolve());
      };
      return FractionsStorage.queued(sendAll).then(function() {
        FractionsStorage.showFault('The result is kept on the class server.');
      }, function(error) {
        if (!error || !error.unreached) throw error;
        return lines.reduce(function(keeping, line) {
          return keeping.then(function() {
            return FractionsStorage.keepForServer(pupil, 'results', line + '\n');
          });
        }, Promise.resolve()).then(function() {
          FractionsStorage.showFault('The class server does not answer: the result is kept in ' +
            'this browser, and goes to the server once it answers.');
        });
      });
    },

    pushUserFile: function(bytes) {
      var pupil = FractionsStorage.pupil;
      if (!pupil) return Promise.resolve();
      return FractionsStorage.queued(function() {
        return FractionsStorage.sendUserFile(pupil, bytes);
      }).catch(function(error) {
        if (!error || !error.unreached) throw error;
        return FractionsStorage.keepForServer(pupil, 'user', bytes);
      });
    },

    // The browser holds only this pupil's view of the class (the others are
    // places it cannot read), so its download, add and report would mislead:
    // the teacher's page on the server has the class's own.
    showClassServerButtons: function() {
      if (typeof document == 'undefined') return;
      ['download-records', 'import-records', 'report'].forEach(function(id) {
        var button = document.getElementById(id);
        if (button) button.hidden = true;
      });
      var link = document.getElementById('teacher-page');
      if (link) link.hidden = false;
    },

    // Whether `path` is kept on the server rather than in the browser.
    onServer: function(path) {
      return FractionsStorage.server &&
        (path === FractionsStorage.recordFile || path === 'user.dat');
    },

    // The message as C receives it: a string it frees, or 0.
    toC: function(message) {
      return message ? stringToNewUTF8(message) : 0;
    },
  },

  // Before the first program: every stored file into the data folder.
  fractions_storage_load_all__deps: ['$FractionsStorage', '$stringToNewUTF8'],
  fractions_storage_load_all: function(folder, recordFile) {
    return Asyncify.handleAsync(function() {
      FractionsStorage.folder = UTF8ToString(folder);
      FractionsStorage.recordFile = UTF8ToString(recordFile);
      FS.mkdirTree(FractionsStorage.folder);
      return FractionsStorage.detectServer().then(function(server) {
        FractionsStorage.server = server;
        // The class server keeps the results: no window's store to warn of,
        // and its own order among the tabs' saves.
        if (server) {
          FractionsStorage.showClassServerButtons();
          FractionsStorage.sendWhenOnline();
          // Asks the browser not to clear the store when it runs short of room.
          if (navigator.storage && navigator.storage.persist) {
            navigator.storage.persist().catch(function() {});
          }
          return null;
        }
        FractionsStorage.checkTransient();
        return FractionsStorage.becomeWriter();
      }).then(function() {
        return FractionsStorage.readAll();
      }).then(function(files) {
        files.forEach(function(entry) {
          if (entry[0] === FractionsStorage.outboxPath) return;
          if (FractionsStorage.onServer(entry[0])) return;
          var full = FractionsStorage.folder + '/' + entry[0];
          FS.mkdirTree(PATH.dirname(full));
          FS.writeFile(full, entry[1]);
        });
        if (!FractionsStorage.server) return 0;
        return FractionsStorage.pullRecords(FractionsStorage.recordFile).then(function() {
          return 0;
        });
      }, function(error) {
        return FractionsStorage.toC(FractionsStorage.refuse(FractionsStorage.reasonOf(error)));
      });
    });
  },

  // The kit opened the record file: this tab alone until it closes it, with
  // the bytes the other tabs committed meanwhile.
  fractions_storage_record_opened__deps: ['$FractionsStorage', '$stringToNewUTF8'],
  fractions_storage_record_opened: function(namePointer) {
    return Asyncify.handleAsync(function() {
      return FractionsStorage.forFile(namePointer, function(path) {
        var earlier = FractionsStorage.held[path];
        if (earlier) earlier();
        delete FractionsStorage.held[path];
        return FractionsStorage.lock(path, 'exclusive').then(function(release) {
          FractionsStorage.held[path] = release;
          var load = FractionsStorage.onServer(path) ? FractionsStorage.pullRecords :
            FractionsStorage.reload;
          return load(path).catch(function(error) {
            delete FractionsStorage.held[path];
            release();
            throw error;
          });
        });
      }).then(FractionsStorage.toC);
    });
  },

  // A record was written: its bytes committed before the kit goes on.
  fractions_storage_record_written__deps: ['$FractionsStorage', '$stringToNewUTF8'],
  fractions_storage_record_written: function(namePointer, offset, bytesPointer, length) {
    return Asyncify.handleAsync(function() {
      // Copied now: the memory may be reused while the commit waits.
      var bytes = HEAPU8.slice(bytesPointer, bytesPointer + length);
      return FractionsStorage.forFile(namePointer, function(path) {
        // The server makes the record of the result itself (lines appended).
        if (FractionsStorage.onServer(path)) return null;
        return FractionsStorage.commitRange(path, offset, bytes).then(function() {
          // Kept, but only for as long as the window: said at each result.
          if (FractionsStorage.transient) {
            FractionsStorage.showFault(FractionsStorage.transientMessage);
          }
        });
      }).then(FractionsStorage.toC);
    });
  },

  // Lines the drill added to the journal, under the record file's lock:
  // committed, or, from the class server's page, sent to it as results.
  fractions_storage_lines_appended__deps: ['$FractionsStorage', '$stringToNewUTF8'],
  fractions_storage_lines_appended: function(namePointer, offset, bytesPointer, length) {
    return Asyncify.handleAsync(function() {
      var bytes = HEAPU8.slice(bytesPointer, bytesPointer + length);
      return FractionsStorage.forFile(namePointer, function(path) {
        if (FractionsStorage.server) return FractionsStorage.pushResults(bytes);
        return FractionsStorage.commitRange(path, offset, bytes);
      }).then(FractionsStorage.toC);
    });
  },

  fractions_storage_record_closed__deps: ['$FractionsStorage'],
  fractions_storage_record_closed: function(namePointer) {
    var path = FractionsStorage.pathOf(UTF8ToString(namePointer));
    var release = path !== null && FractionsStorage.held[path];
    if (!release) return;
    delete FractionsStorage.held[path];
    release();
  },

  // A text file (user.dat) took its name: the whole file committed.
  fractions_storage_file_replaced__deps: ['$FractionsStorage', '$stringToNewUTF8'],
  fractions_storage_file_replaced: function(namePointer) {
    return Asyncify.handleAsync(function() {
      return FractionsStorage.forFile(namePointer, function(path) {
        var bytes = FS.readFile(FractionsStorage.folder + '/' + path);
        if (FractionsStorage.onServer(path)) return FractionsStorage.pushUserFile(bytes);
        return FractionsStorage.commitWhole(path, bytes);
      }).then(FractionsStorage.toC);
    });
  },

  // A program reads the file itself: the committed bytes first, read under a
  // shared lock so that no tab is halfway through its load and save.
  fractions_storage_file_to_be_read__deps: ['$FractionsStorage', '$stringToNewUTF8'],
  fractions_storage_file_to_be_read: function(namePointer) {
    return Asyncify.handleAsync(function() {
      return FractionsStorage.forFile(namePointer, function(path) {
        return FractionsStorage.lock(path, 'shared').then(function(release) {
          var load = FractionsStorage.onServer(path) ? FractionsStorage.pullRecords :
            FractionsStorage.reload;
          return load(path).finally(release);
        });
      }).then(FractionsStorage.toC);
    });
  },

  // The launcher's student: the server shows and takes their record only.
  fractions_storage_student__deps: ['$FractionsStorage'],
  fractions_storage_student: function(key, keyLength, name, nameLength) {
    FractionsStorage.pupil = {
      key: HEAPU8.slice(key, key + keyLength),
      name: HEAPU8.slice(name, name + nameLength),
    };
  },
};

autoAddDeps(LibraryFractionsStorage, '$FractionsStorage');
mergeInto(LibraryManager.library, LibraryFractionsStorage);
