// The class records in the browser's store, for the page's records buttons
// (records.js): the record file as kept, the teacher's report of it, and
// another device's records or journal added to it. The records' own logic is
// the launcher's, which the page calls in the module
// (wiring/browser_records.cpp).
import { files } from './files.js';
import { lessons } from './lessons.js';
import { reasonOf, store } from './store.js';

const PRINTOUTS = 'printouts/';

// The printouts among the store's files ([path, bytes]), as [{name, bytes}]
// in the order they were printed (their names are the times).
export function printoutsAmong(stored) {
  return stored.filter(function(entry) {
    const path = entry[0];
    return path.indexOf(PRINTOUTS) === 0 && /\.prn$/.test(path) &&
      path.indexOf('/', PRINTOUTS.length) < 0;
  }).map(function(entry) {
    return { name: entry[0].substring(PRINTOUTS.length), bytes: entry[1] };
  }).sort((a, b) => a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
}

// Whether a file to add is a journal rather than a record file: its header.
export function isJournal(bytes) {
  const header = new TextEncoder().encode('time\tid\t');
  return header.every((byte, i) => bytes[i] === byte);
}

export const classRecords = {
  fileName() {
    return files.recordFile;
  },

  // The most bytes to read of a file to add.
  limit() {
    return files.whenReady(() => lessons.programs.fractions_records_limit());
  },

  // The committed record file, or null when none is kept yet.
  stored() {
    return files.whenReady(() => store.read(files.recordFile));
  },

  // The printouts kept in the store, by any tab.
  printouts() {
    return files.whenReady(store.readAll).then(printoutsAmong);
  },

  // The teacher's report of the committed record file: {table, csv,
  // problems (one a line), history, empty, worksheets, printouts}.
  report() {
    return Promise.all([
      classRecords.stored(), classRecords.printouts(),
      files.whenReady(() => store.read(files.journalFile)),
    ]).then(function([stored, printouts, journal]) {
      const bytes = stored || new Uint8Array(0);
      const names = printouts.map((printout) => printout.name).join('\n');
      const worksheets = lessons.withBytes(new TextEncoder().encode(names + '\0'),
        (pointer) => lessons.takeText(lessons.programs.fractions_printouts_line(pointer)));
      return lessons.withBytes(bytes, function(pointer) {
        return lessons.withBytes(journal || new Uint8Array(0), function(journalPointer) {
          const part = (which) => lessons.takeText(lessons.programs.fractions_records_report(
            pointer, bytes.length, journalPointer, journal ? journal.length : -1, which));
          return {
            table: part(0),
            csv: part(1),
            problems: part(2),
            history: journal ? part(3) : '',
            empty: !stored,
            worksheets: worksheets,
            printouts: printouts,
          };
        });
      });
    });
  },

  // Another device's record file (or journal) added to the committed one,
  // under the file's exclusive lock, so that no tab's load and save of a
  // record falls in between. `fileLength` is the whole file's, of which
  // `theirs` may be only the start. Resolves to {added, message}.
  add(theirs, fileLength) {
    const path = files.recordFile;
    return files.whenReady(() => store.lock(path, 'exclusive')).then(function(release) {
      const adding = isJournal(theirs) ? addJournal(theirs) : addRecords(theirs, fileLength);
      return adding.finally(release);
    }).catch(function(error) {
      const reason = error && error.name ? reasonOf(error) : (error && error.message) || String(error);
      return { added: false, message: 'The file was not added: ' + reason + '. Nothing was changed.' };
    });
  },
};

function addRecords(theirs, fileLength) {
  const path = files.recordFile;
  return store.read(path).then(function(stored) {
    const ours = stored || new Uint8Array(0);
    const outcome = lessons.withBytes(ours, function(oursPointer) {
      return lessons.withBytes(theirs, function(theirsPointer) {
        const out = lessons.malloc(8);
        try {
          const message = lessons.takeText(lessons.programs.fractions_records_merge(
            oursPointer, ours.length, theirsPointer, theirs.length,
            Math.max(fileLength || 0, theirs.length), out, out + 4));
          return { merged: lessons.takeBytes(lessons.wordAt(out), lessons.wordAt(out + 4)), message };
        } finally {
          lessons.free(out);
        }
      });
    });
    if (!outcome.merged) return { added: false, message: outcome.message };
    return store.commitWhole(path, outcome.merged).then(() => ({ added: true, message: outcome.message }));
  });
}

// Another machine's journal added to this browser's, under the record
// file's lock (the caller holds it): its tests this browser lacks go into
// the journal and, when latest, into their pupil's record, as a test that
// comes late does.
function addJournal(theirs) {
  const path = files.recordFile;
  const journalPath = files.journalFile;
  return Promise.all([store.read(path), store.read(journalPath)]).then(function([stored, journal]) {
    const ours = stored || new Uint8Array(0);
    const outcome = lessons.withBytes(ours, function(oursPointer) {
      return lessons.withBytes(journal || new Uint8Array(0), function(journalPointer) {
        return lessons.withBytes(theirs, function(theirsPointer) {
          const out = lessons.malloc(16);
          try {
            const message = lessons.takeText(lessons.programs.fractions_journal_merge(
              oursPointer, ours.length, journalPointer, journal ? journal.length : -1,
              theirsPointer, theirs.length, out, out + 4, out + 8, out + 12));
            return {
              records: lessons.takeBytes(lessons.wordAt(out), lessons.wordAt(out + 4)),
              journal: lessons.takeBytes(lessons.wordAt(out + 8), lessons.wordAt(out + 12)),
              message: message,
            };
          } finally {
            lessons.free(out);
          }
        });
      });
    });
    if (!outcome.records) return { added: false, message: outcome.message };
    // The journal first: a record is never ahead of the tests it holds.
    return store.commitWhole(journalPath, outcome.journal)
      .then(() => store.commitWhole(path, outcome.records))
      .then(() => ({ added: true, message: outcome.message }));
  });
}
