// The school's start (page/school.html; the build bundles it on its own),
// at the server's top address: the school's classes to choose from, or a
// class's short code typed from the board. The choice is remembered on this
// device, so the next start goes straight to that class; the lessons'
// "Another class" (class_choice.js) comes back here with ?choose, which
// forgets it, for the next pupil of a shared device.
import { REMEMBERED as remembered } from './class_choice.js';

const byId = (id) => document.getElementById(id);

const keptClass = () => {
  try {
    return window.localStorage.getItem(remembered) || '';
  } catch (e) {
    return '';
  }
};

const classAddress = (code) => 'c/' + encodeURIComponent(code) + '/';

const goTo = (code) => {
  try {
    window.localStorage.setItem(remembered, code);
  } catch (e) {}
  window.location.assign(classAddress(code));
};

const showClasses = (classes) => {
  const list = byId('classes');
  list.textContent = '';
  for (const each of classes) {
    const item = document.createElement('li');
    const link = document.createElement('a');
    link.href = classAddress(each.code);
    link.dataset.code = each.code;
    const code = document.createElement('span');
    code.className = 'code';
    code.textContent = each.code;
    link.appendChild(code);
    if (each.name && each.name !== each.code) {
      const name = document.createElement('span');
      name.textContent = each.name;
      link.appendChild(name);
    }
    link.addEventListener('click', (event) => {
      event.preventDefault();
      goTo(each.code);
    });
    item.appendChild(link);
    list.appendChild(item);
  }
};

const start = async () => {
  const query = new URLSearchParams(window.location.search);
  if (query.has('choose')) {
    try {
      window.localStorage.removeItem(remembered);
    } catch (e) {}
  }
  let classes = null;
  try {
    const answer = await fetch('api/school', { cache: 'no-store', credentials: 'same-origin' });
    if (answer.ok) classes = (await answer.json()).classes;
  } catch (e) {}
  const chosen = keptClass();
  // With no answer, the class chosen before is still this device's: its
  // page may start from the browser's copy.
  if (chosen && (!classes || classes.some((each) => each.code === chosen))) {
    window.location.replace(classAddress(chosen));
    return;
  }
  if (!classes) {
    byId('message').textContent = 'The school\'s server does not answer: try again in a moment.';
    return;
  }
  showClasses(classes);
  if (!classes.length) byId('message').textContent = 'The school has no class yet.';
  byId('by-code').addEventListener('submit', (event) => {
    event.preventDefault();
    const typed = byId('code').value.trim().toUpperCase();
    if (classes.some((each) => each.code === typed)) return goTo(typed);
    byId('message').textContent = 'No class has the code ' + typed + '.';
  });
};

window.fractionsSchool = { ready: start() };
