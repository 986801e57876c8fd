// The page around the lessons' screen: fits the canvas, full screen, the
// screenshot, and keeps the keys going to the canvas.
(function() {
  'use strict';
  window.fractions = window.fractions || {};

  var canvas = document.getElementById('screen');
  var stage = document.getElementById('stage');
  var screenBox = document.getElementById('screen-box');
  var pad = document.getElementById('pad');
  var padKeys = document.getElementById('pad-keys');
  var padText = document.getElementById('pad-text');
  var padToggle = document.getElementById('pad-toggle');

  // The largest whole number of device pixels per screen pixel that fits, so
  // that every pixel is a crisp square of the same size; in a window too small
  // for even one, the screen shrinks whole rather than lose its edges. The
  // canvas's own size is the screen's, which the programs' side gives it
  // (device.js).
  function fit() {
    var ratio = window.devicePixelRatio || 1;
    var width = screenBox.clientWidth * ratio;
    var height = screenBox.clientHeight * ratio;
    var fits = Math.min(width / canvas.width, height / canvas.height);
    var scale = fits >= 1 ? Math.floor(fits) : fits;
    canvas.style.width = (canvas.width * scale / ratio) + 'px';
    canvas.style.height = (canvas.height * scale / ratio) + 'px';
  }

  // Keys to press where there is no keyboard: the pad lights those the
  // question takes, and each one reaches the lessons as its typed key does,
  // by the same way in (device.js). The order is the programs' side's.
  var PAD_KEYS = [
    ['0', '0', 'Digit0'],
    ['1', '1', 'Digit1'],
    ['2', '2', 'Digit2'],
    ['3', '3', 'Digit3'],
    ['4', '4', 'Digit4'],
    ['5', '5', 'Digit5'],
    ['6', '6', 'Digit6'],
    ['7', '7', 'Digit7'],
    ['8', '8', 'Digit8'],
    ['9', '9', 'Digit9'],
    ['Y', 'y', 'KeyY'],
    ['N', 'n', 'KeyN'],
    ['D', 'd', 'KeyD'],
    ['Space', ' ', 'Space'],
    ['Esc', 'Escape', 'Escape'],
    ['Enter', 'Enter', 'Enter'],
    ['\u232b', 'Backspace', 'Backspace']
  ];
  // Where each sits in the pad, by its index above: the digits as on a
  // number pad, then the three keys of help, reading aloud and sound.
  var PAD_LAYOUT = [7, 8, 9, 10, 14, 4, 5, 6, 11, 16, 1, 2, 3, 12, 15, 0, 13];
  var padButtons = [];
  var fkeyButtons = []; // F1 to F3, which every wait takes
  var offer = null;
  var typedInField = ''; // what the text field has handed on as keys

  function typeKey(key, code) {
    if (window.fractionsPage && window.fractionsPage.typeKey) {
      window.fractionsPage.typeKey(key, code);
    }
  }

  function keyButton(label, onPress) {
    var button = document.createElement('button');
    button.type = 'button';
    button.tabIndex = -1;
    button.textContent = label;
    // Nothing is lit until the lessons ask for a key.
    button.className = 'unlit';
    var pointerAt = -Infinity;
    // The key is typed as the finger comes down: a second finger on another
    // key before the first is lifted, or a finger that slides within its key,
    // types each key once and in the order pressed (Chromium sends no click
    // for either).
    button.addEventListener('pointerdown', function(event) {
      if (event.button > 0) return;
      // The keys stay where they were going: the screen, or the text field.
      event.preventDefault();
      pointerAt = performance.now();
      onPress();
    });
    button.addEventListener('pointerup', function() { pointerAt = performance.now(); });
    // A click that no finger or mouse made just before: a screen reader's.
    button.addEventListener('click', function() {
      if (performance.now() - pointerAt > 500) onPress();
    });
    padKeys.appendChild(button);
    return button;
  }

  PAD_LAYOUT.forEach(function(index) {
    var key = PAD_KEYS[index];
    var button = keyButton(key[0], function() { typeKey(key[1], key[2]); });
    if (key[1] === 'Backspace') button.setAttribute('aria-label', 'Backspace');
    if (key[1] === ' ') button.classList.add('wide');
    if (key[1] === 'Enter') button.classList.add('tall');
    padButtons[index] = button;
  });
  [
    ['Help F1', 'F1'],
    ['Read F2', 'F2'],
    ['Sound F3', 'F3']
  ].forEach(function(key) {
    fkeyButtons.push(keyButton(key[0], function() { typeKey(key[1], key[1]); }));
    fkeyButtons[fkeyButtons.length - 1].classList.add('fkey');
  });

  function padShown() { return !pad.hidden; }

  // Where typed keys go: the text field while it stands, else the screen.
  function keyTarget() { return padShown() && !padText.hidden ? padText : canvas; }

  // A pad shown or hidden by the toolbar's button stays so, here and at the
  // next visit; until then a touch brings it out.
  var padChoice = null;
  try {
    padChoice = window.localStorage.getItem('fractions-pad');
  } catch (e) {}

  function showPad(shown) {
    pad.hidden = !shown;
    stage.classList.toggle('with-pad', shown);
    padToggle.setAttribute('aria-pressed', shown ? 'true' : 'false');
    if (window.fractions) window.fractions.padShown = shown;
    showOffer();
    fit();
  }

  function showOffer() {
    if (!offer) return;
    padButtons.forEach(function(button, index) {
      var lit = !offer.timed && offer.lit.charAt(index) === '1';
      button.classList.toggle('unlit', !lit);
      button.setAttribute('aria-disabled', lit ? 'false' : 'true');
    });
    fkeyButtons.forEach(function(button) { button.classList.remove('unlit'); });
    // A timed showing asks for nothing: the text field, if one stands,
    // stays for the question after it.
    if (offer.timed) return;
    var field = offer.textField && padShown();
    var had = !padText.hidden;
    padText.hidden = !field;
    if (field && !offer.keysWaiting && padText.value !== offer.fieldText) {
      // Every key handed on has been read: the field shows what the
      // lessons took (a refused letter goes again).
      padText.value = offer.fieldText;
    }
    if (field && !offer.keysWaiting) typedInField = padText.value;
    if (field && !had) {
      typedInField = padText.value;
      padText.focus();
    }
    if (!field && had && document.activeElement === padText) canvas.focus();
  }

  canvas.addEventListener('fractions-keys', function(event) {
    offer = event.detail;
    showOffer();
  });

  // What the field's own editing did, as the keys that do the same: rub out
  // back to where the old and the new text part, then type the rest.
  // A letter and its accent typed apart (Zoe and a combining diaeresis) are
  // composed first, so that the code page's own letter is found for them.
  padText.addEventListener('input', function() {
    var old = Array.from(typedInField);
    var now = Array.from(padText.value.normalize('NFC'));
    var same = 0;
    while (same < old.length && same < now.length && old[same] === now[same]) ++same;
    for (var i = same; i < old.length; ++i) typeKey('Backspace', 'Backspace');
    for (var j = same; j < now.length; ++j) typeKey(now[j], '');
    typedInField = now.join('');
  });

  padText.addEventListener('keydown', function(event) {
    if (event.isComposing) return;
    var named = event.key === 'Enter' || event.key === 'Escape' ||
      (event.key === 'Backspace' && padText.value === '') || /^F[1-3]$/.test(event.key);
    if (!named) return;
    event.preventDefault();
    typeKey(event.key, event.code);
  });

  // A menu's line, or the prompt, tapped: its key. A mouse chooses so only
  // while the pad is out, so that a click that gives the screen the keys
  // chooses nothing.
  var TARGET_PX = 44; // the least a finger is given to hit (WCAG 2.5.5)
  var CHOICE_GUARD_MS = 700; // a second tap of a double tap comes sooner
  // The pad key of the line under the finger, or of the nearest line that
  // can be tapped within half a target: a text row is 8 CSS pixels tall
  // on a phone.
  function rowKeyAt(clientY) {
    if (!offer || offer.timed) return null;
    var box = canvas.getBoundingClientRect();
    var rows = canvas.height / 8;
    var rowHeight = box.height / rows;
    var best = null;
    var nearest = Math.max(rowHeight, TARGET_PX) / 2;
    for (var row = 0; row < rows; ++row) {
      var letter = offer.rowKeys.charAt(row);
      if (!letter || letter === '-') continue;
      var away = Math.abs(clientY - (box.top + (row + 0.5) * rowHeight));
      if (away <= nearest) {
        nearest = away;
        best = letter;
      }
    }
    return best && PAD_KEYS[best.charCodeAt(0) - 97];
  }
  // What the finger came down on: the line then, and the wait it was on (the
  // pad that a first touch brings out moves the screen before the tap ends).
  var tapDown = null;
  var choseAt = -Infinity;
  canvas.addEventListener('click', function(event) {
    var down = tapDown;
    tapDown = null;
    if (!offer || (event.pointerType === 'mouse' && !padShown())) return;
    // A tap acts on the screen the pupil saw: not on a wait that came after
    // the finger went down, nor on the next screen right after a choice.
    if (down && down.offer !== offer) return;
    if (offer.chosen || performance.now() - choseAt < CHOICE_GUARD_MS) return;
    var key = down ? down.key : rowKeyAt(event.clientY);
    if (!key) return;
    offer.chosen = true;
    choseAt = performance.now();
    typeKey(key[1], key[2]);
  });

  // F6, which no lesson takes, goes from the screen to the page's buttons and
  // back, so that the toolbar is in reach without a mouse. Registered before
  // the programs' own key handler (device.js), so F6 never reaches them.
  var toolbar = document.getElementById('toolbar');
  var toToolbar = false; // F6 left full screen for the toolbar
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
    var first = toolbar.querySelector('button:not([hidden])');
    if (first) first.focus();
  }
  toolbar.addEventListener('keydown', function(event) {
    if (event.key !== 'F6') return;
    event.preventDefault();
    keyTarget().focus();
  });

  // A view over the lessons (the report, the print view) is modal: the
  // focus stays in it, Esc closes it, and no key reaches the lessons until
  // it has closed.
  function openOverlay() { return document.querySelector('.overlay:not([hidden])'); }

  function focusables(within) {
    return Array.prototype.filter.call(
      within.querySelectorAll('a[href], button, iframe, input, [tabindex]'),
      function(element) {
        return !element.hidden && !element.disabled && element.tabIndex >= 0 &&
          element.getClientRects().length > 0;
      });
  }

  function closeOverlay(view) {
    var close = view.querySelector('[data-closes]');
    if (close) close.click();
  }

  function overlaysChanged() {
    var open = openOverlay();
    toolbar.inert = !!open;
    stage.inert = !!open;
    window.fractions.overlay = open ? open.id : '';
    // Closed, it gives the keys back to the lessons, which its close could
    // not focus while they were still out of reach.
    var at = document.activeElement;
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
      var inside = focusables(view);
      if (!inside.length) return;
      var first = inside[0];
      var last = inside[inside.length - 1];
      var at = document.activeElement;
      if (event.shiftKey ? at === first || !view.contains(at) : at === last) {
        event.preventDefault();
        (event.shiftKey ? last : first).focus();
      }
    });
  });
  // The focus that leaves a view anyway (out of its frame) is brought back.
  document.addEventListener('focusin', function(event) {
    var view = openOverlay();
    if (view && !view.contains(event.target)) {
      var inside = focusables(view);
      if (inside.length) inside[0].focus();
    }
  });
  window.fractionsOverlay = {
    // For a frame's own document: Tab off its end stays in the view.
    keepTab: function(view, event) {
      if (event.key !== 'Tab') return;
      var inside = focusables(view);
      var at = inside.indexOf(view.querySelector('iframe'));
      var next = inside[(at + (event.shiftKey ? -1 : 1) + inside.length) % inside.length];
      if (!next) return;
      event.preventDefault();
      next.focus();
    },
  };

  // A key with the focus nowhere (a click on the status line, say) is the
  // screen's, as if the focus had never left it; while a view is open, it
  // is the view's.
  document.addEventListener('keydown', function(event) {
    if (document.activeElement && document.activeElement !== document.body) return;
    var view = openOverlay();
    if (view) {
      if (event.key === 'Escape') {
        event.preventDefault();
        closeOverlay(view);
      } else {
        var inside = focusables(view);
        if (inside.length) inside[0].focus();
      }
      return;
    }
    var target = keyTarget();
    target.focus();
    if (target === canvas) {
      var again = new KeyboardEvent('keydown', event);
      canvas.dispatchEvent(again);
      if (again.defaultPrevented) event.preventDefault();
    }
  });

  padToggle.addEventListener('click', function() {
    padChoice = padShown() ? 'hidden' : 'shown';
    try {
      window.localStorage.setItem('fractions-pad', padChoice);
    } catch (e) {}
    showPad(!padShown());
  });
  Array.prototype.forEach.call(document.querySelectorAll('#toolbar [data-key]'), function(button) {
    button.addEventListener('click', function() {
      typeKey(button.dataset.key, button.dataset.key);
    });
  });

  // A touch shows the pad; so does a device whose pointers are all coarse
  // (one with no pointer at all has its keyboard).
  window.addEventListener('touchstart', function() {
    if (!padShown() && !padChoice) showPad(true);
  }, { capture: true, passive: true });
  window.addEventListener('pointerdown', function(event) {
    tapDown = event.target === canvas ? { offer: offer, key: rowKeyAt(event.clientY) } : null;
    if (event.pointerType === 'touch' && !padShown() && !padChoice) showPad(true);
  }, true);

  function fullScreenElement() {
    return document.fullscreenElement || document.webkitFullscreenElement || null;
  }

  function toggleFullScreen() {
    if (fullScreenElement()) {
      (document.exitFullscreen || document.webkitExitFullscreen).call(document);
    } else {
      var request = stage.requestFullscreen || stage.webkitRequestFullscreen;
      if (request) {
        var done = request.call(stage);
        if (done && done.catch) done.catch(function() {});
      }
    }
  }

  // The backing store is the screen itself: the picture is that. Its name,
  // with the local time in it, comes from the programs' side; before the
  // lessons have loaded there is nothing to take.
  function saveScreenshot() {
    var name = window.fractionsPage && window.fractionsPage.screenshotName();
    if (!name) return;
    canvas.toBlob(function(blob) {
      if (!blob) return;
      var link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = name;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(function() { URL.revokeObjectURL(link.href); }, 10000);
    }, 'image/png');
  }

  // On a phone the teacher's buttons wait behind one: "More".
  var toolsToggle = document.getElementById('tools-toggle');
  var tools = document.getElementById('tools');

  function showTools(open) {
    tools.classList.toggle('open', open);
    toolsToggle.setAttribute('aria-expanded', open ? 'true' : 'false');
  }
  toolsToggle.addEventListener('click', function() {
    showTools(!tools.classList.contains('open'));
    var first = tools.querySelector('button:not([hidden]), a:not([hidden])');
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
  document.getElementById('toolbar').addEventListener('click', function(event) {
    if (!event.target.closest('button') || event.target.closest('#tools-toggle')) return;
    setTimeout(function() {
      var overlayOpen = document.querySelector('.overlay:not([hidden])');
      if (!overlayOpen) keyTarget().focus();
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
  var sizeAttributes = { attributes: true, attributeFilter: ['width', 'height'] };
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
  var pointer = function(kind) {
    return !!window.matchMedia && window.matchMedia('(any-pointer: ' + kind + ')').matches;
  };
  showPad(padChoice ? padChoice === 'shown' : pointer('coarse') && !pointer('fine'));
  fit();
  canvas.focus();

  // A tab that waits for the lessons to be given up elsewhere says so where
  // the screen will be, not only on the status line.
  var takeOver = document.getElementById('take-over');
  var loadingText = document.getElementById('loading-text');
  var loadingSaid = loadingText.textContent;
  new MutationObserver(function() {
    if (window.fractions.frames) return;
    if (!takeOver.hidden && !loadingText.dataset.waiting) loadingSaid = loadingText.textContent;
    loadingText.dataset.waiting = takeOver.hidden ? '' : '1';
    loadingText.textContent = takeOver.hidden ? loadingSaid :
      'The lessons are open in another tab. \u201cUse the lessons here\u201d brings them here.';
  }).observe(takeOver, { attributes: true, attributeFilter: ['hidden'] });

  // The page's files kept for a start with no network (sw.js). A version
  // that installed during the last visit is taken now, at the start, before
  // a lesson has begun: the page loads once more from it.
  if (navigator.serviceWorker && /^https?:$/.test(location.protocol)) {
    var hadController = !!navigator.serviceWorker.controller;
    navigator.serviceWorker.addEventListener('controllerchange', function() {
      if (hadController && !window.fractions.underWay && !window.fractions.frames) {
        location.reload();
      }
    });
    navigator.serviceWorker.getRegistration().then(function(registration) {
      var waiting = registration && registration.waiting;
      if (!waiting || !hadController) return;
      // Asked until it has taken over: a worker that was starting may miss
      // the first word.
      var ask = function() {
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
})();
