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

    def test_withoutLocksOneTabIsTheWriterAndTheOtherTakesOverLosingNothing(self):
        driver = self.browser.driver

        def without_locks(handle):
            # A page over plain HTTP has no Web Locks.
            driver.switch_to.window(handle)
            added = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
                Object.defineProperty(Navigator.prototype, 'locks',
                                      {configurable: true, get: () => undefined});
            """})

            def remove():
                driver.switch_to.window(handle)
                driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", added)

            self.addCleanup(remove)

        without_locks(self.page.handle)
        sam = self.page.open()
        harness.sign_in(sam, "Sam", "7")
        harness.answer_the_first_problem_wrong(sam)

        driver.switch_to.new_window("tab")
        ann = harness.Page(self.browser, self.server, driver.current_window_handle)
        without_locks(ann.handle)
        driver.get(self.server.url("/index.html"))
        status = "return document.getElementById('status').textContent;"
        harness.wait_until(lambda: "open in another tab" in ann.run(status), 10,
                           "the second tab to say where the lessons are open",
                           lambda: "its status line reads %r" % ann.run(status))
        self.assertFalse(ann.run("return !!(window.fractions && window.fractions.frames);"))
        # Where its screen will be, it says why there is none yet, and no key
        # looks live.
        self.assertIn("open in another tab",
                      ann.run("return document.getElementById('loading').textContent;"))
        self.assertEqual(ann.run("return document.querySelectorAll("
                                 "  '#pad-keys button:not(.unlit)').length;"), 0)

        # Sam's test is kept while the second tab waits.
        sam.press("Escape")
        sam.wait_text(10, 4, "You got 0 right in 1 tries, Sam.")
        sam.press("2")
        sam.wait_text(12, 4, "Hello, Sam!")

        ann.run("document.getElementById('take-over').click();")
        ann.wait_ready()
        harness.keep_one_wrong_answer(ann, "Ann", "8")
        records = ann.stored_file("students.rec")
        self.assertEqual(sorted(records[at + 15 : at + 22] for at in (0, 54)),
                         [b"Ann    ", b"Sam    "])

        # The first tab keeps nothing more, and says so rather than a result
        # kept: its record is Ann's tab's no longer.
        harness.answer_the_first_problem_wrong(sam)
        sam.press("Escape")
        sam.wait_text(10, 4, "You got 0 right in 1 tries, Sam.")
        sam.wait_text(13, 2, "The result of this test could not")
        self.assertIn("taken over by another tab", sam.run(status))
        self.assertEqual(sam.stored_file("students.rec"), records)


if __name__ == "__main__":
    unittest.main()
