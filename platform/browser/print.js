// The page's side of printing (platform/browser/web_print.cpp): a finished job's
// print page is shown in div#print-view over the lessons, and the browser's
// print dialog opens on it once; from there the teacher prints it or saves it
// as PDF. The lessons go on underneath. Every job is listed in the test hook
// as fractions.printJobs.
mergeInto(LibraryManager.library, {
  $FP__postset: 'FP.init();',
  $FP: {
    downloadUrl: null, // the shown job's .prn, for a#print-download
    shown: null, // the shown job's entry in fractions.printJobs
    refit: null, // fits the shown sheets to the frame again

    hook: function() {
      if (!window.fractions) window.fractions = {};
      if (!window.fractions.printJobs) window.fractions.printJobs = [];
      return window.fractions;
    },

    element: function(id) {
      return typeof document === 'undefined' ? null : document.getElementById(id);
    },

    init: function() {
      FP.hook();
      var again = FP.element('print-now');
      var close = FP.element('print-close');
      var view = FP.element('print-view');
      if (again) again.addEventListener('click', FP.print);
      if (close) close.addEventListener('click', FP.close);
      if (view) view.addEventListener('keydown', FP.escapeCloses);
      window.addEventListener('resize', function() { if (FP.refit) FP.refit(); });
    },

    // Esc closes the view wherever its focus is, in the sheets too.
    escapeCloses: function(event) {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      FP.close();
    },

    // The print dialog of the page in the frame, not of the lessons' page.
    print: function() {
      var frame = FP.element('print-frame');
      if (!frame || !frame.contentWindow) return;
      if (FP.shown) FP.shown.printRequests += 1;
      frame.contentWindow.focus();
      frame.contentWindow.print();
    },

    // The sheets fit the frame's width on a screen narrower than a sheet (a
    // phone's); printed, they are their real size all the same: the zoom is
    // the screen's alone.
    fit: function() {
      var frame = FP.element('print-frame');
      var doc = frame && frame.contentDocument;
      var view = frame && frame.contentWindow;
      if (!doc || !view || !view.CSSStyleSheet) return;
      var sheet = new view.CSSStyleSheet();
      doc.adoptedStyleSheets = [sheet];
      FP.refit = function() {
        sheet.replaceSync('');
        var wide = doc.documentElement.scrollWidth;
        if (wide > frame.clientWidth) {
          sheet.replaceSync('@media screen { html { zoom: ' + frame.clientWidth / wide + '; } }');
        }
      };
      FP.refit();
    },

    close: function() {
      var view = FP.element('print-view');
      if (view) view.hidden = true;
      var canvas = FP.element('screen');
      if (canvas) canvas.focus();
    },

    show: function(job) {
      var view = FP.element('print-view');
      var frame = FP.element('print-frame');
      var download = FP.element('print-download');
      FP.shown = job;
      if (download) {
        if (FP.downloadUrl) URL.revokeObjectURL(FP.downloadUrl);
        var prn = new Blob([job.prn], { type: 'application/octet-stream' });
        FP.downloadUrl = URL.createObjectURL(prn);
        download.href = FP.downloadUrl;
        download.download = job.name + '.prn';
      }
      if (!view || !frame) return;
      view.hidden = false;
      // The dialog opens once the sheets are laid out; the program does not
      // wait for it.
      frame.onload = function() {
        frame.onload = null;
        if (frame.contentDocument) {
          frame.contentDocument.addEventListener('keydown', FP.escapeCloses);
          // Tab off the sheets' end stays in the view (page/page.js).
          frame.contentDocument.addEventListener('keydown', function(event) {
            if (window.fractionsOverlay) window.fractionsOverlay.keepTab(view, event);
          });
        }
        FP.fit();
        if (FP.shown === job) FP.print();
      };
      frame.srcdoc = job.html;
      var close = FP.element('print-close');
      if (close) close.focus();
    },
  },

  fractions_show_print_job__deps: ['$FP'],
  fractions_show_print_job: function(name, keptAs, prn, prnLength, html, htmlLength) {
    var job = {
      name: UTF8ToString(name),
      keptAs: UTF8ToString(keptAs), // "printouts/<name>.prn", or "" when it was not kept
      prn: HEAPU8.slice(prn, prn + prnLength),
      html: UTF8ToString(html, htmlLength),
      printRequests: 0, // how often its print dialog was asked for
    };
    FP.hook().printJobs.push(job);
    FP.show(job);
  },
});
