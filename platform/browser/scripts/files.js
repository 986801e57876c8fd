// The lessons' files: the programs work on the module's in-memory file
// system in the data folder; this loads it from the browser's store
// (store.js) before the launcher starts and commits each write the programs
// make through the device's file store, so that nothing is shown as kept
// before it is.
//
// Several tabs of the lessons share one store. A tab that opens the record
// file takes the Web Lock "fractions:" + path until it closes the file, loads
// the committed bytes into its in-memory copy first, and commits only the
// byte range of each record it writes: two tabs never write back a whole
// stale file over each other's records.
//
// A page that came from the class server keeps the record file and user.dat
// there instead (class_server.js); every other file stays in the browser's
// store, the journal too when the page has no server.
//
// Each call that the programs wait in resolves to a message when it failed,
// or '': none of them rejects, since a rejected wait would never wake the
// program.
import { ClassServer, OUTBOX, detectServer } from './class_server.js';
import { lessons } from './lessons.js';
import { say } from './status.js';
import { reasonOf, store } from './store.js';
import { writerTab } from './writer_tab.js';

// The store is the browser's to clear when this window closes: no promise to
// keep it, and the room a private or guest window has.
const TRANSIENT_QUOTA = 512 * 1024 * 1024;
const TRANSIENT_MESSAGE = 'Kept in this window only: download the class records before closing it.';

export const files = {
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
  // path -> the function that releases that file's exclusive lock.
  held: {},
  // The class server the page came from (class_server.js); null for none.
  server: null,
  // The pupil at the lessons ({key, name}: code page 437 bytes), told by the
  // launcher; null before the first sign-in.
  pupil: null,
  transient: false,

  // Runs `work` once the module can take calls; its result as a promise.
  whenReady(work) {
    if (!lessons.started() || !files.recordFile) {
      return Promise.reject(new Error('the lessons are still loading; try again in a moment'));
    }
    if (files.refusal) return Promise.reject(new Error(files.refusal));
    return Promise.resolve().then(work);
  },

  // Before the first program: every stored file into the data folder.
  loadAll(folder, recordFile) {
    files.folder = folder;
    files.recordFile = recordFile;
    lessons.files.mkdirTree(folder);
    return detectServer(typeof fetch == 'undefined' ? null : fetch.bind(window),
      typeof location == 'undefined' ? null : location, remembered).then(function(found) {
      // The class server keeps the results: no window's store to warn of,
      // and its own order among the tabs' saves.
      if (found) {
        files.server = new ClassServer({
          fetch: fetch.bind(window),
          store: store,
          say: say,
          later: (work, ms) => setTimeout(work, ms),
        });
        showClassServerButtons();
        files.server.sendWhenOnline(window);
        // Asks the browser not to clear the store when it runs short of room.
        if (navigator.storage && navigator.storage.persist) {
          navigator.storage.persist().catch(function() {});
        }
        return null;
      }
      checkTransient();
      return writerTab.become(files);
    }).then(store.readAll).then(function(stored) {
      stored.forEach(function(entry) {
        if (entry[0] === OUTBOX) return;
        if (files.onServer(entry[0])) return;
        const full = files.folder + '/' + entry[0];
        lessons.files.mkdirTree(lessons.path.dirname(full));
        lessons.files.writeFile(full, entry[1]);
      });
      if (!files.server) return '';
      return files.pullRecords(files.recordFile).then(() => '');
    }, function(error) {
      return files.refuse(reasonOf(error));
    });
  },

  refuse(reason) {
    files.refusal = reason;
    say('Results cannot be kept in this browser: ' + reason + '.');
    return reason;
  },

  // The kit opened the record file: this tab alone until it closes it, with
  // the bytes the other tabs committed meanwhile.
  recordOpened(name) {
    return files.forFile(name, function(path) {
      const earlier = files.held[path];
      if (earlier) earlier();
      delete files.held[path];
      return store.lock(path, 'exclusive').then(function(release) {
        files.held[path] = release;
        return files.load(path).catch(function(error) {
          delete files.held[path];
          release();
          throw error;
        });
      });
    });
  },

  // A record was written: its bytes committed before the kit goes on.
  recordWritten(name, offset, bytes) {
    return files.forFile(name, function(path) {
      // The server makes the record of the result itself (lines appended).
      if (files.onServer(path)) return null;
      return store.commitRange(path, offset, bytes).then(function() {
        // Kept, but only for as long as the window: said at each result.
        if (files.transient) say(TRANSIENT_MESSAGE);
      });
    });
  },

  // Lines the drill added to the journal, under the record file's lock:
  // committed, or, from the class server's page, sent to it as results.
  linesAppended(name, offset, bytes) {
    return files.forFile(name, function(path) {
      if (files.server) return files.server.pushResults(files.pupil, bytes);
      return store.commitRange(path, offset, bytes);
    });
  },

  recordClosed(name) {
    const path = files.pathOf(name);
    const release = path !== null && files.held[path];
    if (!release) return;
    delete files.held[path];
    release();
  },

  // A text file (user.dat) took its name: the whole file committed.
  fileReplaced(name) {
    return files.forFile(name, function(path) {
      const bytes = lessons.files.readFile(files.folder + '/' + path);
      if (files.onServer(path)) return files.server.pushUserFile(files.pupil, bytes);
      return store.commitWhole(path, bytes);
    });
  },

  // A program reads the file itself: the committed bytes first, read under a
  // shared lock so that no tab is halfway through its load and save.
  fileToBeRead(name) {
    return files.forFile(name, function(path) {
      return store.lock(path, 'shared').then(function(release) {
        return files.load(path).finally(release);
      });
    });
  },

  // The launcher's student: the server shows and takes their record only.
  student(key, name) {
    files.pupil = { key: key, name: name };
  },

  // Whether `path` is kept on the server rather than in the browser.
  onServer(path) {
    return !!files.server && (path === files.recordFile || path === 'user.dat');
  },

  // The committed bytes of `path` into the in-memory file, from wherever
  // they are kept.
  load(path) {
    return files.onServer(path) ? files.pullRecords(path) : files.reload(path);
  },

  // The server's record file for the pupil into the in-memory file, after
  // whatever waited for the server; when the server does not answer, the
  // file stays as the page last had it.
  pullRecords(path) {
    return files.server.pullRecords(files.pupil).then(function(view) {
      if (view) lessons.files.writeFile(files.folder + '/' + path, view);
    });
  },

  // The committed bytes of `path` into the in-memory file, in place: a
  // program may hold it open. No committed bytes: an empty file.
  reload(path) {
    return store.read(path).then(function(bytes) {
      const full = files.folder + '/' + path;
      lessons.files.mkdirTree(lessons.path.dirname(full));
      lessons.files.writeFile(full, bytes || new Uint8Array(0));
    });
  },

  // The store's key for the program's file name, which is relative to the
  // data folder the programs are handed (they open their files in it, and
  // never enter it); null outside the data folder.
  pathOf(name) {
    const full = lessons.resolve(files.folder, name);
    const prefix = files.folder + '/';
    if (full.indexOf(prefix) !== 0 || full.length === prefix.length) return null;
    return full.substring(prefix.length);
  },

  // Runs `work` for the file `name` names, turning every failure into the
  // message the program receives.
  forFile(name, work) {
    if (files.refusal) return Promise.resolve(files.refusal);
    const path = files.pathOf(name);
    if (path === null) return Promise.resolve('it lies outside the data folder');
    return Promise.resolve().then(() => work(path)).then(() => '', function(error) {
      const reason = reasonOf(error);
      say('A result could not be kept: ' + reason + '.');
      return reason;
    });
  },
};

