// The teacher's page (page/teacher.html; the build bundles it on its own):
// signs the teacher in on the class server and shows the report of the class
// folder (the table of `fractions --report`, sortable by any column, its CSV,
// a chart of the drill's test and who saved last), and from the class's
// journal: the tests a week, who has taken none since a date, and one chosen
// pupil's tests over time.
const byId = function(id) { return document.getElementById(id); };
// In a school each class's page is at c/CODE/teacher.html, and the
// school's own calls are two folders up; with one class, beside it.
const inClass = /\/c\/[^/]+\/[^/]*$/.test(window.location.pathname);
const top = inClass ? '../../' : '';
let school = false;
let report = null;
// The column the table is sorted by and its direction (1 or -1).
let sortColumn = 0;
let sortDirection = 1;

const show = function(id) {
  ['sign-in', 'report', 'unavailable', 'not-yours'].forEach(function(each) {
    byId(each).hidden = each !== id;
  });
};

const call = function(method, path, body) {
  let init = { method: method, credentials: 'same-origin', cache: 'no-store' };
  if (body !== undefined) {
    init.headers = { 'X-Fractions': '1', 'Content-Type': 'application/x-www-form-urlencoded' };
    init.body = body;
  } else if (method !== 'GET') {
    init.headers = { 'X-Fractions': '1' };
  }
  return fetch(path, init);
};

// Each row's cells: the student number, the name, then tries, right and
// percent of each group, as the CSV has them.
// With the class's journal, each pupil's latest test (its date) and the
// number of tests they took close the row.
const rowsOf = function(data) {
  return data.students.map(function(student) {
    let cells = [student.key, student.name];
    student.counts.forEach(function(counts) {
      cells.push(counts.tries, counts.right, counts.percent);
    });
    if (data.journal) cells.push(student.lastTest.substring(0, 10) || '-', student.tests);
    return cells;
  });
};

const headingsOf = function(data) {
  let headings = ['Student number', 'Name'];
  data.groups.forEach(function(group) {
    headings.push(group.title + ': tries', group.title + ': right', group.title + ': %');
  });
  if (data.journal) headings.push('Last test', 'Tests');
  return headings;
};

const compare = function(a, b) {
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return String(a).localeCompare(String(b), undefined, { numeric: true });
};

const drawTable = function() {
  let headings = headingsOf(report);
  let head = byId('table').tHead;
  head.textContent = '';
  let headRow = head.insertRow();
  headings.forEach(function(title, column) {
    let cell = document.createElement('th');
    cell.scope = 'col';
    if (column === sortColumn) {
      cell.setAttribute('aria-sort', sortDirection > 0 ? 'ascending' : 'descending');
    }
    let button = document.createElement('button');
    button.type = 'button';
    button.textContent = title;
    button.addEventListener('click', function() {
      sortDirection = column === sortColumn ? -sortDirection : 1;
      sortColumn = column;
      drawTable();
    });
    cell.appendChild(button);
    headRow.appendChild(cell);
  });
  let rows = rowsOf(report);
  rows.sort(function(a, b) { return sortDirection * compare(a[sortColumn], b[sortColumn]); });
  let body = byId('table').tBodies[0];
  body.textContent = '';
  rows.forEach(function(cells) {
    let row = body.insertRow();
    cells.forEach(function(value) {
      let cell = row.insertCell();
      cell.textContent = String(value);
      if (typeof value === 'number') cell.className = 'number';
    });
  });
};

const svg = function(name, attributes, text) {
  let element = document.createElementNS('http://www.w3.org/2000/svg', name);
  Object.keys(attributes).forEach(function(key) { element.setAttribute(key, attributes[key]); });
  if (text !== undefined) element.textContent = text;
  return element;
};

// The p-th quantile of sorted `values`, between neighbours.
const quantile = function(values, p) {
  let at = (values.length - 1) * p;
  let low = Math.floor(at);
  let high = Math.ceil(at);
  return values[low] + (values[high] - values[low]) * (at - low);
};

