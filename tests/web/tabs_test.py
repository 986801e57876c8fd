"""Two students in two tabs of one browser share the stored files."""

import unittest

import harness

# Each tab, once both wait at the continue prompt, takes an Esc when the
# channel says go: both then save a result at once. The tab in the
# background paints nothing, but it runs, so its save overlaps the other's.
ARM = """
const channel = new BroadcastChannel('fractions-test-go');
const escape = () => document.getElementById('screen').dispatchEvent(
    new KeyboardEvent('keydown', {key: 'Escape', code: 'Escape', bubbles: true, cancelable: true}));
channel.onmessage = escape;
window.fractionsTestGo = () => { channel.postMessage('go'); escape(); };
"""


class TwoTabsOfOneBrowser(harness.BrowserTestCase):
    def test_twoStudentsSavingATestAtOnceBothKeepTheirRecords(self):
        driver = self.browser.driver
        sam = self.page.open()
        driver.switch_to.new_window("tab")
        ann = harness.Page(self.browser, self.server, driver.current_window_handle).open()
        for page, name, key in ((sam, "Sam", "7"), (ann, "Ann", "8")):
            harness.sign_in(page, name, key)
            harness.answer_the_first_problem_wrong(page)
            page.run(ARM)
        ann.run("fractionsTestGo();")

        for page, name in ((ann, "Ann"), (sam, "Sam")):
            page.wait_text(10, 4, "You got 0 right in 1 tries, %s." % name)
        records = ann.stored_file("students.rec")
        self.assertEqual(len(records), 108, records)
        names = sorted(records[at + 15 : at + 22] for at in (0, 54))
        self.assertEqual(names, [b"Ann    ", b"Sam    "])
        for at in (0, 54):
            self.assertEqual(records[at + 38 : at + 42], b"0100", records)


if __name__ == "__main__":
    unittest.main()
