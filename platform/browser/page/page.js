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
    // The keys stay where they were going: the screen, or the text field.
    button.addEventListener('mousedown', function(event) { event.preventDefault(); });
    button.addEventListener('click', onPress);
    padKeys.appendChild(button);
    return button;
  }

  PAD_LAYOUT.forEach(function(index) {
    var key = PAD_KEYS[index];
    var button = keyButton(key[0], function() { typeKey(key[1], key[2]); });
    if (key[1] === 'Backspace') button.setAttribute('aria-label', 'Backspace');
    if (key[1] === ' ') button.className = 'wide';
    if (key[1] === 'Enter') button.className = 'tall';
    padButtons[index] = button;
  });
  [
    ['Help F1', 'F1'],
    ['Read F2', 'F2'],
    ['Sound F3', 'F3']
  ].forEach(function(key) {
    keyButton(key[0], function() { typeKey(key[1], key[1]); }).className = 'fkey';
  });

  function padShown() { return !pad.hidden; }

  // Where typed keys go: the text field while it stands, else the screen.
  function keyTarget() { return padShown() && !padText.hidden ? padText : canvas; }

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
      var lit = offer.lit.charAt(index) === '1';
      button.classList.toggle('unlit', !lit);
      button.setAttribute('aria-disabled', lit ? 'false' : 'true');
    });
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
  padText.addEventListener('input', function() {
    var old = Array.from(typedInField);
    var now = Array.from(padText.value);
    var same = 0;
    while (same < old.length && same < now.length && old[same] === now[same]) ++same;
    for (var i = same; i < old.length; ++i) typeKey('Backspace', 'Backspace');
    for (var j = same; j < now.length; ++j) typeKey(now[j], '');
    typedInField = padText.value;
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
  function rowAt(event) {
    var box = canvas.getBoundingClientRect();
    return Math.floor((event.clientY - box.top) / box.height * (canvas.height / 8));
  }
  // The row under the finger as it came down: the pad that a first touch
  // brings out moves the screen before the tap ends.
  var tappedRow = -1;
  canvas.addEventListener('click', function(event) {
    var row = tappedRow >= 0 ? tappedRow : rowAt(event);
    tappedRow = -1;
    if (!offer || (event.pointerType === 'mouse' && !padShown())) return;
    var letter = offer.rowKeys.charAt(row);
    if (letter && letter !== '-') {
      var key = PAD_KEYS[letter.charCodeAt(0) - 97];
      typeKey(key[1], key[2]);
    }
  });

  // F6, which no lesson takes, goes from the screen to the page's buttons and
  // back, so that the toolbar is in reach without a mouse. Registered before
  // the programs' own key handler (device.js), so F6 never reaches them.
  var toolbar = document.getElementById('toolbar');
  canvas.addEventListener('keydown', function(event) {
    if (event.key !== 'F6') return;
    event.preventDefault();
    event.stopImmediatePropagation();
    var first = toolbar.querySelector('button:not([hidden])');
    if (first) first.focus();
  });
  toolbar.addEventListener('keydown', function(event) {
    if (event.key !== 'F6') return;
    event.preventDefault();
    keyTarget().focus();
  });
  // A key with the focus nowhere (a click on the status line, say) is the
  // screen's, as if the focus had never left it.
  document.addEventListener('keydown', function(event) {
    if (document.activeElement && document.activeElement !== document.body) return;
    var target = keyTarget();
    target.focus();
    if (target === canvas) {
      var again = new KeyboardEvent('keydown', event);
      canvas.dispatchEvent(again);
      if (again.defaultPrevented) event.preventDefault();
    }
  });

  padToggle.addEventListener('click', function() { showPad(!padShown()); });
  Array.prototype.forEach.call(document.querySelectorAll('#toolbar [data-key]'), function(button) {
    button.addEventListener('click', function() {
      typeKey(button.dataset.key, button.dataset.key);
    });
  });

  // A touch shows the pad; so does a device whose pointers are all coarse
  // (one with no pointer at all has its keyboard).
  window.addEventListener('touchstart', function() {
    if (!padShown()) showPad(true);
  }, { capture: true, passive: true });
  window.addEventListener('pointerdown', function(event) {
    tappedRow = event.target === canvas ? rowAt(event) : -1;
    if (event.pointerType === 'touch' && !padShown()) showPad(true);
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

  document.getElementById('fullscreen').addEventListener('click', toggleFullScreen);
  document.getElementById('screenshot').addEventListener('click', saveScreenshot);

  // A button may take the focus for its click, not for good: the keys go back
  // to the screen, unless the button opened a view of its own.
  document.getElementById('toolbar').addEventListener('click', function(event) {
    if (!event.target.closest('button')) return;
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
    canvas.focus();
  });
  document.addEventListener('webkitfullscreenchange', fit);
  var pointer = function(kind) {
    return !!window.matchMedia && window.matchMedia('(any-pointer: ' + kind + ')').matches;
  };
  showPad(pointer('coarse') && !pointer('fine'));
  fit();
  canvas.focus();
})();
