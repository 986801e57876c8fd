// A school's classes share the server's origin, and with it the browser's
// storage: each class's page (c/CODE/) keeps a store, an outbox and a
// writing tab of its own, so that a result waiting for one class is never
// sent to another. Nothing is added for the one class of a server, or a
// page with no server, whose storage stays where it always was.
export function classScopeOf(pathname) {
  const found = /^\/c\/([A-Za-z0-9]{1,8})\//.exec(pathname || '');
  return found ? '-' + found[1].toUpperCase() : '';
}

export const classScope = classScopeOf(typeof location == 'undefined' ? '' : location.pathname);
