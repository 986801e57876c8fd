// The page's start, which the build bundles with every script it imports
// into the page's page.js: the page around the screen first, so that the
// key pad and the toolbar are there while the lessons load, then the
// lessons' module (fractions.js, which defines createLessons), made with
// the page's side of the calls.
import { calls } from './calls.js';
import { offerAnotherClass } from './class_choice.js';
import { hook } from './hook.js';
import { printView } from './print.js';
import { startPage } from './page.js';
import { startRecords } from './records.js';
import { screen } from './screen.js';
import { store } from './store.js';

startPage();
startRecords();
offerAnotherClass(window.fetch.bind(window), window.localStorage, document.getElementById('other-class'));
// After the page's own keys (page.js), so that F6 never reaches a program.
screen.start();
printView.start();
// For the tests: the committed bytes, straight from the store.
hook.readStoredFile = (path) => store.read(String(path)).catch(() => null);

// fractions.js comes after this script in the page, and has run once the
// page is parsed.
function makeLessons() {
  screen.starting();
  window.createLessons({ page: calls });
}
if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', makeLessons);
} else {
  makeLessons();
}