// A bar for each pupil who took the test, at their latest percentage, and
// beside them the class's spread: lowest, quartiles, median, highest.
const drawChart = function() {
  let chart = byId('chart');
  chart.textContent = '';
  let index = report.groups.findIndex(function(group) {
    return group.group === report.drillGroup;
  });
  let taken = report.students.filter(function(student) {
    return index >= 0 && student.counts[index].tries > 0;
  });
  // The class's spread first, so that it stays in sight while the bars of
  // a large class scroll inside the chart's frame.
  let barWidth = 22;
  let height = 160;
  let top = 10;
  let axis = 34;
  let box = axis + 20;
  let left = box + 50;
  let width = left + Math.max(1, taken.length) * barWidth + 10;
  chart.setAttribute('width', width);
  chart.setAttribute('height', top + height + 100);
  let y = function(percent) { return top + height - height * percent / 100; };
  [0, 50, 80, 100].forEach(function(mark) {
    chart.appendChild(svg('line', {
      x1: axis,
      x2: width - 10,
      y1: y(mark),
      y2: y(mark),
      stroke: mark === 80 ? '#2a7' : '#ccc',
      'stroke-dasharray': mark === 80 ? '4 3' : '',
    }));
    chart.appendChild(svg('text', { x: axis - 4, y: y(mark) + 4, 'text-anchor': 'end' },
      mark + '%'));
  });
  if (!taken.length) {
    chart.appendChild(svg('text', { x: left + 8, y: top + height / 2 }, 'No test taken yet.'));
    return;
  }
  taken.forEach(function(student, i) {
    let percent = student.counts[index].percent;
    let x = left + i * barWidth + 3;
    let bar = svg('rect', {
      x: x,
      y: y(percent),
      width: barWidth - 6,
      height: top + height - y(percent),
      fill: percent >= 80 ? '#2a7' : '#47c',
    });
    bar.appendChild(svg('title', {}, student.name + ' (' + student.key + '): ' + percent + '%'));
    chart.appendChild(bar);
    chart.appendChild(svg('text', {
      x: x + (barWidth - 6) / 2,
      y: top + height + 12,
      'text-anchor': 'end',
      transform: 'rotate(-45 ' + (x + (barWidth - 6) / 2) + ' ' + (top + height + 12) + ')',
    }, student.key + ' ' + student.name));
  });
  let values = taken.map(function(student) { return student.counts[index].percent; })
    .sort(function(a, b) { return a - b; });
  let spread = svg('g', { 'aria-label': 'the class spread' });
  spread.appendChild(svg('line', {
    x1: box + 10,
    x2: box + 10,
    y1: y(values[values.length - 1]),
    y2: y(values[0]),
    stroke: '#333',
  }));
  spread.appendChild(svg('rect', {
    x: box,
    y: y(quantile(values, 0.75)),
    width: 20,
    height: Math.max(1, y(quantile(values, 0.25)) - y(quantile(values, 0.75))),
    fill: '#ddd',
    stroke: '#333',
  }));
  spread.appendChild(svg('line', {
    x1: box,
    x2: box + 20,
    y1: y(quantile(values, 0.5)),
    y2: y(quantile(values, 0.5)),
    stroke: '#000',
    'stroke-width': 2,
  }));
  spread.appendChild(svg('title', {}, 'Lowest ' + values[0] + '%, median ' +
    Math.round(quantile(values, 0.5)) + '%, highest ' + values[values.length - 1] + '%'));
  spread.appendChild(svg('text', { x: box + 10, y: top + height + 12, 'text-anchor': 'middle' },
    'Class'));
  chart.appendChild(spread);
};

// The class's tests a week, a bar each, from the journal.
const drawWeeks = function() {
  let list = byId('weeks');
  list.textContent = '';
  let most = Math.max.apply(null, [1].concat(report.weeks.map(function(week) {
    return week.tests;
  })));
  report.weeks.forEach(function(week) {
    let item = document.createElement('li');
    let bar = document.createElement('span');
    bar.className = 'week-bar';
    bar.style.width = Math.max(1, Math.round(200 * week.tests / most)) + 'px';
    item.appendChild(document.createTextNode('Week of ' + week.week + ': '));
    item.appendChild(bar);
    item.appendChild(document.createTextNode(' ' + week.tests));
    list.appendChild(item);
  });
};

