"""Keys the browser would take for itself stay with the programs, and a page
that waits for a key leaves the machine alone."""

import time
import unittest

import harness


COUNT_CALLBACKS = """
window.fractionsTestCallbacks = 0;
for (const name of ['setTimeout', 'setInterval', 'requestAnimationFrame', 'postMessage']) {
  const original = window[name];
  window[name] = function() {
    window.fractionsTestCallbacks += 1;
    return original.apply(this, arguments);
  };
}
"""


class KeysInThePage(harness.BrowserTestCase):
    def test_backspaceAndTabStayInThePageAndTheFocusOnTheScreen(self):
        page = self.page.open()
        self.assertEqual(page.active_element_id(), "screen")
        page.wait_text(12, 4, "Welcome")
        page.press("space")
        page.wait_text(12, 4, "Sign in")
        where = page.run("return [history.length, location.href];")

        # Tab in a name is refused with a beep; it must not move the focus on.
        page.type_text("Saz")
        page.press("BackSpace", "Tab")
        self.assertEqual(page.active_element_id(), "screen")
        page.type_text("m")
        page.wait_text(15, 6, "Sam_")
        # Backspace at an empty name must not be taken for the browser's Back.
        page.press(*["BackSpace"] * 5)
        page.wait_text(15, 6, "_   ")

        self.assertEqual(page.run("return [history.length, location.href];"), where)
        self.assertEqual(page.active_element_id(), "screen")

    def test_f6GoesToTheToolbarAndBackAndAClickOnTheStatusLineKeepsTheKeys(self):
        page = self.page.open()
        page.wait_text(12, 4, "Welcome")
        page.press("space")
        page.wait_text(12, 4, "Sign in")
        page.press(harness.Keys.F6)
        self.assertEqual(page.active_element_id(), "fullscreen")
        # Tab goes along the toolbar now, and F6 back to the screen.
        harness.ActionChains(page.driver).send_keys(harness.Keys.TAB).perform()
        self.assertEqual(page.active_element_id(), "screenshot")
        harness.ActionChains(page.driver).send_keys(harness.Keys.F6).perform()
        self.assertEqual(page.active_element_id(), "screen")
        # F6 was the page's: the name field took nothing.
        page.wait_text(15, 6, "_   ")

        page.run("document.getElementById('status').textContent = 'A message to read';")
        page.driver.find_element(harness.By.ID, "status").click()
        harness.ActionChains(page.driver).send_keys("Sam").perform()
        page.wait_text(15, 6, "Sam_")
        self.assertEqual(page.active_element_id(), "screen")

    def test_aPageWaitingForAKeyPresentsNoFramesAndSchedulesNoWork(self):
        # A wait that polls would present nothing and still come back again
        # and again: every way the page's scripts have of coming back is
        # counted from before they load.
        driver = self.browser.driver
        added = driver.execute_cdp_cmd(
            "Page.addScriptToEvaluateOnNewDocument", {"source": COUNT_CALLBACKS}
        )
        try:
            page = self.page.open()
        finally:
            driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", added)
        page.wait_text(12, 4, "Welcome")
        page.wait_at_rest()
        state = "return [fractions.frames, fractions.lastFrameTime, window.fractionsTestCallbacks];"
        before = page.run(state)
        time.sleep(2)
        self.assertEqual(page.run(state), before)


if __name__ == "__main__":
    unittest.main()
