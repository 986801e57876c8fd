// Without Web Locks (a page over plain HTTP) two tabs cannot keep out of
// each other's saves: one tab at a time is the writer. A tab that opens
// while another is hears so, says so, and runs the lessons only once it has
// taken over; the tab it took over from keeps no result after that.
import { classScope } from './class_scope.js';
import { say } from './status.js';

export const ELSEWHERE = 'The lessons are open in another tab of this browser; results are kept there.';
export const TAKEN_OVER = 'the lessons were taken over by another tab of this browser';

export const writerTab = {
  writer: false,
  channel: null,

  // Resolves once this tab is the writer. `files` (files.js) is told, by its
  // `refusal`, while this tab may keep nothing.
  become(files) {
    if (typeof navigator == 'undefined' || navigator.locks || typeof BroadcastChannel ==
      'undefined') {
      return Promise.resolve();
    }
    const channel = writerTab.channel = new BroadcastChannel('fractions-writer' + classScope);
    let answered = null;
    channel.onmessage = function(event) {
      if (event.data === 'who' && writerTab.writer) channel.postMessage('here');
      if (event.data === 'here' && answered) answered();
      if (event.data === 'take' && writerTab.writer) {
        writerTab.writer = false;
        files.refusal = TAKEN_OVER;
        writerTab.offerTakeOver(files, 'Results are no longer kept here: ' + TAKEN_OVER + '.');
      }
    };
    return new Promise(function(resolve) {
      const alone = setTimeout(function() {
        answered = null;
        resolve(true);
      }, 300);
      answered = function() {
        answered = null;
        clearTimeout(alone);
        resolve(false);
      };
      channel.postMessage('who');
    }).then(function(alone) {
      if (alone) {
        writerTab.writer = true;
        return;
      }
      return new Promise(function(resolve) {
        writerTab.offerTakeOver(files, ELSEWHERE, resolve);
      });
    });
  },

  // The status line's message and its button; `then` once this tab is the
  // writer again.
  offerTakeOver(files, message, then) {
    say(message);
    const button = typeof document != 'undefined' && document.getElementById('take-over');
    if (!button) return;
    button.hidden = false;
    button.onclick = function() {
      button.hidden = true;
      button.onclick = null;
      writerTab.channel.postMessage('take');
      writerTab.writer = true;
      if (files.refusal === TAKEN_OVER) files.refusal = '';
      say('');
      if (then) then();
    };
  },
};
