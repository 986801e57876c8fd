// The lessons' files in the browser's own storage: IndexedDB database
// "fractions", object store "files", the path inside the data folder as the
// key and the file's exact bytes (a Uint8Array) as the value, in the same
// byte formats as on the desktop; and the Web Locks by which several tabs of
// the lessons share it. Every call resolves once the store has done it, that
// is, once it is on the disk.
import { classScope } from './class_scope.js';

export const store = {
  databaseName: 'fractions' + classScope,
  storeName: 'files',
  // The open database, as a promise; null until first needed, and again
  // after the browser closed it.
  database: null,

  open() {
    if (store.database) return store.database;
    const opening = new Promise(function(resolve, reject) {
      if (typeof indexedDB == 'undefined' || !indexedDB) {
        reject({ name: 'InvalidStateError' });
        return;
      }
      let request;
      try {
        request = indexedDB.open(store.databaseName, 1);
      } catch (error) {
        reject(error);
        return;
      }
      request.onupgradeneeded = function() {
        const db = request.result;
        if (!db.objectStoreNames.contains(store.storeName)) {
          db.createObjectStore(store.storeName);
        }
      };
      request.onsuccess = function() {
        const db = request.result;
        // Another tab of a later build upgrading the store: give way.
        db.onversionchange = function() {
          db.close();
          store.database = null;
        };
        db.onclose = function() { store.database = null; };
        resolve(db);
      };
      request.onerror = function() { reject(request.error); };
      request.onblocked = function() {
        reject({ message: 'another tab of the lessons keeps the store from opening' });
      };
    });
    opening.catch(function() { store.database = null; });
    store.database = opening;
    return opening;
  },

  // The committed bytes of `path`, or null.
  read(path) {
    return store.open().then(function(db) {
      return new Promise(function(resolve, reject) {
        const transaction = db.transaction(store.storeName, 'readonly');
        const request = transaction.objectStore(store.storeName).get(path);
        transaction.oncomplete = function() { resolve(asBytes(request.result)); };
        transaction.onerror = function() { reject(transaction.error || request.error); };
        transaction.onabort = function() { reject(transaction.error); };
      });
    });
  },

  // Every stored file as [path, bytes].
  readAll() {
    return store.open().then(function(db) {
      return new Promise(function(resolve, reject) {
        const files = [];
        const transaction = db.transaction(store.storeName, 'readonly');
        const request = transaction.objectStore(store.storeName).openCursor();
        request.onsuccess = function() {
          const cursor = request.result;
          if (!cursor) return;
          files.push([String(cursor.key), asBytes(cursor.value)]);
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
  // transaction is complete.
  commit(path, change) {
    return store.open().then(function(db) {
      return new Promise(function(resolve, reject) {
        let transaction;
        try {
          transaction = db.transaction(store.storeName, 'readwrite', { durability: 'strict' });
        } catch (error) {
          // A browser without the durability option.
          transaction = db.transaction(store.storeName, 'readwrite');
        }
        const files = transaction.objectStore(store.storeName);
        const request = files.get(path);
        request.onsuccess = function() {
          files.put(change(asBytes(request.result)), path);
        };
        transaction.oncomplete = function() { resolve(); };
        transaction.onerror = function() { reject(transaction.error || request.error); };
        transaction.onabort = function() { reject(transaction.error); };
      });
    });
  },

  // `bytes` at `offset` into the committed file, the rest as committed.
  commitRange(path, offset, bytes) {
    return store.commit(path, (committed) => withRange(committed, offset, bytes));
  },

  commitWhole(path, bytes) {
    return store.commit(path, () => bytes);
  },

  // The lock on `path` in `mode` ('exclusive' or 'shared'): resolves, once
  // this tab has it, to the function that gives it back. Without Web Locks
  // (an old browser, a page over plain HTTP) a tab works alone, as it would
  // anyway with one tab (writer_tab.js).
  lock(path, mode) {
    if (typeof navigator == 'undefined' || !navigator.locks) {
      return Promise.resolve(function() {});
    }
    return new Promise(function(resolve, reject) {
      let release;
      const released = new Promise(function(done) { release = done; });
      navigator.locks.request('fractions' + classScope + ':' + path, { mode: mode }, function() {
        resolve(release);
        return released;
      }).catch(reject);
    });
  },
};

export function asBytes(value) {
  if (value === undefined || value === null) return null;
  if (value instanceof Uint8Array) return value;
  return new Uint8Array(value);
}

// The file `committed` (null: none yet) with `bytes` at `offset`: as long as
// the longer of the two, the rest as it was.
export function withRange(committed, offset, bytes) {
  const old = committed || new Uint8Array(0);
  const file = new Uint8Array(Math.max(old.length, offset + bytes.length));
  file.set(old);
  file.set(bytes, offset);
  return file;
}

// A readable reason for an error of the store or of the class server.
export function reasonOf(error) {
  if (error && error.refused) return 'the class server refused it: ' + error.reason;
  if (error && error.unreached) return 'the class server does not answer';
  const name = error && error.name;
  if (name === 'QuotaExceededError') {
    return 'the browser has no room left to keep the lessons\' files';
  }
  if (name === 'InvalidStateError' || name === 'SecurityError' || name === 'UnknownError' ||
    name === 'NotAllowedError') {
    return 'this browser does not let the page keep files (a private window may be the cause)';
  }
  const text = (error && (error.message || error.name)) || String(error);
  return 'the browser could not keep the lessons\' files (' + text + ')';
}
