// The class records on the page: the record file as a download, another
// device's records added from a file, and the teacher's report. The store's
// side is platform/browser/storage.js (window.fractionsRecords).
(function() {
  'use strict';

  var canvas = document.getElementById('screen');
  var status = document.getElementById('status');
  var importFile = document.getElementById('import-file');
  var reportView = document.getElementById('report-view');

  function say(text) {
    // The line wraps to show all of it; the title keeps it at hand too.
    status.textContent = text;
    status.title = text;
  }

  function records() {
    if (!window.fractionsRecords) {
      throw new Error('the lessons are still loading; try again in a moment');
    }
    return window.fractionsRecords;
  }

  // Runs `work` (a promise) and says on the status line why it failed.
  function attempt(what, work) {
    var done;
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
    var link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: type }));
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function() { URL.revokeObjectURL(link.href); }, 10000);
  }

  document.getElementById('download-records').addEventListener('click', function() {
    attempt('The records cannot be downloaded', function() {
      return records().stored().then(function(bytes) {
        if (!bytes) {
          say('No records are kept in this browser yet: no student has taken a test here.');
          return;
        }
        // The file exactly as the programs keep it, under its name, as a
        // desktop's would be.
        var name = records().fileName();
        download(bytes, name, 'application/octet-stream');
        say('Downloaded the records of this browser as ' + name + '.');
      });
    });
  });

  document.getElementById('import-records').addEventListener('click', function() {
    importFile.click();
  });

  importFile.addEventListener('change', function() {
    var file = importFile.files && importFile.files[0];
    // The same file may be chosen again later.
    importFile.value = '';
    canvas.focus();
    if (!file) return;
    // A whole school's file takes a moment to read, check and keep.
    say('Adding the records of ' + file.name + '\u2026');
    attempt('The file was not added', function() {
      return records().limit().then(function(limit) {
        // A file far past what a record file holds is refused for its length
        // without being read whole.
        return file.slice(0, limit).arrayBuffer();
      }).then(function(buffer) {
        return records().add(new Uint8Array(buffer), file.size);
      }).then(function(outcome) {
        say(outcome.message);
      });
    });
  });

  var csvAddress = '';
  var printoutAddresses = [];

  function closeReport() {
    reportView.hidden = true;
    reportView.textContent = '';
    if (csvAddress) URL.revokeObjectURL(csvAddress);
    csvAddress = '';
    printoutAddresses.forEach(function(address) { URL.revokeObjectURL(address); });
    printoutAddresses = [];
    canvas.focus();
  }

  function element(tag, properties, children) {
    var made = document.createElement(tag);
    Object.keys(properties || {}).forEach(function(name) { made[name] = properties[name]; });
    (children || []).forEach(function(child) { made.appendChild(child); });
    return made;
  }

  function showReport(report, printouts) {
    var close = element('button', { id: 'report-close', type: 'button', textContent: 'Close' });
    close.addEventListener('click', closeReport);
    if (csvAddress) URL.revokeObjectURL(csvAddress);
    csvAddress = URL.createObjectURL(new Blob([report.csv], { type: 'text/csv' }));
    var csv = element('a', {
      id: 'report-csv',
      textContent: 'Download as CSV',
      download: 'students.csv',
      href: csvAddress
    });
    var parts = [
      element('div', { className: 'overlay-bar' }, [csv, close]),
      element('h2', { textContent: 'Students\u2019 results' }),
    ];
    if (report.empty) {
      parts.push(element('p', { textContent: 'No student has taken a test in this browser yet.' }));
    }
    parts.push(element('pre', { id: 'report-table', textContent: report.table }));
    var problems = report.problems.split('\n').filter(function(line) { return line; });
    if (problems.length) {
      parts.push(element('p', { textContent: 'Not in the table:' }));
      parts.push(element('ul', { id: 'report-problems' }, problems.map(function(line) {
        return element('li', { textContent: line });
      })));
    }
    parts.push(element('pre', { id: 'report-worksheets', textContent: report.worksheets }));
    // The printouts themselves, each to download again as its printer bytes
    // or its PDF.
    if (printouts.length) {
      parts.push(element('h2', { textContent: 'Printouts kept in this browser' }));
      parts.push(element('ul', { id: 'report-printouts' }, printouts.map(function(entry) {
        var link = element('a', { textContent: 'Download ' + entry[0], download: entry[0] });
        link.href = URL.createObjectURL(new Blob([entry[1]], {
          type: /\.pdf$/.test(entry[0]) ? 'application/pdf' : 'application/octet-stream'
        }));
        printoutAddresses.push(link.href);
        return element('li', {}, [link]);
      })));
    }
    reportView.textContent = '';
    parts.forEach(function(part) { reportView.appendChild(part); });
    reportView.hidden = false;
    close.focus();
  }

  document.getElementById('report').addEventListener('click', function() {
    attempt('The report cannot be shown', function() {
      return Promise.all([records().report(), records().printouts()]).then(function(both) {
        showReport(both[0], both[1]);
      });
    });
  });

  reportView.addEventListener('keydown', function(event) {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    closeReport();
  });
})();