// The page's localStorage, which a browser that keeps nothing for the page
// refuses even to name.
const remembered = {
  getItem: (name) => window.localStorage.getItem(name),
  setItem: (name, value) => window.localStorage.setItem(name, value),
  removeItem: (name) => window.localStorage.removeItem(name),
};

function checkTransient() {
  const storage = typeof navigator != 'undefined' && navigator.storage;
  if (!storage || !storage.persist || !storage.persisted || !storage.estimate) return;
  storage.persisted().then(function(persisted) {
    // Asks the browser not to clear the store when it runs short of room.
    return persisted || storage.persist();
  }).then(function(kept) {
    return kept ? null : storage.estimate();
  }).then(function(estimate) {
    if (!estimate || !(estimate.quota < TRANSIENT_QUOTA)) return;
    files.transient = true;
    if (!files.refusal) say(TRANSIENT_MESSAGE);
  }).catch(function() {});
}

// The browser holds only this pupil's view of the class (the others are
// places it cannot read), so its download, add and report would mislead:
// the teacher's page on the server has the class's own.
function showClassServerButtons() {
  if (typeof document == 'undefined') return;
  ['download-records', 'import-records', 'report'].forEach(function(id) {
    const button = document.getElementById(id);
    if (button) button.hidden = true;
  });
  const link = document.getElementById('teacher-page');
  if (link) link.hidden = false;
}