// Who has taken no test since the chosen date (the journal's dates are
// each test's own, so a text comparison of the days is enough).
const drawNotSince = function() {
  let since = byId('since').value;
  let list = byId('not-since');
  list.textContent = '';
  if (!since) return;
  report.students.filter(function(student) {
    return !student.lastTest || student.lastTest.substring(0, 10) < since;
  }).forEach(function(student) {
    let item = document.createElement('li');
    item.textContent = student.key + ' ' + student.name + ': ' +
      (student.lastTest ? 'last test ' + student.lastTest.substring(0, 10) : 'no test');
    list.appendChild(item);
  });
  if (!list.children.length) {
    let none = document.createElement('li');
    none.textContent = 'Every pupil has taken a test since then.';
    list.appendChild(none);
  }
};

// The chosen pupil's tests, a point each at its percentage, in order.
const drawPupil = function() {
  let chart = byId('pupil-chart');
  chart.textContent = '';
  let chosen = report.students[Number(byId('pupil').value)];
  if (!chosen) return;
  let fields = 'key=' + encodeURIComponent(chosen.key) + '&name=' +
    encodeURIComponent(chosen.name);
  call('POST', 'api/teacher/tests', fields).then(function(response) {
    return response.ok ? response.json() : { tests: [] };
  }).then(function(data) {
    let step = 24;
    let height = 120;
    let top = 10;
    let left = 34;
    chart.setAttribute('width', left + Math.max(1, data.tests.length) * step + 20);
    chart.setAttribute('height', top + height + 80);
    let y = function(percent) { return top + height - height * percent / 100; };
    [0, 50, 80, 100].forEach(function(mark) {
      chart.appendChild(svg('text', { x: left - 4, y: y(mark) + 4, 'text-anchor': 'end' },
        mark + '%'));
    });
    if (!data.tests.length) {
      chart.appendChild(svg('text', { x: left + 8, y: top + height / 2 }, 'No test yet.'));
      return;
    }
    let points = data.tests.map(function(test, i) {
      let percent = test.problems ? Math.round(100 * test.right / test.problems) : 0;
      return { x: left + i * step + step / 2, y: y(percent), test: test, percent: percent };
    });
    chart.appendChild(svg('polyline', {
      points: points.map(function(p) { return p.x + ',' + p.y; }).join(' '),
      fill: 'none',
      stroke: '#47c',
    }));
    points.forEach(function(p) {
      let dot = svg('circle', { cx: p.x, cy: p.y, r: 4, fill: p.percent >= 80 ? '#2a7' : '#47c' });
      dot.appendChild(svg('title', {}, p.test.time + ': ' + p.test.right + ' of ' +
        p.test.problems));
      chart.appendChild(dot);
      chart.appendChild(svg('text', {
        x: p.x,
        y: top + height + 12,
        'text-anchor': 'end',
        transform: 'rotate(-45 ' + p.x + ' ' + (top + height + 12) + ')',
      }, p.test.time.substring(0, 10)));
    });
  });
};

const drawJournal = function() {
  byId('journal').hidden = !report.journal;
  if (!report.journal) return;
  drawWeeks();
  drawNotSince();
  let choice = byId('pupil');
  let was = choice.value;
  choice.textContent = '';
  report.students.forEach(function(student, i) {
    let option = document.createElement('option');
    option.value = String(i);
    option.textContent = student.key + ' ' + student.name + ' (' + student.tests + ' tests)';
    choice.appendChild(option);
  });
  if (was && Number(was) < report.students.length) choice.value = was;
  drawPupil();
};

