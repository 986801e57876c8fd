"""A window whose store goes with it (a guest or private window) says so: at
the start and at each result kept."""

import unittest

import harness

KEPT_HERE_ONLY = "Kept in this window only: download the class records before closing it."


class AWindowThatKeepsNothing(harness.BrowserTestCase):
    def test_theStatusLineSaysSoAtTheStartAndAtEachResult(self):
        driver = self.browser.driver
        # A headless browser has no guest window to open: this one answers as
        # a guest window does, no promise to keep the store and a private
        # profile's room.
        added = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            const storage = navigator.storage;
            storage.persisted = () => Promise.resolve(false);
            storage.persist = () => Promise.resolve(false);
            storage.estimate = () => Promise.resolve({quota: 100 * 1024 * 1024, usage: 0});
        """})
        self.addCleanup(driver.execute_cdp_cmd, "Page.removeScriptToEvaluateOnNewDocument", added)
        page = self.page.open()
        status = "return document.getElementById('status').textContent;"
        harness.wait_until(lambda: page.run(status) == KEPT_HERE_ONLY, 10, "the warning",
                           lambda: "the status line reads %r" % page.run(status))
        page.run("document.getElementById('status').textContent = '';")
        harness.keep_one_wrong_answer(page, "Ann", "8")
        self.assertEqual(page.run(status), KEPT_HERE_ONLY)

    def test_aWindowWithItsRoomSaysNothing(self):
        page = self.page.open()
        harness.keep_one_wrong_answer(page, "Ann", "8")
        self.assertEqual(page.run("return document.getElementById('status').textContent;"), "")


if __name__ == "__main__":
    unittest.main()
