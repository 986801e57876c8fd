// The page around the lessons' screen: fits the canvas, full screen, the
// screenshot, and keeps the keys going to the canvas.
(function() {
  'use strict';
  window.fractions = window.fractions || {};

  var canvas = document.getElementById('screen');
  var stage = document.getElementById('stage');

  // The largest whole number of device pixels per screen pixel that fits, so
  // that every pixel is a crisp square of the same size. The canvas's own size
  // is the screen's, which the programs' side gives it (device.js).
  function fit() {
    var ratio = window.devicePixelRatio || 1;
    var width = stage.clientWidth * ratio;
    var height = stage.clientHeight * ratio;
    var scale = Math.max(1, Math.floor(Math.min(width / canvas.width, height / canvas.height)));
    canvas.style.width = (canvas.width * scale / ratio) + 'px';
    canvas.style.height = (canvas.height * scale / ratio) + 'px';
  }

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
      if (!overlayOpen) canvas.focus();
    }, 0);
  });

  // A click beside the screen gives it the keys as a click on it does.
  stage.addEventListener('pointerdown', function(event) {
    if (event.target === stage) setTimeout(function() { canvas.focus(); }, 0);
  });

  window.addEventListener('resize', fit);
  var sizeAttributes = { attributes: true, attributeFilter: ['width', 'height'] };
  new MutationObserver(fit).observe(canvas, sizeAttributes);
  document.addEventListener('fullscreenchange', function() {
    fit();
    canvas.focus();
  });
  document.addEventListener('webkitfullscreenchange', fit);
  fit();
  canvas.focus();
})();
