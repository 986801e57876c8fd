// The page's status line: what became of a result, why the lessons wait.
// The line wraps, so a long message is read whole; past a few lines it
// scrolls.
export function say(text) {
  if (typeof document == 'undefined') return;
  const status = document.getElementById('status');
  if (!status) return;
  status.textContent = text;
  status.scrollTop = 0;
}
