// The page's side of printing (platform/browser/web_print.cpp): a finished
// job's print page is shown in div#print-view over the lessons, and the
// browser's print dialog opens on it once; from there the teacher prints it
// or saves it as PDF. The lessons go on underneath. Every job is listed in
// the test hook as fractions.printJobs.
import { hook } from './hook.js';
import { keepTab } from './overlays.js';

function element(id) {
  return typeof document === 'undefined' ? null : document.getElementById(id);
}

export const printView = {
  downloadUrl: null, // the shown job's .prn, for a#print-download
  shown: null, // the shown job's entry in fractions.printJobs
  refit: null, // fits the shown sheets to the frame again

  start() {
    hook.printJobs = hook.printJobs || [];
    const again = element('print-now');
    const close = element('print-close');
    const view = element('print-view');
    if (again) again.addEventListener('click', printView.print);
    if (close) close.addEventListener('click', printView.close);
    if (view) view.addEventListener('keydown', printView.escapeCloses);
    window.addEventListener('resize', function() { if (printView.refit) printView.refit(); });
  },

  // Esc closes the view wherever its focus is, in the sheets too.
  escapeCloses(event) {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    printView.close();
  },

  // The print dialog of the page in the frame, not of the lessons' page.
  print() {
    const frame = element('print-frame');
    if (!frame || !frame.contentWindow) return;
    if (printView.shown) printView.shown.printRequests += 1;
    frame.contentWindow.focus();
    frame.contentWindow.print();
  },

  // The sheets fit the frame's width on a screen narrower than a sheet (a
  // phone's); printed, they are their real size all the same: the zoom is
  // the screen's alone.
  fit() {
    const frame = element('print-frame');
    const doc = frame && frame.contentDocument;
    const view = frame && frame.contentWindow;
    if (!doc || !view || !view.CSSStyleSheet) return;
    const sheet = new view.CSSStyleSheet();
    doc.adoptedStyleSheets = [sheet];
    printView.refit = function() {
      sheet.replaceSync('');
      const wide = doc.documentElement.scrollWidth;
      if (wide > frame.clientWidth) {
        sheet.replaceSync('@media screen { html { zoom: ' + frame.clientWidth / wide + '; } }');
      }
    };
    printView.refit();
  },

  close() {
    const view = element('print-view');
    if (view) view.hidden = true;
    const canvas = element('screen');
    if (canvas) canvas.focus();
  },

  // A job: {name, keptAs, prn, html, printRequests}.
  show(job) {
    hook.printJobs = hook.printJobs || [];
    hook.printJobs.push(job);
    const view = element('print-view');
    const frame = element('print-frame');
    const download = element('print-download');
    printView.shown = job;
    if (download) {
      if (printView.downloadUrl) URL.revokeObjectURL(printView.downloadUrl);
      const prn = new Blob([job.prn], { type: 'application/octet-stream' });
      printView.downloadUrl = URL.createObjectURL(prn);
      download.href = printView.downloadUrl;
      download.download = job.name + '.prn';
    }
    if (!view || !frame) return;
    view.hidden = false;
    // The dialog opens once the sheets are laid out; the program does not
    // wait for it.
    frame.onload = function() {
      frame.onload = null;
      if (frame.contentDocument) {
        frame.contentDocument.addEventListener('keydown', printView.escapeCloses);
        // Tab off the sheets' end stays in the view.
        frame.contentDocument.addEventListener('keydown', (event) => keepTab(view, event));
      }
      printView.fit();
      if (printView.shown === job) printView.print();
    };
    frame.srcdoc = job.html;
    const close = element('print-close');
    if (close) close.focus();
  },
};