const drawReport = function(data) {
  report = data;
  drawTable();
  drawChart();
  drawJournal();
  byId('last-saver').textContent = data.lastSaver ?
    'Saved last: ' + data.lastSaver.replace(/ {2,}/g, ' ') +
    (data.lastSaved ? ', at ' + data.lastSaved : '') + '.' :
    'No test has been saved yet.';
  let problems = byId('problems');
  problems.textContent = '';
  data.problems.forEach(function(problem) {
    let item = document.createElement('li');
    item.textContent = problem;
    problems.appendChild(item);
  });
  byId('printouts').textContent = data.printouts;
  show('report');
};

// The classes the teacher switches between, each with its last activity,
// and for an administrator the school's teachers.
const drawSchool = function(data) {
  const list = byId('classes');
  list.textContent = '';
  data.classes.forEach(function(each) {
    const item = document.createElement('li');
    const link = document.createElement('a');
    link.href = top + 'c/' + encodeURIComponent(each.code) + '/teacher.html';
    link.textContent = each.code + (each.name && each.name !== each.code ? ' (' + each.name + ')' : '');
    if (inClass && window.location.pathname.indexOf('/c/' + each.code + '/') >= 0) {
      link.setAttribute('aria-current', 'page');
    }
    item.appendChild(link);
    item.appendChild(document.createTextNode(each.lastActivity ?
      ': last test or save ' + each.lastActivity : ': no test yet'));
    list.appendChild(item);
  });
  const teachers = byId('teachers');
  teachers.textContent = '';
  (data.teachers || []).forEach(function(each) {
    const item = document.createElement('li');
    item.textContent = each.name + (each.admin ? ', administrator: every class' :
        ': ' + (each.classes.length ? each.classes.join(', ') : 'no class')) +
      (each.password ? '' : ' (no password yet)');
    teachers.appendChild(item);
  });
  byId('teachers-view').hidden = !data.teachers;
  byId('school').hidden = false;
};

const signInShown = function() {
  byId('school').hidden = true;
  byId('name-field').hidden = !school;
  show('sign-in');
  byId(school ? 'teacher-name' : 'password').focus();
};

const loadReport = function() {
  return call('GET', 'api/teacher/report').then(function(response) {
    if (response.status === 401) return signInShown();
    // A class of the school the teacher does not teach.
    if (response.status === 403) return show('not-yours');
    if (!response.ok) throw new Error(String(response.status));
    return response.json().then(drawReport);
  }).catch(function() { show('unavailable'); });
};

const load = function() {
  if (!school) return loadReport();
  return call('GET', top + 'api/teacher/classes').then(function(response) {
    if (response.status === 401) return signInShown();
    if (!response.ok) throw new Error(String(response.status));
    return response.json().then(function(data) {
      drawSchool(data);
      if (inClass) return loadReport();
      show('');
    });
  }).catch(function() { show('unavailable'); });
};

byId('sign-in').addEventListener('submit', function(event) {
  event.preventDefault();
  let message = byId('sign-in-message');
  message.textContent = '';
  let password = byId('password');
  let fields = 'password=' + encodeURIComponent(password.value);
  if (school) fields += '&name=' + encodeURIComponent(byId('teacher-name').value);
  call('POST', 'api/teacher/sign-in', fields)
    .then(function(response) {
      password.value = '';
      if (response.ok) return load();
      return response.text().then(function(text) { message.textContent = text.trim() + '.'; });
    }, function() { message.textContent = 'The class server does not answer.'; });
});

byId('sign-out').addEventListener('click', function() {
  call('POST', 'api/teacher/sign-out').then(load, load);
});
byId('refresh').addEventListener('click', load);
byId('since').addEventListener('change', drawNotSince);
byId('pupil').addEventListener('change', drawPupil);

// Whether the server keeps a school, whose teachers sign in by name.
const start = function() {
  return fetch(top + 'api/school', { credentials: 'same-origin', cache: 'no-store' })
    .then(function(response) { return response.ok ? response.json() : {}; })
    .then(function(answer) { school = !!answer.school; }, function() {})
    .then(load);
};

window.fractionsTeacher = { ready: start() };
