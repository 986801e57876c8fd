// The page around the lessons' screen: fits the canvas, full screen, the
// screenshot, F6 between the screen and the toolbar, and keeps the keys
// going to the screen; the page's files kept for a start with no network.
import { hook } from './hook.js';
import { keys } from './keys.js';
import { lessons } from './lessons.js';
import { closeOverlay, focusables, openOverlay, startOverlays } from './overlays.js';
import { keyTarget, startPad } from './pad.js';

export function startPage() {
  const canvas = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const screenBox = document.getElementById('screen-box');
  const toolbar = document.getElementById('toolbar');

  // The largest whole number of device pixels per screen pixel that fits, so
  // that every pixel is a crisp square of the same size; in a window too
  // small for even one, the screen shrinks whole rather than lose its edges.
  // The canvas's own size is the screen's, which the programs give it
  // (screen.js).
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const width = screenBox.clientWidth * ratio;
    const height = screenBox.clientHeight * ratio;
    const fits = Math.min(width / canvas.width, height / canvas.height);
    const scale = fits >= 1 ? Math.floor(fits) : fits;
    canvas.style.width = (canvas.width * scale / ratio) + 'px';
    canvas.style.height = (canvas.height * scale / ratio) + 'px';
  }

  startPad(fit);

  // F6, which no lesson takes, goes from the screen to the page's buttons and
  // back, so that the toolbar is in reach without a mouse. Registered before
  // the programs' own key handler (keys.js), so F6 never reaches them.
  let toToolbar = false; // F6 left full screen for the toolbar
  canvas.addEventListener('keydown', function(event) {
    if (event.key !== 'F6') return;
    event.preventDefault();
    event.stopImmediatePropagation();
    // In full screen the toolbar is out of reach: F6 leaves it first, and
    // the toolbar has the focus once it has.
    if (fullScreenElement()) {
      toToolbar = true;
      (document.exitFullscreen || document.webkitExitFullscreen).call(document);
      return;
    }
    focusToolbar();
  });

  function focusToolbar() {
    const first = toolbar.querySelector('button:not([hidden])');
    if (first) first.focus();
  }
  toolbar.addEventListener('keydown', function(event) {
    if (event.key !== 'F6') return;
    event.preventDefault();
    keyTarget().focus();
  });

  startOverlays(keyTarget);

  // A key with the focus nowhere (a click on the status line, say) is the
  // screen's, as if the focus had never left it; while a view is open, it
  // is the view's.
  document.addEventListener('keydown', function(event) {
    if (document.activeElement && document.activeElement !== document.body) return;
    const view = openOverlay();
    if (view) {
      if (event.key === 'Escape') {
        event.preventDefault();
        closeOverlay(view);
      } else {
        const inside = focusables(view);
        if (inside.length) inside[0].focus();
      }
      return;
    }
    const target = keyTarget();
    target.focus();
    if (target === canvas) {
      const again = new KeyboardEvent('keydown', event);
      canvas.dispatchEvent(again);
      if (again.defaultPrevented) event.preventDefault();
    }
  });

  Array.prototype.forEach.call(document.querySelectorAll('#toolbar [data-key]'), function(button) {
    button.addEventListener('click', function() {
      keys.type(button.dataset.key, button.dataset.key);
    });
  });

  function fullScreenElement() {
    return document.fullscreenElement || document.webkitFullscreenElement || null;
  }

  function toggleFullScreen() {
    if (fullScreenElement()) {
      (document.exitFullscreen || document.webkitExitFullscreen).call(document);
    } else {
      const request = stage.requestFullscreen || stage.webkitRequestFullscreen;
      if (request) {
        const done = request.call(stage);
        if (done && done.catch) done.catch(function() {});
      }
    }
  }

  // The backing store is the screen itself: the picture is that. Its name,
  // with the local time in it, comes from the programs; before the lessons
  // have loaded there is nothing to take.
  function saveScreenshot() {
    if (!lessons.started()) return;
    const name = lessons.text(lessons.programs.fractions_screenshot_name());
    canvas.toBlob(function(blob) {
      if (!blob) return;
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = name;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(function() { URL.revokeObjectURL(link.href); }, 10000);
    }, 'image/png');
  }

  // On a phone the teacher's buttons wait behind one: "More".
  const toolsToggle = document.getElementById('tools-toggle');
  const tools = document.getElementById('tools');

  function showTools(open) {
    tools.classList.toggle('open', open);
    toolsToggle.setAttribute('aria-expanded', open ? 'true' : 'false');
  }
  toolsToggle.addEventListener('click', function() {
    showTools(!tools.classList.contains('open'));
    const first = tools.querySelector('button:not([hidden]), a:not([hidden])');
    if (tools.classList.contains('open') && first) first.focus();
  });
  tools.addEventListener('click', function(event) {
    if (event.target.closest('button, a')) showTools(false);
  });
  tools.addEventListener('keydown', function(event) {
    if (event.key !== 'Escape') return;
    showTools(false);
    toolsToggle.focus();
  });

  document.getElementById('fullscreen').addEventListener('click', toggleFullScreen);
  document.getElementById('screenshot').addEventListener('click', saveScreenshot);

  // A button may take the focus for its click, not for good: the keys go back
  // to the screen, unless the button opened a view of its own.
  toolbar.addEventListener('click', function(event) {
    if (!event.target.closest('button') || event.target.closest('#tools-toggle')) return;
    setTimeout(function() {
      if (!openOverlay()) keyTarget().focus();
    }, 0);
  });

  // A click beside the screen gives it the keys as a click on it does.
  stage.addEventListener('pointerdown', function(event) {
    if (event.target === stage || event.target === screenBox) {
      setTimeout(function() { keyTarget().focus(); }, 0);
    }
  });

  window.addEventListener('resize', fit);
  // The toolbar grows with a status line that wraps: the screen fits again.
  if (window.ResizeObserver) new ResizeObserver(fit).observe(screenBox);
  const sizeAttributes = { attributes: true, attributeFilter: ['width', 'height'] };
  new MutationObserver(fit).observe(canvas, sizeAttributes);
  document.addEventListener('fullscreenchange', function() {
    fit();
    if (toToolbar && !fullScreenElement()) {
      toToolbar = false;
      focusToolbar();
    } else {
      canvas.focus();
    }
  });
  document.addEventListener('webkitfullscreenchange', fit);
  fit();
  canvas.focus();

  // A tab that waits for the lessons to be given up elsewhere says so where
  // the screen will be, not only on the status line.
  const takeOver = document.getElementById('take-over');
  const loadingText = document.getElementById('loading-text');
  let loadingSaid = loadingText.textContent;
  new MutationObserver(function() {
    if (hook.frames) return;
    if (!takeOver.hidden && !loadingText.dataset.waiting) loadingSaid = loadingText.textContent;
    loadingText.dataset.waiting = takeOver.hidden ? '' : '1';
    loadingText.textContent = takeOver.hidden ? loadingSaid :
      'The lessons are open in another tab. \u201cUse the lessons here\u201d brings them here.';
  }).observe(takeOver, { attributes: true, attributeFilter: ['hidden'] });

  keepForOffline();
}

// The page's files kept for a start with no network (sw.js). A version that
// installed during the last visit is taken now, at the start, before a
// lesson has begun: the page loads once more from it.
function keepForOffline() {
  if (!navigator.serviceWorker || !/^https?:$/.test(location.protocol)) return;
  const hadController = !!navigator.serviceWorker.controller;
  navigator.serviceWorker.addEventListener('controllerchange', function() {
    if (hadController && !hook.underWay && !hook.frames) location.reload();
  });
  navigator.serviceWorker.getRegistration().then(function(registration) {
    const waiting = registration && registration.waiting;
    if (!waiting || !hadController) return;
    // Asked until it has taken over: a worker that was starting may miss the
    // first word.
    const ask = function() {
      if (waiting.state !== 'installed') return;
      waiting.postMessage('take-new-version');
      setTimeout(ask, 500);
    };
    ask();
  }).catch(function() {});
  // Registered (and so looked at for a new version) once the page has
  // loaded: on a slow network the copy the worker fetches would otherwise
  // share it with the page's own first load.
  window.addEventListener('load', function() {
    navigator.serviceWorker.register('sw.js', { updateViaCache: 'none' }).catch(function() {});
  });
}
