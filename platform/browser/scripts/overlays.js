// A view over the lessons (the report, the print view) is modal: the focus
// stays in it, Esc closes it, and no key reaches the lessons until it has
// closed.
import { hook } from './hook.js';

export function openOverlay() {
  return document.querySelector('.overlay:not([hidden])');
}

export function focusables(within) {
  return Array.prototype.filter.call(
    within.querySelectorAll('a[href], button, iframe, input, [tabindex]'),
    function(element) {
      return !element.hidden && !element.disabled && element.tabIndex >= 0 &&
        element.getClientRects().length > 0;
    });
}

export function closeOverlay(view) {
  const close = view.querySelector('[data-closes]');
  if (close) close.click();
}

// For a frame's own document: Tab off its end stays in the view.
export function keepTab(view, event) {
  if (event.key !== 'Tab') return;
  const inside = focusables(view);
  const at = inside.indexOf(view.querySelector('iframe'));
  const next = inside[(at + (event.shiftKey ? -1 : 1) + inside.length) % inside.length];
  if (!next) return;
  event.preventDefault();
  next.focus();
}

// `keyTarget()` is where the keys go once no view is open.
export function startOverlays(keyTarget) {
  const toolbar = document.getElementById('toolbar');
  const stage = document.getElementById('stage');

  function overlaysChanged() {
    const open = openOverlay();
    toolbar.inert = !!open;
    stage.inert = !!open;
    hook.overlay = open ? open.id : '';
    // Closed, it gives the keys back to the lessons, which its close could
    // not focus while they were still out of reach.
    const at = document.activeElement;
    if (!open && (!at || at === document.body || at.closest('.overlay'))) keyTarget().focus();
  }
  Array.prototype.forEach.call(document.querySelectorAll('.overlay'), function(view) {
    new MutationObserver(overlaysChanged).observe(view, {
      attributes: true,
      attributeFilter: ['hidden']
    });
    // Tab from the last goes round to the first, and back.
    view.addEventListener('keydown', function(event) {
      if (event.key !== 'Tab') return;
      const inside = focusables(view);
      if (!inside.length) return;
      const first = inside[0];
      const last = inside[inside.length - 1];
      const at = document.activeElement;
      if (event.shiftKey ? at === first || !view.contains(at) : at === last) {
        event.preventDefault();
        (event.shiftKey ? last : first).focus();
      }
    });
  });
  // The focus that leaves a view anyway (out of its frame) is brought back.
  document.addEventListener('focusin', function(event) {
    const view = openOverlay();
    if (view && !view.contains(event.target)) {
      const inside = focusables(view);
      if (inside.length) inside[0].focus();
    }
  });
}
