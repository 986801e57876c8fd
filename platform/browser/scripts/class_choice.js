// A class's page in a school: the class is remembered on this device, as
// when it was chosen at the school's start (school.js), so that a class link
// on the board serves as well; and "Another class" goes back to that start,
// which forgets it, so that the next pupil of a shared device chooses their
// own.
export const REMEMBERED = 'fractions-school-class';

export function offerAnotherClass(fetch, remembered, link) {
  return fetch('api/class', { cache: 'no-store', credentials: 'same-origin' })
    .then((response) => response.ok ? response.json() : null, () => null)
    .then((answer) => {
      if (!answer || !answer.school || !answer.class) return;
      try {
        remembered.setItem(REMEMBERED, answer.class);
      } catch (e) {}
      link.hidden = false;
    });
}
