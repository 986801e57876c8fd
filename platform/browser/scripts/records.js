// The class records on the page: the record file as a download, another
// device's records added from a file, and the teacher's report. What they
// do with the store is class_records.js.
import { classRecords } from './class_records.js';
import { say } from './status.js';

export function startRecords() {
  const canvas = document.getElementById('screen');
  const status = document.getElementById('status');
  const importFile = document.getElementById('import-file');
  const reportView = document.getElementById('report-view');

  // Until the browser has painted: a message said before a long piece of work
  // is seen while it runs. A hidden tab paints no frames, and need not wait.
  function painted() {
    return new Promise(function(resolve) {
      requestAnimationFrame(function() { setTimeout(resolve, 0); });
      setTimeout(resolve, 100);
    });
  }

  // Runs `work` (a promise) and says on the status line why it failed.
  function attempt(what, work) {
    let done;
    try {
      done = work();
    } catch (error) {
      done = Promise.reject(error);
    }
    return done.catch(function(error) {
      say(what + ': ' + ((error && error.message) || String(error)) + '.');
    });
  }

  function download(bytes, name, type) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: type }));
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function() { URL.revokeObjectURL(link.href); }, 10000);
  }

  document.getElementById('download-records').addEventListener('click', function() {
    attempt('The records cannot be downloaded', function() {
      return classRecords.stored().then(function(bytes) {
        if (!bytes) {
          say('No records are kept in this browser yet: no student has taken a test here.');
          return;
        }
        // The file exactly as the programs keep it, under its name, as a
        // desktop's would be.
        const name = classRecords.fileName();
        download(bytes, name, 'application/octet-stream');
        say('Downloaded the records of this browser as ' + name + '.');
      });
    });
  });

  document.getElementById('import-records').addEventListener('click', function() {
    importFile.click();
  });

  importFile.addEventListener('change', function() {
    const file = importFile.files && importFile.files[0];
    // The same file may be chosen again later.
    importFile.value = '';
    canvas.focus();
    if (!file) return;
    const button = document.getElementById('import-records');
    button.disabled = true;
    status.setAttribute('aria-busy', 'true');
    attempt('The file was not added', function() {
      return classRecords.limit().then(function(limit) {
        say('Reading ' + file.name + '\u2026');
        // A file far past what a record file holds is refused for its length
        // without being read whole.
        return file.slice(0, limit).arrayBuffer();
      }).then(function(buffer) {
        say('Adding the students of ' + file.name + ' to this browser\u2019s records\u2026');
        return painted().then(function() {
          return classRecords.add(new Uint8Array(buffer), file.size);
        });
      }).then(function(outcome) {
        say(outcome.message);
      });
    }).finally(function() {
      button.disabled = false;
      status.removeAttribute('aria-busy');
    });
  });

  // The addresses of the report's downloads, given back when it closes.
  let addresses = [];

  function address(bytes, type) {
    const made = URL.createObjectURL(new Blob([bytes], { type: type }));
    addresses.push(made);
    return made;
  }

  function forgetAddresses() {
    addresses.forEach(function(made) { URL.revokeObjectURL(made); });
    addresses = [];
  }

  function closeReport() {
    reportView.hidden = true;
    reportView.textContent = '';
    forgetAddresses();
    canvas.focus();
  }

  function element(tag, properties, children) {
    const made = document.createElement(tag);
    Object.keys(properties || {}).forEach(function(name) { made[name] = properties[name]; });
    (children || []).forEach(function(child) { made.appendChild(child); });
    return made;
  }

  function showReport(report) {
    const close = element('button', { id: 'report-close', type: 'button', textContent: 'Close' });
    close.dataset.closes = '';
    close.addEventListener('click', closeReport);
    forgetAddresses();
    const csv = element('a', {
      id: 'report-csv',
      textContent: 'Download as CSV',
      download: 'students.csv',
      href: address(report.csv, 'text/csv')
    });
    const downloads = [csv];
    // With the class's journal: every test, for a spreadsheet.
    if (report.history) {
      downloads.push(element('a', {
        id: 'report-history',
        textContent: 'Every test as CSV',
        download: 'history.csv',
        href: address(report.history, 'text/csv')
      }));
    }
    const parts = [
      element('div', { className: 'overlay-bar' }, downloads.concat([close])),
      element('h2', { textContent: 'Students\u2019 results' }),
    ];
    if (report.empty) {
      parts.push(element('p', { textContent: 'No student has taken a test in this browser yet.' }));
    }
    parts.push(element('pre', { id: 'report-table', textContent: report.table }));
    const problems = report.problems.split('\n').filter(function(line) { return line; });
    if (problems.length) {
      parts.push(element('p', { textContent: 'Not in the table:' }));
      parts.push(element('ul', { id: 'report-problems' }, problems.map(function(line) {
        return element('li', { textContent: line });
      })));
    }
    parts.push(element('p', { id: 'report-worksheets', textContent: report.worksheets }));
    // Each as the exact printer bytes, as the print view's Download gives
    // them, and as the desktop keeps them in its printouts folder.
    if (report.printouts.length) {
      parts.push(element('ul', { id: 'report-printouts' }, report.printouts.map(function(printout) {
        const link = element('a', {
          textContent: 'Download',
          download: printout.name,
          href: address(printout.bytes, 'application/octet-stream')
        });
        return element('li', {}, [document.createTextNode(printout.name + ' '), link]);
      })));
    }
    reportView.textContent = '';
    parts.forEach(function(part) { reportView.appendChild(part); });
    reportView.hidden = false;
    close.focus();
  }

  document.getElementById('report').addEventListener('click', function() {
    attempt('The report cannot be shown', function() {
      return classRecords.report().then(showReport);
    });
  });

  reportView.addEventListener('keydown', function(event) {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    closeReport();
  });
}
