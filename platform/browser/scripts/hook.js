// What the page shows and does, for the tests that drive it in a browser:
// window.fractions, the page's one global, filled by the scripts as they go.
export const hook = typeof window == 'undefined' ? {} : (window.fractions = window.fractions || {});
